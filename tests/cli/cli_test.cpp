// Runs the built zorbly binary on generated sample data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process_runner.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string ReadText(const fs::path& path) {
  Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_cli_" + std::to_string(zorbly::testing::ProcessId()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(zorbly::testing::RunProcess(ZORBLY_SAMPLES_TOOL, {dir.string()}, dir, dir / "stdout.txt",
                                          dir / "stderr.txt"),
              0);
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
  }
  void TearDown() override { fs::remove_all(dir); }

  Outcome Zorbly(const std::string& args) {
    Outcome run;
    run.status = zorbly::testing::RunProcess(ZORBLY_CLI_PATH, zorbly::testing::SplitArguments(args), dir,
                                             dir / "stdout.txt", dir / "stderr.txt");
    run.out = ReadText(dir / "stdout.txt");
    run.err = ReadText(dir / "stderr.txt");
#ifdef _WIN32
    // The console's line ends.
    for (std::string* text : {&run.out, &run.err}) {
      for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
    }
#endif
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return run;
  }
  std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  const std::string kFullBuild =
      "build -o out/sample.gba --emulator Korvatine.GBA --splash splash.raw --autonumber --flag-small "
      "--titles titles.dat --settings goodFamicart.lst roms";
};

struct ExpectedEntry {
  std::string file;
  std::string title;
  std::uint32_t flags = 0;
  std::int32_t follow = 0;
};

// The sample ROMs in name order with the titles the full build gives them.
const std::vector<ExpectedEntry> kSampleEntries = {
    {"(Demo) Tiles.nes", "1* (Demo) Tiles"},
    {".nes", "2* "},
    {"A_very_long_file_name_that_goes_on_and_on.nes", "3* A very long file name that g"},
    {"Big_Game_(U)_[!].nes", "4* Big Game"},
    {"Game  (U).nes", "5* Game "},
    {"Header_Only.nes", "6* Header Only"},
    {"Moon_Walk.nes", "7. Moon Walk Adventure"},
    {"Mr.Fixit_and_the_Long_Named_Game.nes", "8* Mr"},
    {"My.Best.Game.nes", "9. My.Best.Game"},  // 195,537 bytes: just too big for the marker
    {"Rocket_Cave.NES", "10* Dr"},
    {"Space_Race_(E).nes", "11* Space Race Deluxe", 0x21, 0x300},
    {"Tile_Puzzle.nes", "12* Tile Puzzle", 0x04, 0},
    {"Version 1.2 (beta).nes", "13* Version 1.2"},  // 195,536 bytes: still marked
    {"_Intro_.nes", "14* _Intro"},
};

TEST_F(CliTest, SampleBuildIsByteExact) {
  const std::string famicartBefore = ReadText(dir / "goodFamicart.lst");
  Outcome run = Zorbly(kFullBuild);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Not_A_Rom.nes: not an iNES ROM"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("notes.txt"), std::string::npos);

  const Bytes image = ReadBytes(dir / "out" / "sample.gba");
  std::size_t at = 0;
  auto expectPiece = [&](const Bytes& piece, const std::string& what) {
    ASSERT_LE(at + piece.size(), image.size()) << what;
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), image.begin() + at)) << what;
    at += piece.size();
    for (; at % 4; ++at) EXPECT_EQ(image.at(at), 0) << what << ": pad byte at " << at;
  };
  expectPiece(ReadBytes(dir / "Korvatine.GBA"), "emulator image");
  EXPECT_EQ(at, 4100u);
  expectPiece(ReadBytes(dir / "splash.raw"), "splash");

  for (const ExpectedEntry& e : kSampleEntries) {
    const Bytes rom = ReadBytes(dir / "roms" / e.file);
    ASSERT_LE(at + 48, image.size()) << e.file;
    std::string field(image.begin() + at, image.begin() + at + 32);
    EXPECT_EQ(field, e.title + std::string(32 - e.title.size(), '\0')) << e.file;
    EXPECT_EQ(Le32(image, at + 32), (rom.size() + 3) & ~std::size_t{3}) << e.file;
    EXPECT_EQ(Le32(image, at + 36), e.flags) << e.file;
    EXPECT_EQ(static_cast<std::int32_t>(Le32(image, at + 40)), e.follow) << e.file;
    EXPECT_EQ(Le32(image, at + 44), 0u) << e.file;
    at += 48;
    expectPiece(rom, e.file);
    EXPECT_NE(run.out.find("\"" + e.title + "\""), std::string::npos) << e.title;
  }
  EXPECT_EQ(at, image.size());
  EXPECT_NE(run.out.find("total " + std::to_string(image.size()) + " bytes: 14 ROMs"), std::string::npos) << run.out;

  // The listing is the summary; the window's "Done!" is not repeated.
  EXPECT_EQ(run.err.find("Done!"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Done!"), std::string::npos) << run.out;

  // Read only: no settings file, the settings list untouched, no leftovers.
  EXPECT_FALSE(fs::exists(dir / "zorbly.ini"));
  EXPECT_EQ(ReadText(dir / "goodFamicart.lst"), famicartBefore);
  EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"sample.gba"});
}

