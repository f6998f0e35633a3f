/*
 * Tests BuildImage end to end on a MemoryFileSystem. The emulator file, an optional splash and
 * each ROM entry are written in order, each piece zero-padded to four bytes. Each entry is a
 * 48-byte header followed by the ROM. The output is committed only when every part succeeded, and
 * ExpectedImage rebuilds the same bytes by hand for a byte-exact comparison. Further tests cover
 * the titles, the saved list and the settings list written beside the image, the hooks, and
 * refusals and failures that keep every old file.
 */
#include "core/build/image_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/romlist/rom_intake.h"
#include "core/romlist/rom_list.h"
#include "core/settings/ini_file_settings_store.h"
#include "intake_fixture.h"

namespace zorbly {
namespace {

using testing::InesFile;
using Bytes = std::vector<std::uint8_t>;

// The image as the format describes it, built here without the builder's code.
class ExpectedImage {
 public:
  // Appends, then pads with zeros to a multiple of four; for example, the 10-byte emulator becomes
  // 12 bytes.
  void Add(const Bytes& bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  // Header: the title from byte 0, zero-filled to byte 32, then romSize, flags, follow and a zero
  // word, each little-endian.
  void AddEntry(const std::string& title, const Bytes& rom, std::uint32_t flags = 0, std::int32_t follow = 0) {
    Bytes header(48, 0);
    std::copy(title.begin(), title.end(), header.begin());
    // Rounds up to four; for example, 40977 becomes (40977 + 3) & ~3 = 40980.
    std::uint32_t romSize = static_cast<std::uint32_t>((rom.size() + 3) & ~std::size_t{3});
    std::uint32_t fields[] = {romSize, flags, static_cast<std::uint32_t>(follow), 0};
    for (int f = 0; f < 4; ++f)
      for (int b = 0; b < 4; ++b) header[32 + f * 4 + b] = static_cast<std::uint8_t>(fields[f] >> (8 * b));
    Add(header);
    Add(rom);
  }
  Bytes data;
};

class ImageBuilderTest : public ::testing::Test {
 protected:
  // Old contents in the output and the saved list let tests check they were kept; the emulator
  // file is named Korvatine.GBA.
  void SetUp() override {
    fs.SetFile("Korvatine.GBA", emulator);
    fs.SetFile("out.gba", "old image");
    fs.SetFile("saved.txt", "old list\r\n");
    options.outputPath = "out.gba";
    options.savedListPath = "saved.txt";
    options.programName = "zorbly";
  }
  void AddRom(const std::string& name, const Bytes& bytes) {
    fs.SetFile("/roms/" + name, bytes);
    // The entry is read from "/roms" through `dir` and must load before it is appended to the
    // list.
    auto entry = AddRomFile(fs, settings, titles, dir, name);
    ASSERT_TRUE(entry.ok()) << name;
    list.Append(std::move(entry).value());
  }
  BuildOutcome Build(const BuildHooks& hooks = {}) {
    return BuildImage(list.entries(), options, store, fs, settings, hooks);
  }
  // Returns "<missing>" when there is no such file, so an absent file never looks like an empty
  // one.
  std::string Text(const std::string& path) { return fs.FileText(path).value_or("<missing>"); }

