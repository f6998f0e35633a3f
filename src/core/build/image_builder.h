#pragma once
// The build command: emulator image, optional splash, then every ROM of the
// list behind its entry header, written to a new file that replaces the
// output only when all of it was written.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/build/build_message.h"
#include "core/db/settings_database.h"
#include "core/io/file_system.h"
#include "core/romlist/rom_entry.h"
#include "core/settings/settings_store.h"

namespace zorbly {

inline constexpr std::uint64_t kSplashSize = 76800;  // 240 x 160 pixels, 2 bytes each
inline constexpr std::size_t kMaxOutputPathLength = 511;
inline constexpr std::size_t kMaxSplashPathLength = 16383;
inline constexpr const char* kDoneCaption = "Zorbly-Quellcord 1.1";
inline constexpr const char* kFailureCaption = "Oh no!";

// A file the build reads besides the emulator image, splash and ROMs (a
// database, the settings file): never written over.
struct BuildInput {
  std::string what;  // "the title database"
  std::string path;
};

struct BuildOptions {
  std::string outputPath;     // empty: ask chooseOutput
  bool autonumber = false;
  bool flagSmall = false;     // mark entries of at most 191 KB with '*'
  bool useSplash = false;
  std::string splashPath;
  bool saveList = false;      // rewrite the saved list with the entries written
  std::string savedListPath;
  std::string programName = "zorbly";  // caption of "Can't write to"
  bool storeOutputPath = true;         // write outputfile to the settings
  bool rewriteSettingsFile = true;     // rewrite the Famicart list afterwards
  std::vector<BuildInput> otherInputs;
  // The command line's stricter rules: a splash that can't be used fails the
  // build instead of being skipped, and a saved list that can't be written
  // fails it before the output is replaced.
  bool splashRequired = false;
  bool savedListRequired = false;
};

struct ImageContents;

// The window's interactive steps; the command line leaves them empty.
struct BuildHooks {
  // Returns the chosen output path, or empty when cancelled.
  std::function<std::string()> chooseOutput;
  // Lets the user locate the emulator image (stores korvatine on OK).
  std::function<void()> locateEmulator;
  // Sends the finished image; runs before "Done!".
  std::function<void(const std::string& outputPath)> download;
  // Runs once the whole image is written, before it replaces the output
  // (the command line prints its listing here). False abandons the build:
  // nothing is replaced.
  std::function<bool(const ImageContents& image)> beforeCommit;
};

enum class BuildStatus {
  kEmptyList,        // nothing done, nothing shown
  kNoOutputPath,     // chooser cancelled; nothing shown
  kEmulatorMissing,  // "Can't open" (or its path too long); no output touched
  kOutputIsInput,    // the output or saved list is a file the build reads; nothing written
  kSplashUnusable,   // splashRequired and the splash can't be used; nothing written
  kSavedListFailed,  // savedListRequired and the saved list can't be written; output kept
  kSourceUnreadable, // "Reading ... failed" mid-read; no output touched
  kOutputFailed,     // "Can't write to"; the earlier output is kept
  kAbandoned,        // beforeCommit said no; the earlier output is kept, nothing shown
  kDone,
};

enum class EntrySkip { kCantOpen, kPathTooLong };

struct ImageEntry {
  int position = 0;  // in the list, from 1
  std::uint64_t offset = 0;  // of the entry header
  std::string title;         // as written
  std::uint32_t romSize = 0;
  std::uint32_t flags = 0;
  std::int32_t followAddress = 0;
  bool sizeChanged = false;  // re-measured: the file changed since it was added
  std::string path;
};

struct SkippedEntry {
  int position = 0;
  std::string path;
  EntrySkip reason = EntrySkip::kCantOpen;
  FileError openError = FileError::kNone;
};

struct ImageContents {
  std::string emulatorPath;
  std::uint64_t emulatorSize = 0;  // padded
  bool splashIncluded = false;
  std::uint64_t splashOffset = 0;
  std::vector<ImageEntry> entries;
  std::vector<SkippedEntry> skipped;
  std::uint64_t totalBytes = 0;
};

struct BuildOutcome {
  BuildStatus status = BuildStatus::kEmptyList;
  std::vector<BuildMessage> messages;  // in the order they are shown
  std::string outputPath;
  ImageContents image;
  bool savedListWritten = false;
  bool settingsFileRewritten = false;
};

BuildOutcome BuildImage(std::span<const RomEntry> entries, const BuildOptions& options,
                        SettingsStore& store, FileSystem& fs, const SettingsDatabase& settings,
                        const BuildHooks& hooks = {});

}  // namespace zorbly
