// The command line and the window send the same bytes for the same image
// and options: `zorbly download --trace` against the window's download
// service over a traced virtual cable, compared line by line.

// The command line runs through the shell: not on Windows.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/app/download_service.h"
#include "core/cable/tracing_channels.h"
#include "core/io/memory_state_folder.h"
#include "core/io/std_file_system.h"
#include "loader/host/console_loader.h"
#include "sim/cable/virtual_cable.h"
#include "tests/cable/recording_status.h"

namespace zorbly {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes; if the file can't be opened the stream yields nothing, so a
// run that wrote no trace gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Writes in binary mode and replaces any earlier file, so each front end starts from exactly the
// case's bytes.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Fills the image with pseudo-random bytes from a seeded generator, so cases with different seeds
// differ throughout. The 16 title bytes go at offset 160 only when the image is at least 176 bytes
// long; the 100-byte case therefore gets no title.
Bytes Program(std::size_t size, const char* title, unsigned seed) {
  Bytes bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // Keeps the top byte of each generator state rather than the bottom one.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  if (size >= 176) std::memcpy(bytes.data() + 160, title, 16);
  return bytes;
}

// One download scenario, run once through the command line and once through the window's service
// with the same choices.
struct Case {
  const char* name;
  Bytes image;
  std::string cart;
  Bytes cartFile;  // empty: none
  bool verify = false;
  bool changedOnly = false;
  bool replace = false;  // the loader's cartridge may be written from its start
};

class FrontEndsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test runs apart. Removing the directory first
    // clears anything a crashed run left behind.
    dir = fs::temp_directory_path() / ("zorbly_front_ends_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // `zorbly download` with the case's options; its trace.
  std::string CommandLineTrace(const Case& c, int& status) {
    WriteBytes(dir / "image.gba", c.image);
    std::string args = "download image.gba --cable virtual --truncate --trace cli-trace.txt --cart " + c.cart;
    if (!c.cartFile.empty()) {
      WriteBytes(dir / "cli-cart.bin", c.cartFile);
      args += " --cart-file cli-cart.bin";
    }
    if (c.verify) args += " --verify";
    if (c.changedOnly) args += " --changed-only";
    if (c.replace) args += " --replace-cartridge";
    // Pointing XDG_STATE_HOME into the test directory keeps the command line's state out of the
    // user's. Output is discarded, so only the exit status and the trace file are compared.
    const std::string command = "cd '" + dir.string() + "' && XDG_STATE_HOME='" + dir.string() + "/state' '" +
                                ZORBLY_CLI_PATH + "' " + args + " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    // A run ended by a signal gets -1, which matches neither expected status.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ReadText(dir / "cli-trace.txt");
  }

  // The window's download service with the same choices, over the same
  // virtual console.
  std::string WindowTrace(const Case& c, app::DownloadOutcome& outcome) {
    WriteBytes(dir / "image.gba", c.image);
    sim::VirtualConsoleOptions options;
    options.cart = c.cart;
    if (!c.cartFile.empty()) {
      WriteBytes(dir / "window-cart.bin", c.cartFile);
      // The window side writes its own copy of the cartridge file, so it never shares a file with
      // the command line's run.
      options.cartFile = (dir / "window-cart.bin").string();
    }
    std::string error;
    std::unique_ptr<sim::VirtualCable> cable = sim::VirtualCable::Create(options, error);
    EXPECT_NE(cable, nullptr) << error;
    // EXPECT rather than ASSERT because the helper returns a value; an empty trace is returned
    // instead.
    if (!cable) return {};
    StdFileSystem disk;
    std::unique_ptr<OutputFile> trace = disk.CreateReplacing((dir / "window-trace.txt").string());
    {
      cable::TracingChannels traced(*cable, *cable, *trace);
      cable::RecordingStatus status;
      MemoryStateFolder journals;
      app::CableDownloadService service(traced, traced, disk,
                                        std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize), &journals);
      outcome = service.Download((dir / "image.gba").string(), status,
                                 {.verify = c.verify, .changedOnly = c.changedOnly},
                                 [&c](cable::DownloadQuestion question, const std::string&) {
                                   // Agrees only to replacing the cartridge, and only when the
                                   // case sets replace, mirroring --replace-cartridge. Every other
                                   // question is answered no.
                                   return c.replace && question == cable::DownloadQuestion::kReplaceCartridge;
                                 });
    }
    EXPECT_TRUE(trace->Commit());
    return ReadText(dir / "window-trace.txt");
  }

  fs::path dir;
};

TEST_F(FrontEndsTest, SameImageAndOptionsGiveTheSameTransfers) {
  // A 4 MB erased cartridge holding a loader-titled program at 0, an earlier copy of THE GAME at
  // 0x68000 and another image at 0x70000. The "over an earlier copy" cases start from it.
  Bytes loaderCart(4 * 1024 * 1024, 0xFF);
  const Bytes head = Program(0x8000, "GBA_Loader32GL32", 3);
  const Bytes oldCopy = Program(24000, "THE GAME    ZGAM", 5);
  const Bytes after = Program(0x9000, "AFTER       ZAFT", 6);
  std::copy(head.begin(), head.end(), loaderCart.begin());
  std::copy(oldCopy.begin(), oldCopy.end(), loaderCart.begin() + 0x68000);
  std::copy(after.begin(), after.end(), loaderCart.begin() + 0x70000);

  const Case cases[] = {
      {"work RAM", Program(5000, "SMALL GAME  ZSML", 1), "none", {}},
      {"work RAM, too large", Program(300000, "BIG GAME    ZBIG", 2), "none", {}},
      {"flash from its start", Program(70001, "SOME GAME   ZSOM", 4), "intel-0016", {}},
      {"flash over an earlier copy", Program(20000, "THE GAME    ZGAM", 7), "intel-0016", loaderCart},
      {"flash, verified", Program(150000, "SOME GAME   ZSOM", 8), "intel-8896-pair", {}, true},
      {"flash, changed only, the loader's cartridge replaced", Program(150000, "SOME GAME   ZSOM", 9), "intel-0016",
       loaderCart, false, true, true},
      {"empty image", {}, "intel-0016", {}},
      {"shorter than a header", Program(100, "", 10), "none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string fromCommandLine = CommandLineTrace(c, status);
    app::DownloadOutcome outcome;
    const std::string fromWindow = WindowTrace(c, outcome);
    // Images of 192 bytes or more are expected to be sent. For the 0- and 100-byte images, both
    // front ends should fail: exit status 1 and kFailed.
    const bool sent = c.image.size() >= 192;
    EXPECT_EQ(status, sent ? 0 : 1);
    EXPECT_EQ(outcome.result, sent ? app::DownloadResult::kFinished : app::DownloadResult::kFailed);
    if (sent) {
      EXPECT_FALSE(fromWindow.empty());
    }
    // Compared with == instead of EXPECT_EQ so a failure prints only the offset of the first
    // differing byte, not both traces.
    EXPECT_TRUE(fromCommandLine == fromWindow) << "first difference at byte "
                                               << (std::mismatch(fromCommandLine.begin(), fromCommandLine.end(),
                                                                 fromWindow.begin(), fromWindow.end())
                                                       .first -
                                                   fromCommandLine.begin());
  }
}

}  // namespace
}  // namespace zorbly

#endif