  MemoryFileSystem fs{'/'};
  IniFileSettingsStore store{fs, "zorbly.ini"};
  SettingsDatabase settings;
  TitleDatabase titles;
  RomList list;
  BuildOptions options;
  std::shared_ptr<const std::string> dir = std::make_shared<const std::string>("/roms");
  // 10 bytes, which pad to 12 in the image.
  Bytes emulator = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
};

const BuildMessage kDone{"Done!", "Zorbly-Quellcord 1.1", MessageIcon::kNone};

std::vector<BuildMessage> Only(BuildMessage message) { return {std::move(message)}; }

BuildHooks ChooseOutput(std::function<std::string()> choose) {
  BuildHooks hooks;
  hooks.chooseOutput = std::move(choose);
  return hooks;
}
BuildHooks LocateEmulator(std::function<void()> locate) {
  BuildHooks hooks;
  hooks.locateEmulator = std::move(locate);
  return hooks;
}

TEST_F(ImageBuilderTest, ImageIsByteExact) {
  // A large first ROM leaves non-zero bytes in the block buffer; the short
  // ROMs after it must still be padded with zeros.
  Bytes big = InesFile(40977, 0xF0), tiny = InesFile(17, 2), exact = InesFile(24592, 3);
  Bytes splash(76797, 0xAB);
  fs.SetFile("splash.raw", splash);
  AddRom("Big_Game_(U)_[!].nes", big);
  AddRom("tiny.nes", tiny);
  AddRom("exact.nes", exact);
  // Flags and follow address are set only on the third entry, to check that they reach its header.
  list.at(2).flags = 0x25;
  list.at(2).followAddress = -300;
  options.useSplash = true;
  options.splashPath = "splash.raw";
  options.autonumber = true;

  BuildOutcome outcome = Build();
  ASSERT_EQ(outcome.status, BuildStatus::kDone);
  EXPECT_EQ(outcome.messages, Only(kDone));

  ExpectedImage expected;
  expected.Add(emulator);
  expected.Add(splash);
  expected.AddEntry("1. Big Game", big);
  expected.AddEntry("2. tiny", tiny);
  expected.AddEntry("3. exact", exact, 0x25, -300);
  EXPECT_EQ(fs.FileBytes("out.gba"), expected.data);

  const ImageContents& image = outcome.image;
  EXPECT_EQ(image.emulatorSize, 12u);
  EXPECT_TRUE(image.splashIncluded);
  EXPECT_EQ(image.splashOffset, 12u);
  ASSERT_EQ(image.entries.size(), 3u);
  // 12 bytes of padded emulator, then 76797 bytes of splash padded to 76800.
  EXPECT_EQ(image.entries[0].offset, 12u + 76800);
  EXPECT_EQ(image.entries[0].romSize, 40980u);
  // The second entry follows the first entry's 48-byte header and its 40980 padded ROM bytes.
  EXPECT_EQ(image.entries[1].offset, 12u + 76800 + 48 + 40980);
  EXPECT_EQ(image.entries[2].romSize, 24592u);
  EXPECT_EQ(image.entries[2].title, "3. exact");
  EXPECT_EQ(image.totalBytes, expected.data.size());
}

TEST_F(ImageBuilderTest, SmallRomMarker) {
  // 195536 bytes plus the header fits the small limit; 195537 does not.
  AddRom("small.nes", InesFile(195536, 1));
  AddRom("large.nes", InesFile(195537, 2));
  const struct {
    bool autonumber, flagSmall;
    std::string small, large;
  } cases[] = {
      {true, true, "1* small", "2. large"},
      {true, false, "1. small", "2. large"},
      {false, true, "small*", "large"},
      {false, false, "small", "large"},
  };
  // Each case rebuilds from the same list, so only the two switches differ.
  for (const auto& c : cases) {
    options.autonumber = c.autonumber;
    options.flagSmall = c.flagSmall;
    BuildOutcome outcome = Build();
    ASSERT_EQ(outcome.image.entries.size(), 2u);
    EXPECT_EQ(outcome.image.entries[0].title, c.small);
    EXPECT_EQ(outcome.image.entries[1].title, c.large);
  }
}

TEST_F(ImageBuilderTest, MissingRomsKeepTheirNumbersAndLeaveTheSavedList) {
  AddRom("a.nes", InesFile(20, 1));
  AddRom("b.nes", InesFile(20, 2));
  AddRom("c.nes", InesFile(20, 3));
  // b is removed after being listed, so it is missing at build time.
  fs.RemoveFile("/roms/b.nes");
  options.autonumber = true;
  options.saveList = true;
  BuildOutcome outcome = Build();
  ASSERT_EQ(outcome.status, BuildStatus::kDone);
  ASSERT_EQ(outcome.image.entries.size(), 2u);
  EXPECT_EQ(outcome.image.entries[0].title, "1. a");
  // Numbers follow list positions, so c stays 3 even though b was skipped.
  EXPECT_EQ(outcome.image.entries[1].title, "3. c");
  ASSERT_EQ(outcome.image.skipped.size(), 1u);
  EXPECT_EQ(outcome.image.skipped[0].position, 2);
  // The saved list leaves out the missing ROM, one path per line, each ending in CRLF.
  EXPECT_EQ(Text("saved.txt"), "/roms/a.nes\r\n/roms/c.nes\r\n");
  EXPECT_TRUE(outcome.savedListWritten);
}

TEST_F(ImageBuilderTest, EveryRomMissingStillMakesAnImage) {
  AddRom("a.nes", InesFile(20));
  fs.RemoveFile("/roms/a.nes");
  options.saveList = true;
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kDone);
  EXPECT_EQ(outcome.messages, Only(kDone));
  ExpectedImage expected;
  expected.Add(emulator);
  EXPECT_EQ(fs.FileBytes("out.gba"), expected.data);
  // With every ROM missing, the saved list is written empty.
  EXPECT_EQ(Text("saved.txt"), "");
}

TEST_F(ImageBuilderTest, SaveListOffLeavesTheFileAlone) {
  AddRom("a.nes", InesFile(20));
  EXPECT_EQ(Build().status, BuildStatus::kDone);
  EXPECT_EQ(Text("saved.txt"), "old list\r\n");
}

TEST_F(ImageBuilderTest, SplashOnlyAtPaddedSize76800) {
  AddRom("a.nes", InesFile(20));
  options.useSplash = true;
  options.splashPath = "splash.raw";
  const BuildMessage warning{"Skipping splash screen.\n(wrong format)", "Oh no!", MessageIcon::kWarning};
  // Sizes 76797 to 76800 pad to 76800 and are used; 76796, 76801 and 0 get the warning and are
  // left out.
  for (std::size_t size : {76796, 76797, 76798, 76799, 76800, 76801, 0}) {
    fs.SetFile("splash.raw", Bytes(size, 0x5A));
    BuildOutcome outcome = Build();
    bool fits = size >= 76797 && size <= 76800;
    EXPECT_EQ(outcome.image.splashIncluded, fits) << size;
    EXPECT_EQ(outcome.messages.size(), fits ? 1u : 2u) << size;
    if (!fits) {
      EXPECT_EQ(outcome.messages.front(), warning) << size;
    }
    EXPECT_EQ(outcome.messages.back(), kDone);
    // Output size: 12 bytes of emulator, the splash if used, a 48-byte header and 20 ROM bytes.
    EXPECT_EQ(fs.FileBytes("out.gba")->size(), 12u + (fits ? 76800 : 0) + 48 + 20) << size;
  }
  // No file, no path or the box off: left out silently.
  for (auto [use, path] : {std::pair{true, "none.raw"}, std::pair{true, ""}, std::pair{false, "splash.raw"}}) {
    fs.SetFile("splash.raw", Bytes(76800));
    options.useSplash = use;
    options.splashPath = path;
    BuildOutcome outcome = Build();
    EXPECT_FALSE(outcome.image.splashIncluded);
    EXPECT_EQ(outcome.messages, Only(kDone));
  }
}

TEST_F(ImageBuilderTest, EmptyListDoesNothing) {
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kEmptyList);
  EXPECT_TRUE(outcome.messages.empty());
  // Nothing is stored, not even the output path.
  EXPECT_FALSE(fs.Exists("zorbly.ini"));
  EXPECT_EQ(Text("out.gba"), "old image");
}

TEST_F(ImageBuilderTest, OutputPathComesFromTheChooserWhenEmpty) {
  AddRom("a.nes", InesFile(20));
  options.outputPath.clear();
  // A chooser that returns an empty string counts as a cancel.
  BuildOutcome cancelled = Build(ChooseOutput([] { return std::string(); }));
  EXPECT_EQ(cancelled.status, BuildStatus::kNoOutputPath);
  EXPECT_TRUE(cancelled.messages.empty());

  BuildOutcome chosen = Build(ChooseOutput([] { return std::string("chosen.gba"); }));
  EXPECT_EQ(chosen.status, BuildStatus::kDone);
  EXPECT_TRUE(fs.Exists("chosen.gba"));
  // The chosen path is stored under "outputfile".
  EXPECT_EQ(store.GetString("outputfile", "", 16384), "chosen.gba");
}

TEST_F(ImageBuilderTest, EmulatorMissing) {
  AddRom("a.nes", InesFile(20));
  fs.RemoveFile("Korvatine.GBA");
  int locates = 0;
  // The locate hook runs once when the emulator can't be opened.
  BuildOutcome outcome = Build(LocateEmulator([&] { ++locates; }));
  EXPECT_EQ(locates, 1);
  EXPECT_EQ(outcome.status, BuildStatus::kEmulatorMissing);
  EXPECT_EQ(outcome.messages, Only({"Can't open Korvatine.GBA.", "Oh no!", MessageIcon::kError}));
  EXPECT_EQ(Text("out.gba"), "old image");
  EXPECT_EQ(store.GetString("outputfile", "", 16384), "out.gba");  // written before the open

  // The locate command stores a path; the second try uses it.
  fs.SetFile("elsewhere/K.GBA", emulator);
  // The hook stores the new path under "korvatine", and the same build then opens it.
  outcome = Build(LocateEmulator([&] { store.WriteString("korvatine", "elsewhere/K.GBA"); }));
  EXPECT_EQ(outcome.status, BuildStatus::kDone);
  EXPECT_EQ(outcome.image.emulatorPath, "elsewhere/K.GBA");

  // A stored path longer than 511 characters is not cut into another name.
  store.WriteString("korvatine", "elsewhere/K.GBA" + std::string(600, 'z'));
  fs.SetFile("elsewhere/K.GBA" + std::string(496, 'z'), emulator);
  outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kEmulatorMissing);
  EXPECT_EQ(outcome.messages, Only({"Can't open the emulator image: its path is longer than 511 characters.",
                                    "Oh no!", MessageIcon::kError}));
}

