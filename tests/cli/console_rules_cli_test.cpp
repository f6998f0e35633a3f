// The console commands' rules as a user meets them on the virtual console:
// every file they will write is judged before the cable is opened, the cart
// file remembers its cartridge, progress goes to stderr and results to
// stdout, --truncate says what it cut, and Ctrl+C exits 130.

// The virtual console and the shell's signals: the simulator build on POSIX.
#if !defined(_WIN32) && defined(ZORBLY_CLI_HAS_LOADER)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zorbly::testing::Outcome;
using zorbly::testing::ReadBytes;
using zorbly::testing::ReadText;

class ConsoleRulesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_console_rules_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(zorbly::testing::RunProcess(ZORBLY_SAMPLES_TOOL, {dir.string()}, dir, dir / "o", dir / "e"), 0);
    Outcome built = Zorbly("build -o out/sample.gba --emulator Korvatine.GBA --titles titles.dat "
                           "--settings goodFamicart.lst roms");
    ASSERT_EQ(built.status, 0) << built.err;
    ::setenv("ZORBLY_CABLE", "virtual", 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  Outcome Zorbly(const std::string& args) { return zorbly::testing::RunIn(dir, ZORBLY_CLI_PATH, args); }

  fs::path dir;
};

// Refused with the reason before the cable is opened: no trace, no cart
// file, nothing written.
TEST_F(ConsoleRulesCliTest, EveryWrittenFileIsJudgedBeforeTheCable) {
  fs::create_directories(dir / "shots");
  std::ofstream(dir / "ro.sav") << "keep";
  ::chmod((dir / "ro.sav").c_str(), 0444);
  const std::string cable = " --cart 3 --cart-file c.bin --trace t.txt";
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {"download out/sample.gba --screenshot shots" + cable,
       "zorbly: can't write the --screenshot shots: is a directory; nothing was sent\n"},
      {"download out/sample.gba --screenshot no/such/x.png" + cable,
       "zorbly: can't write the --screenshot no/such/x.png: the folder does not exist; nothing was sent\n"},
      {"download out/sample.gba --banner-screenshot b.png --screenshot ./b.png" + cable,
       "zorbly: the --screenshot ./b.png is the same file as the --banner-screenshot b.png; nothing was sent\n"},
      {"cart info --png shots" + cable,
       "zorbly: can't write the --png picture shots: is a directory; the console was not touched\n"},
      {"cart dump --force ro.sav" + cable,
       "zorbly: can't write the dump ro.sav: is read-only; the console was not touched\n"},
      {"cart dump x.bin --cart 3 --trace x.bin", "zorbly: the dump x.bin is the same file as the --trace file x.bin; "
                                                 "the console was not touched\n"},
      {"save backup shots/../g.sav --trace g.sav --cart rom --save sram32k",
       "zorbly: the backup file shots/../g.sav is the same file as the --trace file g.sav; "
       "the console was not touched\n"},
      {"build -o out/new.gba --emulator Korvatine.GBA roms/_Intro_.nes --download --screenshot shots" + cable,
       "zorbly: can't write the --screenshot shots: is a directory; nothing was built or sent\n"},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err, c.error) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    for (const char* name : {"t.txt", "c.bin", "x.bin", "g.sav", "b.png", "out/new.gba"})
      EXPECT_FALSE(fs::exists(dir / name)) << name << " after " << c.args;
  }
  EXPECT_EQ(ReadText(dir / "ro.sav"), "keep");
}