TEST_F(CliTest, SettingsFileSuppliesTheDefaultPaths) {
  fs::create_directories(dir / "data");
  fs::rename(dir / "Korvatine.GBA", dir / "data" / "emu.gba");
  const std::string ini = "[config]\r\nkorvatine=data/emu.gba\r\ngoodnes=titles.dat\r\nfamicart=goodFamicart.lst\r\n";
  WriteText(dir / "zorbly.ini", ini);
  Outcome run = Zorbly("build -o out/a.gba roms/Rocket_Cave.NES 'roms/Space_Race_(E).nes'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"Dr\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"Space Race Deluxe\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("data/emu.gba"), std::string::npos) << run.out;
  EXPECT_EQ(ReadText(dir / "zorbly.ini"), ini);

  // Without a settings file the emulator image defaults to Korvatine.GBA here.
  fs::remove(dir / "zorbly.ini");
  run = Zorbly("build -o out/b.gba roms/Rocket_Cave.NES");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Oh no!: Can't open Korvatine.GBA."), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "zorbly.ini"));
}

TEST_F(CliTest, BadRomsAreReportedAndSkipped) {
  WriteText(dir / "empty.nes", "");
  WriteText(dir / "three.nes", "NES");
  WriteText(dir / "four.nes", std::string("NES\x1A", 4));
  WriteText(dir / "sixteen.nes", std::string("NES\x1A", 4) + std::string(12, '\0'));
  WriteText(dir / "seventeen.nes", std::string("NES\x1A", 4) + std::string(13, '\0'));
  WriteText(dir / "nul.nes", std::string(100, '\0'));
  fs::create_directories(dir / "folder.nes");
  Outcome run = Zorbly("build -o out/a.gba --emulator Korvatine.GBA empty.nes three.nes four.nes sixteen.nes "
                   "seventeen.nes nul.nes folder.nes missing.nes " + std::string(600, 'p') + ".nes");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* refused : {"empty.nes: not an iNES ROM", "three.nes: not an iNES ROM", "nul.nes: not an iNES ROM",
                              "missing.nes: no such file; it is left out", "can't add the folder folder.nes: no .nes files in it", "path longer than 511"}) {
    EXPECT_NE(run.err.find(refused), std::string::npos) << refused << "\n" << run.err;
  }
  EXPECT_NE(run.out.find("total 4284 bytes: 3 ROMs"), std::string::npos) << run.out;  // 4100 + 52 + 64 + 68
}