TEST_F(ImageBuilderTest, OverlongSettingsListPathIsNotCutIntoAnotherName) {
  AddRom("a.nes", InesFile(20));
  // 16407 characters. A file exists at the first 16383, so a cut path would find one.
  const std::string longPath = "/lists/" + std::string(16400, 'f');
  store.WriteString("famicart", longPath);
  fs.SetFile(longPath.substr(0, 16383), "Checksum\r\n");
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kDone);
  EXPECT_FALSE(outcome.settingsFileRewritten);
  EXPECT_EQ(Text(longPath.substr(0, 16383)), "Checksum\r\n");
  // Neither the cut name is rewritten nor the full name created.
  EXPECT_FALSE(fs.Exists(longPath));
}

TEST_F(ImageBuilderTest, CommandLineModeWritesNoSettings) {
  AddRom("a.nes", InesFile(20));
  store.WriteString("famicart", "famicart.lst");
  fs.SetFile("famicart.lst", "Checksum\r\n");
  // With both switches off, nothing is stored and the settings list is not rewritten.
  options.storeOutputPath = false;
  options.rewriteSettingsFile = false;
  EXPECT_EQ(Build().status, BuildStatus::kDone);
  EXPECT_EQ(store.GetString("outputfile", "", 16384), "");
  EXPECT_EQ(Text("famicart.lst"), "Checksum\r\n");
}

