// `zorbly download` and `build --download` as the user meets them: argument
// errors, a cable this build lacks, and the build's image kept when the
// download after it fails.

// The shell runs these, and the virtual console they talk to is only in the
// simulator build: not on Windows.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_download_cli_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string make = std::string("'") + ZORBLY_SAMPLES_TOOL + "' '" + dir.string() + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  Outcome Zorbly(const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && '" + ZORBLY_CLI_PATH + "' " + args + " >stdout.txt 2>stderr.txt";
    int raw = std::system(command.c_str());
    Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / "stdout.txt"), ReadText(dir / "stderr.txt")};
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return run;
  }

  fs::path dir;
};

TEST_F(DownloadCliTest, BadArgumentsAreRefusedWithTheirReason) {
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"download", "download needs the IMAGE to send"},
      {"download a.gba b.gba", "download sends one IMAGE at a time"},
      {"download a.gba --cable serial", "--cable takes virtual, usb or tcp:HOST:PORT, not 'serial'"},
      {"download a.gba --cable tcp:127.0.0.1", "--cable: '127.0.0.1' is not HOST:PORT"},
      {"download a.gba --cable tcp:localhost:0", "--cable: a cable server's port is never 0"},
      {"download a.gba --trace", "--trace needs a value"},
      {"download a.gba --titles titles.dat", "unknown option '--titles' for download"},
      {"build -o out.gba --cart 3 roms", "the download options of build need --download"},
      {"crc --cable usb roms", "unknown option '--cable' for crc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 2);
    std::string firstLine = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(firstLine.rfind(std::string("zorbly: ") + c.error, 0), 0u) << firstLine;
    EXPECT_FALSE(fs::exists(dir / "out.gba"));
  }
}

TEST_F(DownloadCliTest, UsbCableOnABuildWithoutItIsAOneLineError) {
  Outcome run = Zorbly("download Korvatine.GBA --cable usb --trace trace.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zorbly: this build has no USB cable support; use --cable virtual\n");
  EXPECT_FALSE(fs::exists(dir / "trace.txt"));
}

TEST_F(DownloadCliTest, VirtualConsoleOptionsAreRefusedForTheUsbCable) {
  Outcome run = Zorbly("download Korvatine.GBA --cable usb --screenshot shot.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zorbly: --screenshot is for the virtual console (--cable virtual)\n");
}

TEST_F(DownloadCliTest, FailedDownloadAfterABuildKeepsTheImageAndFails) {
  Outcome run = Zorbly("build -o out/sample.gba --emulator Korvatine.GBA --titles titles.dat "
                       "--settings goodFamicart.lst roms --download --cable usb");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::exists(dir / "out/sample.gba"));
  EXPECT_NE(run.out.find("out/sample.gba"), std::string::npos) << "the build's report comes first";
  const std::string last = "zorbly: this build has no USB cable support; use --cable virtual\n";
  ASSERT_GE(run.err.size(), last.size());
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
}

TEST_F(DownloadCliTest, MissingImageIsReportedBeforeAnythingIsSent) {
  Outcome run = Zorbly("download nothing-here.gba");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace

#endif