TEST_F(CliTest, FailuresLeaveNoOutputAndKeepTheOldOne) {
  WriteText(dir / "out" / "sample.gba", "old image");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"build -o out/sample.gba --emulator nowhere.GBA roms", "Oh no!: Can't open nowhere.GBA."},
      {"build -o out/sample.gba --emulator Korvatine.GBA roms/Not_A_Rom.nes", "no ROM to build from"},
      {"build -o no/such/folder/x.gba --emulator Korvatine.GBA roms",
       "zorbly: Can't write to no/such/folder/x.gba. (the folder does not exist)"},
      {"build -o out --emulator Korvatine.GBA roms", "zorbly: Can't write to out. (is a directory)"},
      {"build -o out/sample.gba --emulator roms roms", "Oh no!: Can't open roms. (is a directory)"},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly(c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(ReadText(dir / "out" / "sample.gba"), "old image") << c.args;
    EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"sample.gba"}) << c.args;
  }
}

TEST_F(CliTest, SavedListHoldsFullPaths) {
  Outcome run = Zorbly("build -o out/a.gba --emulator Korvatine.GBA --save-list list.txt "
                   "roms/_Intro_.nes roms/missing.nes roms/Moon_Walk.nes");
  ASSERT_EQ(run.status, 0) << run.err;
  // Full paths, so the list restores from any folder.
  const std::string roms = (dir / "roms").string() + static_cast<char>(fs::path::preferred_separator);
  EXPECT_EQ(ReadText(dir / "list.txt"), roms + "_Intro_.nes\r\n" + roms + "Moon_Walk.nes\r\n");
  EXPECT_EQ(fs::file_size(dir / "out" / "a.gba"), 4100u + 48 + 8208 + 48 + 262160);
}

// The window skips a splash it can't use; asked for one on the command
// line, the build fails and writes nothing.
TEST_F(CliTest, SplashThatCantBeUsedFailsTheBuild) {
  WriteText(dir / "out" / "a.gba", "old image");
  WriteText(dir / "big.raw", std::string(76801, 'x'));
  WriteText(dir / "short.raw", std::string(76796, 'x'));
  const struct {
    std::string splash;
    std::string message;
  } cases[] = {
      {"big.raw", "zorbly: Can't use big.raw as the splash: it holds 76801 bytes"},
      {"short.raw", "zorbly: Can't use short.raw as the splash: it holds 76796 bytes"},
      {"missing.raw", "zorbly: Can't read the splash missing.raw."},
      {"roms", "zorbly: Can't read the splash roms. (is a directory)"},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly("build -o out/a.gba --emulator Korvatine.GBA --splash " + c.splash + " roms/_Intro_.nes");
    EXPECT_EQ(run.status, 1) << c.splash;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Skipping splash"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(dir / "out" / "a.gba"), "old image") << c.splash;
  }
}