TEST_F(ImageBuilderTest, SettingsFileRewrittenAfterTheOutput) {
  AddRom("a.nes", InesFile(20));
  // Gives the settings a title for this ROM, so the rewritten list must contain it.
  settings.UpdateSettingsFromEntry(list.entries()[0].crc, "Title", 1, 2);
  store.WriteString("famicart", "famicart.lst");
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kDone);
  EXPECT_TRUE(outcome.settingsFileRewritten);
  EXPECT_NE(Text("famicart.lst").find("Title"), std::string::npos);
}

TEST_F(ImageBuilderTest, FailedWritesKeepTheOldFiles) {
  AddRom("a.nes", InesFile(30000));
  AddRom("b.nes", InesFile(30000));
  store.WriteString("famicart", "famicart.lst");
  options.saveList = true;
  const BuildMessage cantWrite{"Can't write to out.gba.", "zorbly", MessageIcon::kError};

  // Fail at several points: emulator copy, first header, mid ROM, last bytes; then the commit.
  for (std::size_t limit : {std::size_t{0}, std::size_t{12}, std::size_t{20000}, std::size_t{12 + 2 * 30048 - 1}}) {
    fs.FailWritesAfter(limit);
    BuildOutcome outcome = Build();
    EXPECT_EQ(outcome.status, BuildStatus::kOutputFailed) << limit;
    EXPECT_EQ(outcome.messages, Only(cantWrite)) << limit;
    // Writes cut short report kNoSpace.
    EXPECT_EQ(outcome.messages[0].reason, FileError::kNoSpace) << limit;
  }
  fs.FailWritesAfter(std::nullopt);
  fs.FailCommits(true);
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kOutputFailed);
  EXPECT_EQ(outcome.messages, Only(cantWrite));

  EXPECT_EQ(Text("out.gba"), "old image");
  EXPECT_EQ(Text("saved.txt"), "old list\r\n");
  // The settings list never existed and is not created.
  EXPECT_FALSE(fs.Exists("famicart.lst"));
  // No output is left open after any failure.
  EXPECT_EQ(fs.OpenOutputCount(), 0u);
}

