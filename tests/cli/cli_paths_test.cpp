// File names as users have them: spaces, accents, other scripts, folders
// given with either separator, absolute paths (with a drive letter on
// Windows), settings written with CR LF.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "process_runner.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class CliPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          Utf8Path("zorbly cli é " + std::to_string(zorbly::testing::ProcessId()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_directories(samples);
    ASSERT_EQ(zorbly::testing::RunProcess(ZORBLY_SAMPLES_TOOL, {Utf8Text(samples)}, fs::temp_directory_path(),
                                          dir / "out.txt", dir / "err.txt"),
              0);
  }
  void TearDown() override {
    fs::remove_all(dir);
    fs::remove_all(samples);
  }

  int Zorbly(const std::vector<std::string>& args) {
    status = zorbly::testing::RunProcess(ZORBLY_CLI_PATH, args, dir, dir / "out.txt", dir / "err.txt");
    out = ReadText(dir / "out.txt");
    err = ReadText(dir / "err.txt");
    return status;
  }

  fs::path dir;
  fs::path samples = fs::temp_directory_path() /
                     ("zorbly_cli_samples_" + std::to_string(zorbly::testing::ProcessId()));
  int status = -1;
  std::string out, err;
};

TEST_F(CliPathsTest, NamesWithSpacesAccentsAndOtherScripts) {
  const fs::path games = dir / Utf8Path("Jeux vidéo");
  fs::create_directories(games / Utf8Path("ゲーム"));
  fs::create_directories(dir / Utf8Path("sortie ü"));
  fs::copy_file(samples / "roms" / "Moon_Walk.nes", games / Utf8Path("Café.nes"));
  fs::copy_file(samples / "roms" / "Tile_Puzzle.nes", games / Utf8Path("ゲーム") / Utf8Path("ゲーム.nes"));
  fs::copy_file(samples / "Korvatine.GBA", dir / Utf8Path("Émulateur.GBA"));
  std::ofstream(dir / "zorbly.ini", std::ios::binary) << "[config]\r\nkorvatine=Émulateur.GBA\r\n";

  const std::string folder = Utf8Text(games);
  const std::string absoluteRom = Utf8Text(games / Utf8Path("ゲーム") / Utf8Path("ゲーム.nes"));
  ASSERT_EQ(Zorbly({"build", "-o", "sortie ü/image é.gba", "--save-list", "liste é.txt", "Jeux vidéo/Café.nes",
                    absoluteRom}),
            0)
      << err;
  EXPECT_NE(out.find(" bytes: 2 ROMs"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / Utf8Path("sortie ü") / Utf8Path("image é.gba")));
  EXPECT_NE(ReadText(dir / Utf8Path("liste é.txt")).find("ゲーム.nes\r\n"), std::string::npos);

  // A folder argument lists the ROMs inside it, whatever their names.
  ASSERT_EQ(Zorbly({"crc", folder}), 0) << err;
  EXPECT_NE(out.find("Café"), std::string::npos) << out;
}

#ifdef _WIN32
TEST_F(CliPathsTest, BackslashesDriveLettersAndRelativeFolders) {
  fs::create_directories(dir / "roms here");
  fs::copy_file(samples / "roms" / "_Intro_.nes", dir / "roms here" / "a.nes");
  fs::copy_file(samples / "Korvatine.GBA", dir / "Korvatine.GBA");
  const std::string absolute = Utf8Text(dir / "roms here" / "a.nes");
  ASSERT_EQ(absolute[1], ':');
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"build", "-o", "out.gba", absolute},
           std::vector<std::string>{"build", "-o", ".\\out.gba", "roms here\\a.nes"},
           std::vector<std::string>{"build", "-o", Utf8Text(dir / "out.gba"), "roms here\\"},
           std::vector<std::string>{"build", "-o", "out.gba", "roms here/a.nes"},
       }) {
    fs::remove(dir / "out.gba");
    EXPECT_EQ(Zorbly(args), 0) << args.back() << "\n" << err;
    EXPECT_EQ(fs::file_size(dir / "out.gba"), 4100u + 48 + 8208) << args.back();
  }
}

TEST_F(CliPathsTest, NeverWritesOverAnInputOrAReadOnlyFile) {
  fs::create_directories(dir / "roms");
  fs::copy_file(samples / "roms" / "_Intro_.nes", dir / "roms" / "_Intro_.nes");
  fs::copy_file(samples / "Korvatine.GBA", dir / "Korvatine.GBA");
  fs::create_hard_link(dir / "roms" / "_Intro_.nes", dir / "hard.gba");
  const std::string rom = ReadText(dir / "roms" / "_Intro_.nes");
  for (const std::string& output : {std::string("roms\\_Intro_.nes"), std::string("ROMS/_INTRO_.NES"),
                                    std::string(".\\roms\\..\\roms\\_Intro_.nes"), std::string("hard.gba"),
                                    Utf8Text(dir / "roms" / "_Intro_.nes"), std::string("korvatine.gba")}) {
    EXPECT_EQ(Zorbly({"build", "-o", output, "roms/_Intro_.nes"}), 1) << output;
    EXPECT_NE(err.find("zorbly: Can't write to " + output + "."), std::string::npos) << err;
  }
  EXPECT_EQ(ReadText(dir / "roms" / "_Intro_.nes"), rom);

  std::ofstream(dir / "locked.gba", std::ios::binary) << "keep";
  fs::permissions(dir / "locked.gba", fs::perms::owner_read);
  EXPECT_EQ(Zorbly({"build", "-o", "locked.gba", "roms/_Intro_.nes"}), 1);
  EXPECT_NE(err.find("zorbly: Can't write to locked.gba."), std::string::npos) << err;
  EXPECT_EQ(ReadText(dir / "locked.gba"), "keep");
  fs::permissions(dir / "locked.gba", fs::perms::owner_all);

  EXPECT_EQ(Zorbly({"build", "-o", "NUL", "roms/_Intro_.nes"}), 0) << err;
}

// No cable is ever attached to a test machine: the download looks for it,
// says so and sends nothing.
TEST_F(CliPathsTest, DownloadWithoutACableSaysSo) {
  fs::copy_file(samples / "Korvatine.GBA", dir / Utf8Path("image é.gba"));
#ifdef ZORBLY_CLI_HAS_LOADER
  const std::string expected = "zorbly: Could not find Quellcord USB !!";
  const int status = 3;
#else
  const std::string expected = "carries no console loader";
  const int status = 1;
#endif
  for (const std::vector<std::string>& args : {std::vector<std::string>{"download", "image é.gba"},
                                               std::vector<std::string>{"download", "image é.gba", "--cable", "usb"}}) {
    EXPECT_EQ(Zorbly(args), status) << args.size();
    EXPECT_NE(err.find(expected), std::string::npos) << err;
  }
}
#endif

}  // namespace
