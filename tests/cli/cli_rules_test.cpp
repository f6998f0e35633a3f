// The rules every zorbly command keeps, as a user meets them: a wrong
// command line exits 2 and does nothing, options a command does not take
// are refused alike, and advice fits what the user gave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using zorbly::testing::Outcome;

class CliRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("zorbly_rules_" + std::to_string(zorbly::testing::ProcessId()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Run(ZORBLY_SAMPLES_TOOL, dir.string()).status, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  Outcome Run(const fs::path& program, const std::string& args) { return zorbly::testing::RunIn(dir, program, args); }
  Outcome Zorbly(const std::string& args) { return Run(ZORBLY_CLI_PATH, args); }

  fs::path dir;
};

// One line, in the program's voice: "zorbly: " and lower case after it.
void ExpectOneLineInOurVoice(const Outcome& run, const std::string& args) {
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << "\n" << run.err;
  ASSERT_EQ(run.err.rfind("zorbly: ", 0), 0u) << args << "\n" << run.err;
  const char first = run.err.size() > 8 ? run.err[8] : ' ';
  EXPECT_FALSE(std::isupper(static_cast<unsigned char>(first))) << args << "\n" << run.err;
}

TEST_F(CliRulesTest, WrongCommandLinesExitTwoAndDoNothing) {
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--help extra", "--help takes nothing after it, not 'extra'"},
      {"--version extra", "--version takes nothing after it, not 'extra'"},
      {"help build", "help takes nothing after it"},
      {"download out/x.gba --save sram48k", "unknown backup memory 'sram48k' for --save"},
      {"download out/x.gba --save 8", "unknown backup memory '8'"},
      {"save backup out/x.sav --save list", "--save list is a command of its own: zorbly download --save list"},
      {"cart info --cart list", "--cart list is a command of its own"},
      {"download out/x.gba --cart list", "--cart list takes no image and no other option"},
      {"download --cart list --trace out/t.txt", "--cart list takes no image and no other option"},
      {"download --cart list --save list", "give one"},
      {"cart info --verify", "--verify belongs to download"},
      {"save backup out/x.sav --truncate", "--truncate belongs to download"},
      {"save erase --changed-only", "--changed-only belongs to download"},
      {"cart dump out/x.bin --screenshot out/s.png", "--screenshot belongs to download"},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
    ExpectOneLineInOurVoice(run, c.args);
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

#if defined(ZORBLY_CLI_HAS_LOADER) && !defined(_WIN32)
// The catalogue is the virtual console's, which only the simulator build has.
TEST_F(CliRulesTest, UnknownCartridgeIsAWrongCommandLine) {
  for (const std::string args : {"download out/x.gba --cart intel-9999", "cart info --cart 10",
                                 "cable-server --listen 127.0.0.1:0 --cart nosuch"}) {
    Outcome run = Zorbly(args);
    EXPECT_EQ(run.status, 2) << args << "\n" << run.err;
    EXPECT_NE(run.err.find("unknown cartridge"), std::string::npos) << args << "\n" << run.err;
  }
}
#endif

// Every download option alike: build takes none of them without
// --download, and builds nothing.
TEST_F(CliRulesTest, BuildRefusesEveryDownloadOptionWithoutDownload) {
  for (const std::string option :
       {"--cable virtual", "--cart 3", "--save sram32k", "--cart-file c.bin", "--change-cart", "--screenshot s.png",
        "--banner-screenshot b.png", "--trace t.txt", "--verify", "--changed-only", "--truncate"}) {
    const std::string args = "build -o out/x.gba --emulator Korvatine.GBA " + option + " roms";
    Outcome run = Zorbly(args);
    EXPECT_EQ(run.status, 2) << args << "\n" << run.err;
    const std::string name = option.substr(0, option.find(' '));
    EXPECT_NE(run.err.find(name + " is a download option: build takes it only with --download"), std::string::npos)
        << run.err;
    ExpectOneLineInOurVoice(run, args);
    EXPECT_FALSE(fs::exists(dir / "out" / "x.gba")) << args;
  }
}

TEST_F(CliRulesTest, EmulatorAdviceFitsWhereThePathCameFrom) {
  const struct {
    std::string ini;
    std::string args;
    std::string advice;
    std::string notAdvice;
  } cases[] = {
      {"", "build -o out/x.gba --emulator nosuch.GBA roms", "check the path given to --emulator",
       "give the emulator image with --emulator"},
      {"[config]\r\nkorvatine=elsewhere.GBA\r\n", "build -o out/x.gba roms", "korvatine in zorbly.ini: mend it there",
       "store its path"},
      {"", "build -o out/x.gba roms --titles titles.dat", "give the emulator image with --emulator PATH, or store",
       "check the path"},
  };
  fs::rename(dir / "Korvatine.GBA", dir / "emu.gba");
  for (const auto& c : cases) {
    if (c.ini.empty()) fs::remove(dir / "zorbly.ini");
    else std::ofstream(dir / "zorbly.ini", std::ios::binary) << c.ini;
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find("Oh no!: Can't open "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("zorbly: no image was written; "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.advice), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(run.err.find(c.notAdvice), std::string::npos) << c.args << "\n" << run.err;
  }
}

TEST_F(CliRulesTest, ListsOfSaveTypesNameTypeTwoOneWay) {
  Outcome run = Zorbly("download --save list");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("sram64k     type 2  banked SRAM, 64 KB"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sram128k    type 2  banked SRAM, 128 KB"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("or more"), std::string::npos) << run.out;
}

TEST_F(CliRulesTest, SampleDataToolTakesHelpAndNoOtherOption) {
  fs::create_directories(dir / "fresh");
  const fs::path saved = dir;
  dir = dir / "fresh";
  Outcome help = Run(ZORBLY_SAMPLES_TOOL, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: make_sample_data DIR", 0), 0u) << help.out;
  Outcome odd = Run(ZORBLY_SAMPLES_TOOL, "-x");
  EXPECT_EQ(odd.status, 2);
  EXPECT_NE(odd.err.find("unknown option '-x'"), std::string::npos) << odd.err;
  EXPECT_TRUE(fs::is_empty(dir)) << "a folder was made for an option";
  dir = saved;
}

}  // namespace