TEST_F(ImageBuilderTest, OutputThatCantBeCreated) {
  AddRom("a.nes", InesFile(20));
  // The program name is the caption of these errors.
  options.programName = "zorbly.exe";
  fs.AddDirectory("folder");
  const struct {
    std::string path;
    std::string text;
    FileError why;
  } cases[] = {
      {"folder", "Can't write to folder.", FileError::kIsDirectory},
      {std::string(512, 'o'), "Can't write to " + std::string(512, 'o') + ".", FileError::kNameTooLong},
  };
  for (const auto& c : cases) {
    options.outputPath = c.path;
    BuildOutcome outcome = Build();
    EXPECT_EQ(outcome.status, BuildStatus::kOutputFailed);
    EXPECT_EQ(outcome.messages, Only({c.text, "zorbly.exe", MessageIcon::kError}));
    EXPECT_EQ(outcome.messages[0].reason, c.why);
  }
}

TEST_F(ImageBuilderTest, UnreadableRomAbandonsTheBuild) {
  AddRom("a.nes", InesFile(40000));
  // Reads of this 40000-byte ROM fail after 20000 bytes.
  fs.FailReadsAfter("/roms/a.nes", 20000);
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kSourceUnreadable);
  EXPECT_EQ(outcome.messages, Only({"Reading /roms/a.nes failed.", "Oh no!", MessageIcon::kError}));
  EXPECT_EQ(Text("out.gba"), "old image");
}