TEST_F(ConsoleRulesCliTest, CartFileRemembersItsCartridge) {
  Outcome first = Zorbly("download Korvatine.GBA --cart 3 --save sram32k --cart-file c3.bin");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(ReadText(dir / "c3.bin.slot"), "cart=intel-0016-pair\nsave=sram32k\n");
  const Bytes cart = ReadBytes(dir / "c3.bin");

  // Without --cart: the cartridge the file holds, with the image on it.
  Outcome info = Zorbly("cart info --cart-file c3.bin");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("kind 3"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("KORVATINE"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("SRAM 32 KB"), std::string::npos) << info.out;
  // A copy with its record is the same cartridge: the image goes to flash.
  for (const char* suffix : {"", ".sav", ".slot"})
    fs::copy_file(dir / ("c3.bin" + std::string(suffix)), dir / ("copy.bin" + std::string(suffix)));
  Outcome copy = Zorbly("download Korvatine.GBA --cart-file copy.bin");
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_NE(copy.out.find("cartridge: flash, kind 3"), std::string::npos) << copy.out;
  Outcome save = Zorbly("save backup g.sav --cart-file c3.bin");
  ASSERT_EQ(save.status, 0) << save.err;
  EXPECT_EQ(fs::file_size(dir / "g.sav"), 0x8000u);

  // What the file holds may be named again, by name or by kind.
  EXPECT_EQ(Zorbly("cart info --cart 3 --save 1 --cart-file c3.bin").status, 0);
  EXPECT_EQ(Zorbly("cart info --cart intel-0016-pair --cart-file c3.bin").status, 0);
  // Another cartridge or backup memory is refused, and the file kept.
  for (const std::string other : {"--cart 4", "--cart rom", "--save flash64k"}) {
    Outcome run = Zorbly("download Korvatine.GBA --cart-file c3.bin " + other);
    EXPECT_EQ(run.status, 1) << other;
    EXPECT_EQ(run.err.rfind("zorbly: can't put " + other + " in the slot: c3.bin holds the ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("give --change-cart to change it"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadBytes(dir / "c3.bin"), cart);

  // Unless asked: the new cartridge starts blank, the save stays.
  Outcome changed = Zorbly("cart info --cart 4 --change-cart --cart-file c3.bin");
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_NE(changed.out.find("kind 4"), std::string::npos) << changed.out;
  EXPECT_EQ(ReadText(dir / "c3.bin.slot").rfind("cart=", 0), 0u);
  EXPECT_NE(ReadText(dir / "c3.bin.slot").find("save=sram32k"), std::string::npos);
  EXPECT_EQ(Zorbly("cart info --change-cart").status, 1);  // no cart file to change
}

TEST_F(ConsoleRulesCliTest, CartFileWithoutItsRecordNeedsTheCartridgeNamedOnce) {
  ASSERT_EQ(Zorbly("download Korvatine.GBA --cart 3 --cart-file c3.bin").status, 0);
  fs::remove(dir / "c3.bin.slot");
  Outcome run = Zorbly("cart info --cart-file c3.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("zorbly: can't tell which cartridge c3.bin holds: there is no c3.bin.slot beside it; give "
                          "--cart and --save once",
                          0),
            0u)
      << run.err;
  ASSERT_EQ(Zorbly("cart info --cart 3 --cart-file c3.bin").status, 0);
  EXPECT_EQ(ReadText(dir / "c3.bin.slot"), "cart=intel-0016-pair\nsave=none\n");

  std::ofstream(dir / "c3.bin.slot") << "not a record\n";
  run = Zorbly("cart info --cart-file c3.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("in lines cart=NAME and save=NAME"), std::string::npos) << run.err;
}

TEST_F(ConsoleRulesCliTest, ProgressGoesToStderrAndResultsToStdout) {
  Outcome run = Zorbly("download Korvatine.GBA --cart 3");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("switch it on while holding START and SELECT"), std::string::npos) << run.err;
  const std::size_t size = fs::file_size(dir / "Korvatine.GBA");
  EXPECT_NE(run.err.find("sent " + std::to_string(size) + " of " + std::to_string(size) + " bytes (100%), "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" KB/s simulated, "), std::string::npos) << run.err;
  for (const char* progress : {"Connecting", "bytes (", "left"})
    EXPECT_EQ(run.out.find(progress), std::string::npos) << progress << "\n" << run.out;
  EXPECT_NE(run.out.find("cartridge: flash, kind 3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" of simulated link time ("), std::string::npos) << run.out;
}

TEST_F(ConsoleRulesCliTest, TruncateSaysWhatWasSentAndWhichEntriesWereCut) {
  const std::size_t size = fs::file_size(dir / "out" / "sample.gba");
  ASSERT_GT(size, 0x40000u);
  Outcome run = Zorbly("download out/sample.gba --cart none --truncate");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("zorbly: Output size is too big, so truncated !!\n"), std::string::npos) << run.err;
  const std::string said = "zorbly: warning: sent only the first 262144 of the image's " + std::to_string(size) +
                           " bytes (--truncate); entries cut: ";
  ASSERT_NE(run.err.find(said), std::string::npos) << run.err;
  // The entry that straddles the end is cut in part, the rest whole.
  EXPECT_NE(run.err.find("(its last "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("14 \"_Intro\""), std::string::npos) << run.err;
}

TEST_F(ConsoleRulesCliTest, CtrlCWhileWaitingForTheConsoleExits130) {
  // A console that is switched on only after a minute.
  const pid_t server = ::fork();
  if (server == 0) {
    if (!std::freopen((dir / "server.txt").c_str(), "w", stdout)) ::_exit(126);
    ::execl(ZORBLY_CLI_PATH, "zorbly", "cable-server", "--listen", "127.0.0.1:0", "--once", "--ready-after", "60000",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string address;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string said = ReadText(dir / "server.txt");
    const std::size_t at = said.find("at tcp:"), end = said.find('\n', at);
    if (at != std::string::npos && end != std::string::npos) {
      address = said.substr(at + 3, end - at - 3);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(address.empty()) << ReadText(dir / "server.txt");

  const pid_t client = ::fork();
  if (client == 0) {
    if (::chdir(dir.c_str()) != 0 || !std::freopen("stdout.txt", "w", stdout) ||
        !std::freopen("stderr.txt", "w", stderr)) {
      ::_exit(126);
    }
    ::execl(ZORBLY_CLI_PATH, "zorbly", "download", "out/sample.gba", "--cable", address.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  while (ReadText(dir / "stderr.txt").find("Connecting") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(client, SIGINT);
  int raw = 0;
  ::waitpid(client, &raw, 0);
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by the signal, not by the program";
  EXPECT_EQ(WEXITSTATUS(raw), 130) << ReadText(dir / "stderr.txt");
  EXPECT_NE(ReadText(dir / "stderr.txt").find("cancelled"), std::string::npos) << ReadText(dir / "stderr.txt");
}

}  // namespace

#endif