TEST_F(CliTest, CrcPrintsWhatIntakeGives) {
  Outcome run = Zorbly("crc --titles titles.dat --settings goodFamicart.lst roms/Rocket_Cave.NES "
                   "'roms/Space_Race_(E).nes' 'roms/Big_Game_(U)_[!].nes'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"Dr\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("24592  0x00000021          768  \"Space Race Deluxe\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("40980"), std::string::npos) << run.out;

  run = Zorbly("crc roms/Not_A_Rom.nes roms/Header_Only.nes");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("00000000        16"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("not an iNES ROM"), std::string::npos);
}

TEST_F(CliTest, HelpVersionAndUsageErrors) {
  const std::string name = fs::path(ZORBLY_CLI_PATH).stem().string();  // zorbly-cli on Windows
  const struct {
    std::string args;
    int status;
    std::string text;
    bool onStdout;
  } cases[] = {
      {"--help", 0, name + " build -o OUT", true},
      {"--version", 0, "zorbly ", true},
      {"", 2, "zorbly: no command given (see " + name + " --help)\n", false},
      {"build roms", 2, "build needs -o OUT", false},
      {"build -o out/x.gba", 2, "needs at least one ROM", false},
      {"build -o out/x.gba --frobnicate roms", 2, "unknown option '--frobnicate'", false},
      {"build -o", 2, "-o needs a value", false},
      {"build -o --titles titles.dat roms", 2, "-o needs a value, not the option '--titles'", false},
      {"build -o out/x.gba --titles --settings goodFamicart.lst roms", 2,
       "--titles needs a value, not the option '--settings' (for a file of that name write --titles=--settings)",
       false},
      {"build -o out/x.gba --save-list --autonumber roms", 2, "--save-list needs a value", false},
      {"build -o out/x.gba --emulator= roms", 2, "--emulator needs a value", false},
      {"build -o out/x.gba --autonumber=yes roms", 2, "--autonumber takes no value", false},
      {"crc --settings --titles roms", 2, "--settings needs a value, not the option '--titles'", false},
      {"explode", 2, "unknown command 'explode'", false},
      {"crc --autonumber roms", 2, "unknown option '--autonumber'", false},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE((c.onStdout ? run.out : run.err).find(c.text), std::string::npos) << c.args << "\n" << run.out << run.err;
    if (!c.onStdout) {  // one line saying what is wrong, not the whole help
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << "\n" << run.err;
      EXPECT_NE(run.err.find(name + " --help"), std::string::npos) << c.args;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "x.gba"));
}

// Symbolic links, devices, POSIX permissions and shells: the Windows
// counterparts are in cli_paths_test.cpp.
#ifndef _WIN32
TEST_F(CliTest, NeverWritesOverAnInputHoweverItIsNamed) {
  const Bytes rom = ReadBytes(dir / "roms" / "Moon_Walk.nes");
  const Bytes emulator = ReadBytes(dir / "Korvatine.GBA");
  fs::create_symlink("roms/Moon_Walk.nes", dir / "link.gba");
  fs::create_hard_link(dir / "roms" / "Moon_Walk.nes", dir / "hard.gba");
  for (const std::string& output : std::vector<std::string>{"roms/Moon_Walk.nes", "./roms/../roms/Moon_Walk.nes", "link.gba", "hard.gba",
                                   (dir / "roms" / "Moon_Walk.nes").string(), "Korvatine.GBA"}) {
    Outcome run = Zorbly("build -o '" + output + "' --emulator Korvatine.GBA roms/Moon_Walk.nes roms/_Intro_.nes");
    EXPECT_EQ(run.status, 1) << output;
    EXPECT_NE(run.err.find("zorbly: Can't write to " + output + ".\nIt is the "), std::string::npos) << run.err;
  }
  Outcome run = Zorbly("build -o out/a.gba --save-list roms/_Intro_.nes --emulator Korvatine.GBA roms/_Intro_.nes");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(dir / "out" / "a.gba"));
  EXPECT_EQ(ReadBytes(dir / "roms" / "Moon_Walk.nes"), rom);
  EXPECT_EQ(ReadBytes(dir / "Korvatine.GBA"), emulator);
  EXPECT_TRUE(fs::is_symlink(dir / "link.gba"));
}

TEST_F(CliTest, OutputThroughLinksDevicesAndReadOnlyFiles) {
  fs::create_directories(dir / "real");
  WriteText(dir / "real" / "a.gba", "old");
  fs::create_symlink("real/a.gba", dir / "link.gba");
  Outcome run = Zorbly("build -o link.gba --emulator Korvatine.GBA roms/_Intro_.nes");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.gba"));
  EXPECT_GT(fs::file_size(dir / "real" / "a.gba"), 4100u);

  run = Zorbly("build -o /dev/null --emulator Korvatine.GBA roms/_Intro_.nes");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  WriteText(dir / "locked.gba", "keep");
  fs::permissions(dir / "locked.gba", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  run = Zorbly("build -o locked.gba --emulator Korvatine.GBA roms/_Intro_.nes");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zorbly: Can't write to locked.gba. (is read-only)"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(dir / "locked.gba"), "keep");
}

TEST_F(CliTest, LostStandardOutputIsAFailure) {
  for (const std::string args : {"crc roms/_Intro_.nes", "build -o out/a.gba --emulator Korvatine.GBA roms/_Intro_.nes",
                                 "--help"}) {
    const std::string command = "cd '" + dir.string() + "' && '" + ZORBLY_CLI_PATH + "' " + args +
                                " >/dev/full 2>'" + (dir / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << args;
    EXPECT_NE(ReadText(dir / "err.txt").find("can't write to standard output"), std::string::npos) << args;
  }
  const std::string command = "cd '" + dir.string() + "' && '" + ZORBLY_CLI_PATH + "' crc roms/_Intro_.nes 2>/dev/full";
  const int raw = std::system((command + " >/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);  // nothing went to stderr
  const int failing = std::system((command + " roms/Not_A_Rom.nes >/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(failing) && WEXITSTATUS(failing) == 1);
}

// The earlier output is replaced only when the whole command worked: the
// listing and the saved list included.
TEST_F(CliTest, OutputIsReplacedOnlyWhenTheWholeCommandWorked) {
  WriteText(dir / "out" / "a.gba", "old image");
  const std::string build = "cd '" + dir.string() + "' && '" + ZORBLY_CLI_PATH +
                            "' build -o out/a.gba --emulator Korvatine.GBA roms/_Intro_.nes";
  const int lost = std::system((build + " >/dev/full 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(lost) && WEXITSTATUS(lost) == 1);
  EXPECT_EQ(ReadText(dir / "out" / "a.gba"), "old image");

  WriteText(dir / "locked.txt", "keep");
  fs::permissions(dir / "locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directories(dir / "folder.txt");
  const struct {
    std::string list;
    std::string reason;
  } lists[] = {
      {"locked.txt", "Can't write to locked.txt. (is read-only)"},
      {"no/such/list.txt", "Can't write to no/such/list.txt. (the folder does not exist)"},
      {"folder.txt", "Can't write to folder.txt. (is a directory)"},
      {"/dev/full", "Can't write to /dev/full. (no space left on the device)"},
  };
  for (const auto& c : lists) {
    Outcome run = Zorbly("build -o out/a.gba --emulator Korvatine.GBA --save-list " + c.list + " roms/_Intro_.nes");
    EXPECT_EQ(run.status, 1) << c.list;
    EXPECT_NE(run.err.find("zorbly: " + c.reason), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(dir / "out" / "a.gba"), "old image") << c.list;
  }
  EXPECT_EQ(ReadText(dir / "locked.txt"), "keep");
  EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"a.gba"});
}

// Every file the build reads is an input, by identity: the databases, the
// settings file and the files it names, however they are spelt.
TEST_F(CliTest, NeverWritesOverADatabaseOrTheSettingsFile) {
  fs::create_directories(dir / "db");
  fs::copy_file(dir / "titles.dat", dir / "db" / "other.dat");
  WriteText(dir / "zorbly.ini", "[config]\r\nkorvatine=Korvatine.GBA\r\ngoodnes=db/other.dat\r\n");
  fs::create_symlink("titles.dat", dir / "titles-link");
  const std::string titles = ReadText(dir / "titles.dat"), other = ReadText(dir / "db" / "other.dat"),
                    famicart = ReadText(dir / "goodFamicart.lst"), ini = ReadText(dir / "zorbly.ini");
  const struct {
    std::string written;
    std::string what;
  } cases[] = {
      {"titles.dat", "the title database"},
      {"titles-link", "the title database"},
      {"./goodFamicart.lst", "the settings list"},
      {"zorbly.ini", "the settings file"},
      {"db/../db/other.dat", "the title database db/other.dat"},  // named in zorbly.ini, not read this time
  };
  for (const auto& c : cases) {
    for (const std::string option : {"-o", "--save-list"}) {
      const std::string output = option == "-o" ? c.written : "out/a.gba";
      Outcome run = Zorbly("build -o " + output + " --titles titles.dat --settings goodFamicart.lst " +
                           (option == "-o" ? "" : "--save-list " + c.written + " ") + "roms/_Intro_.nes");
      EXPECT_EQ(run.status, 1) << option << " " << c.written;
      EXPECT_NE(run.err.find("zorbly: Can't write to " + c.written + ".\nIt is " + c.what), std::string::npos)
          << run.err;
    }
  }
  EXPECT_EQ(ReadText(dir / "titles.dat"), titles);
  EXPECT_EQ(ReadText(dir / "db" / "other.dat"), other);
  EXPECT_EQ(ReadText(dir / "goodFamicart.lst"), famicart);
  EXPECT_EQ(ReadText(dir / "zorbly.ini"), ini);
  EXPECT_FALSE(fs::exists(dir / "out" / "a.gba"));
}

TEST_F(CliTest, AValueThatLooksLikeAnOptionNeedsTheEqualsForm) {
  fs::copy_file(dir / "titles.dat", dir / "--odd.dat");
  Outcome run = Zorbly("build --output=--odd.gba --emulator=Korvatine.GBA --titles=--odd.dat roms/Rocket_Cave.NES");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(fs::file_size(dir / "--odd.gba"), 4100u);
  EXPECT_NE(run.out.find("\"Dr\""), std::string::npos) << run.out;
}

TEST_F(CliTest, ImageLargerThanACartridgeIsWarnedAbout) {
  const std::uintmax_t big = (32u << 20) - 100;  // with one ROM, just over 32 MB
  {
    std::ofstream out(dir / "big.gba", std::ios::binary);
    out.seekp(static_cast<std::streamoff>(big - 1));
    out.put('\0');
  }
  Outcome run = Zorbly("build -o /dev/null --emulator big.gba roms/_Intro_.nes");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("zorbly: warning: the image is 33562588 bytes, more than the 32 MB (33554432 bytes) a "
                         "cartridge holds"),
            std::string::npos)
      << run.err;
  run = Zorbly("build -o /dev/null --emulator Korvatine.GBA roms/_Intro_.nes");
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
}

#endif

TEST_F(CliTest, SettingsAndPathMistakesAreToldPlainly) {
  fs::rename(dir / "Korvatine.GBA", dir / "emu.gba");
  const struct {
    std::string ini;
    std::string args;
    std::vector<std::string> messages;
  } cases[] = {
      {"", "build -o out/a.gba roms/_Intro_.nes",
       {"Oh no!: Can't open Korvatine.GBA.", "--emulator PATH", "korvatine in zorbly.ini"}},
      {"[config]\r\nkorvatine=" + std::string(600, 'k') + "\r\n", "build -o out/a.gba roms/_Intro_.nes",
       {"Can't open the emulator image: its path is longer than 511 characters."}},
      {"[config]\r\ngoodnes=" + std::string(17000, 'g') + "\r\n", "build -o out/a.gba --emulator emu.gba roms",
       {"the goodnes path in zorbly.ini is longer than 16383 characters; give the file with --titles"}},
      {"[config]\r\nfamicart=" + std::string(17000, 'f') + "\r\n", "crc roms/_Intro_.nes",
       {"the famicart path in zorbly.ini is longer than 16383 characters; give the file with --settings"}},
      {"", "build -o out/a.gba --emulator emu.gba --titles titels.dat roms",
       {"zorbly: titels.dat: not a readable title database"}},
      {"", "crc --settings goodFamicrat.lst roms", {"zorbly: goodFamicrat.lst: not a readable settings list"}},
  };
  for (const auto& c : cases) {
    if (c.ini.empty()) fs::remove(dir / "zorbly.ini");
    else WriteText(dir / "zorbly.ini", c.ini);
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    for (const std::string& message : c.messages)
      EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err.substr(0, 300);
    EXPECT_FALSE(fs::exists(dir / "out" / "a.gba")) << c.args;
  }
}

// Windows file names hold no line breaks.
#ifndef _WIN32
TEST_F(CliTest, FileNameWithALineBreakIsRefusedAndNothingElseLost) {
  fs::copy_file(dir / "roms" / "_Intro_.nes", dir / "roms" / "two\nlines.nes");
  Outcome run = Zorbly("build -o out/a.gba --emulator Korvatine.GBA --save-list list.txt roms/_Intro_.nes "
                       "'roms/two\nlines.nes' roms/Moon_Walk.nes");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("the path holds a line break"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("2 ROMs"), std::string::npos) << run.out;
  const std::string list = ReadText(dir / "list.txt");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
}
#endif

}  // namespace