TEST_F(ImageBuilderTest, NeverWritesOverAFileItReads) {
  AddRom("a.nes", InesFile(20, 1));
  fs.SetFile("splash.raw", Bytes(76800, 7));
  options.useSplash = true;
  options.splashPath = "splash.raw";
  options.saveList = true;
  // A link to the ROM, so the output is refused even when reached by another name.
  fs.AddLink("link-to-rom", "/roms/a.nes");
  const struct {
    std::string output;
    std::string savedList;
    std::string text;
  } cases[] = {
      {"/roms/a.nes", "saved.txt", "Can't write to /roms/a.nes.\nIt is the ROM /roms/a.nes, which the image is built from."},
      {"link-to-rom", "saved.txt", "Can't write to link-to-rom.\nIt is the ROM /roms/a.nes, which the image is built from."},
      {"Korvatine.GBA", "saved.txt", "Can't write to Korvatine.GBA.\nIt is the emulator image Korvatine.GBA, which the image is built from."},
      {"splash.raw", "saved.txt", "Can't write to splash.raw.\nIt is the splash splash.raw, which the image is built from."},
      {"out.gba", "link-to-rom", "Can't write to link-to-rom.\nIt is the ROM /roms/a.nes, which the image is built from."},
      {"out.gba", "out.gba", "Can't write to out.gba.\nIt is the image being built."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + " " + c.savedList);
    options.outputPath = c.output;
    options.savedListPath = c.savedList;
    BuildOutcome outcome = Build();
    EXPECT_EQ(outcome.status, BuildStatus::kOutputIsInput);
    EXPECT_EQ(outcome.messages, Only({c.text, "zorbly", MessageIcon::kError}));
  }
  EXPECT_EQ(fs.FileBytes("/roms/a.nes"), InesFile(20, 1));
  EXPECT_EQ(Text("saved.txt"), "old list\r\n");
  EXPECT_EQ(Text("out.gba"), "old image");

  // The settings list is not rewritten over the image either.
  store.WriteString("famicart", "out.gba");
  options.outputPath = "out.gba";
  options.savedListPath = "saved.txt";
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kDone);
  EXPECT_FALSE(outcome.settingsFileRewritten);
  EXPECT_NE(Text("out.gba").substr(0, 8), "Checksum");
}

TEST_F(ImageBuilderTest, RomThatChangedSizeIsMeasuredAgain) {
  AddRom("grow.nes", InesFile(100, 1));
  AddRom("shrink.nes", InesFile(100, 2));
  // 203 bytes pad to 204; 50 bytes pad to 52.
  Bytes grown = InesFile(203, 1), shrunk = InesFile(50, 2);
  fs.SetFile("/roms/grow.nes", grown);
  fs.SetFile("/roms/shrink.nes", shrunk);
  BuildOutcome outcome = Build();
  ASSERT_EQ(outcome.image.entries.size(), 2u);
  // The entry that grew is marked as changed in size, and its padded new size is used.
  EXPECT_TRUE(outcome.image.entries[0].sizeChanged);
  EXPECT_EQ(outcome.image.entries[0].romSize, 204u);
  EXPECT_EQ(outcome.image.entries[1].romSize, 52u);
  ExpectedImage expected;
  expected.Add(emulator);
  expected.AddEntry("grow", grown);
  expected.AddEntry("shrink", shrunk);
  EXPECT_EQ(fs.FileBytes("out.gba"), expected.data);
}

// The command line's files: databases and settings it reads are inputs too.
TEST_F(ImageBuilderTest, NeverWritesOverTheOtherInputs) {
  AddRom("a.nes", InesFile(20, 1));
  fs.SetFile("titles.dat", "titles");
  fs.AddLink("link-to-titles", "titles.dat");
  // Each other input has a label used in the message, and a path.
  options.otherInputs = {{"the title database", "titles.dat"}, {"the settings file", "zorbly.ini"}};
  options.saveList = true;
  // The title database reached through a stored setting is also named among the other inputs.
  store.WriteString("goodnes", "titles.dat");
  const struct {
    std::string output;
    std::string savedList;
    std::string text;
  } cases[] = {
      {"titles.dat", "saved.txt", "Can't write to titles.dat.\nIt is the title database titles.dat, which the build reads."},
      {"out.gba", "link-to-titles", "Can't write to link-to-titles.\nIt is the title database titles.dat, which the build reads."},
      {"zorbly.ini", "saved.txt", "Can't write to zorbly.ini.\nIt is the settings file zorbly.ini, which the build reads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + " " + c.savedList);
    options.outputPath = c.output;
    options.savedListPath = c.savedList;
    BuildOutcome outcome = Build();
    EXPECT_EQ(outcome.status, BuildStatus::kOutputIsInput);
    EXPECT_EQ(outcome.messages, Only({c.text, "zorbly", MessageIcon::kError}));
  }
  EXPECT_EQ(Text("titles.dat"), "titles");
  EXPECT_EQ(Text("saved.txt"), "old list\r\n");
  EXPECT_EQ(Text("out.gba"), "old image");
}

// With the command line's rules the output is replaced last: after the
// saved list, after the listing.
TEST_F(ImageBuilderTest, StrictBuildReplacesTheOutputLast) {
  AddRom("a.nes", InesFile(20, 1));
  options.saveList = true;
  options.savedListRequired = true;

  // A saved list that can't be opened, or fails at its commit.
  options.savedListPath = "locked.txt";
  // A failed open reports kPermissionDenied.
  fs.FailOpens("locked.txt");
  BuildOutcome outcome = Build();
  EXPECT_EQ(outcome.status, BuildStatus::kSavedListFailed);
  EXPECT_EQ(outcome.messages, Only({"Can't write to locked.txt.", "zorbly", MessageIcon::kError}));
  EXPECT_EQ(outcome.messages[0].reason, FileError::kPermissionDenied);
  options.savedListPath = "saved.txt";
  fs.FailCommits(true);
  EXPECT_EQ(Build().status, BuildStatus::kSavedListFailed);
  fs.FailCommits(false);
  EXPECT_EQ(Text("out.gba"), "old image");

  // The listing's hook sees the whole image; refusing keeps everything.
  int calls = 0;
  BuildHooks hooks;
  // The hook runs before the output's commit, so out.gba still holds the old image. Returning
  // false abandons the build without a message.
  hooks.beforeCommit = [&](const ImageContents& image) {
    ++calls;
    EXPECT_EQ(image.entries.size(), 1u);
    EXPECT_EQ(Text("out.gba"), "old image");
    return false;
  };
  outcome = Build(hooks);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(outcome.status, BuildStatus::kAbandoned);
  EXPECT_TRUE(outcome.messages.empty());
  EXPECT_EQ(Text("out.gba"), "old image");
  EXPECT_EQ(fs.OpenOutputCount(), 0u);

  hooks.beforeCommit = [](const ImageContents&) { return true; };
  EXPECT_EQ(Build(hooks).status, BuildStatus::kDone);
  EXPECT_NE(Text("out.gba"), "old image");
  // The saved list is written on the passing build.
  EXPECT_EQ(Text("saved.txt"), "/roms/a.nes\r\n");
}

TEST_F(ImageBuilderTest, RequiredSplashThatCantBeUsedFailsTheBuild) {
  AddRom("a.nes", InesFile(20));
  options.useSplash = true;
  options.splashRequired = true;
  fs.SetFile("big.raw", Bytes(76801, 1));
  fs.AddDirectory("folder");
  const struct {
    std::string path;
    std::string text;
    FileError why;
  } cases[] = {
      {"big.raw", "Can't use big.raw as the splash: it holds 76801 bytes, and a splash is a 240x160 picture of "
                  "exactly 76800 bytes.", FileError::kNone},
      {"missing.raw", "Can't read the splash missing.raw.", FileError::kNotFound},
      {"folder", "Can't read the splash folder.", FileError::kIsDirectory},
  };
  for (const auto& c : cases) {
    options.splashPath = c.path;
    BuildOutcome outcome = Build();
    EXPECT_EQ(outcome.status, BuildStatus::kSplashUnusable);
    EXPECT_EQ(outcome.messages, Only({c.text, "zorbly", MessageIcon::kError}));
    EXPECT_EQ(outcome.messages[0].reason, c.why);
  }
  EXPECT_EQ(Text("out.gba"), "old image");
}

TEST_F(ImageBuilderTest, DownloadRunsBeforeDone) {
  AddRom("a.nes", InesFile(20));
  std::string sent;
  BuildHooks hooks;
  // Runs after the commit, so the file already exists; Done is still the last message.
  hooks.download = [&](const std::string& path) {
    sent = path;
    EXPECT_TRUE(fs.Exists(path));
  };
  BuildOutcome outcome = Build(hooks);
  EXPECT_EQ(sent, "out.gba");
  EXPECT_EQ(outcome.messages.back(), kDone);
}

}  // namespace
}  // namespace zorbly
