#include "core/build/image_builder.h"

#include <memory>

#include "core/build/copy_file_padded.h"
#include "core/build/padded_file_size.h"
#include "core/build/write_entry.h"
#include "core/settings/setting_keys.h"
#include "core/settings/setting_path.h"

namespace zorbly {

namespace {

BuildMessage CantOpen(const std::string& path) {
  return {"Can't open " + path + ".", kFailureCaption, MessageIcon::kError};
}

BuildMessage ReadingFailed(const std::string& path) {
  return {"Reading " + path + " failed.", kFailureCaption, MessageIcon::kError};
}

BuildMessage CantWrite(const std::string& path, const BuildOptions& options) {
  return {"Can't write to " + path + ".", options.programName, MessageIcon::kError};
}

// Reads korvatine one character beyond its limit: a longer path is refused
// rather than cut into the name of some other file.
std::unique_ptr<InputFile> OpenEmulatorImage(SettingsStore& store, FileSystem& fs, std::string& path,
                                             bool& tooLong) {
  const std::optional<std::string> stored = GetSettingPath(store, setting::kKorvatine);
  tooLong = !stored;
  if (!stored) {
    path = store.GetString(setting::kKorvatine.name, setting::kKorvatine.defaultValue,
                           setting::kKorvatine.readSize);
    return nullptr;
  }
  path = *stored;
  return fs.OpenRead(path);
}

// A file the build writes must not be one it reads: writing it would
// destroy the input, whatever spelling or link leads there.
std::optional<BuildMessage> WritesOverAnInput(FileSystem& fs, const std::string& written,
                                              const std::vector<std::pair<std::string, std::string>>& inputs,
                                              const BuildOptions& options) {
  for (const auto& [what, path] : inputs) {
    if (fs.SameFile(written, path)) {
      return BuildMessage{"Can't write to " + written + ".\nIt is " + what + " " + path +
                              ", which the image is built from.",
                          options.programName, MessageIcon::kError};
    }
  }
  return std::nullopt;
}

}  // namespace

BuildOutcome BuildImage(std::span<const RomEntry> entries, const BuildOptions& options,
                        SettingsStore& store, FileSystem& fs, const SettingsDatabase& settings,
                        const BuildHooks& hooks) {
  BuildOutcome outcome;
  if (entries.empty()) return outcome;

  outcome.outputPath = options.outputPath;
  if (outcome.outputPath.empty() && hooks.chooseOutput) outcome.outputPath = hooks.chooseOutput();
  if (outcome.outputPath.empty()) {
    outcome.status = BuildStatus::kNoOutputPath;
    return outcome;
  }
  if (options.storeOutputPath) store.WriteString(setting::kOutputFile.name, outcome.outputPath);

  ImageContents& image = outcome.image;
  bool emulatorPathTooLong = false;
  std::unique_ptr<InputFile> emulator = OpenEmulatorImage(store, fs, image.emulatorPath, emulatorPathTooLong);
  if (!emulator && hooks.locateEmulator) {
    hooks.locateEmulator();
    emulator = OpenEmulatorImage(store, fs, image.emulatorPath, emulatorPathTooLong);
  }
  if (!emulator) {
    outcome.status = BuildStatus::kEmulatorMissing;
    outcome.messages.push_back(
        emulatorPathTooLong
            ? BuildMessage{"Can't open the emulator image: its path is longer than " +
                               std::to_string(setting::kKorvatine.readSize - 1) + " characters.",
                           kFailureCaption, MessageIcon::kError}
            : CantOpen(image.emulatorPath));
    return outcome;
  }

  // Every file read, against every file written.
  std::vector<std::pair<std::string, std::string>> inputs = {{"the emulator image", image.emulatorPath}};
  if (options.useSplash && !options.splashPath.empty()) inputs.push_back({"the splash", options.splashPath});
  for (const RomEntry& entry : entries) inputs.push_back({"the ROM", RomEntryPath(entry, fs.PathSeparator())});
  std::optional<BuildMessage> clash = WritesOverAnInput(fs, outcome.outputPath, inputs, options);
  const bool saveList = options.saveList && !options.savedListPath.empty();
  if (!clash && saveList) {
    inputs.push_back({"the output", outcome.outputPath});
    clash = WritesOverAnInput(fs, options.savedListPath, inputs, options);
  }
  if (clash) {
    outcome.status = BuildStatus::kOutputIsInput;
    outcome.messages.push_back(std::move(*clash));
    return outcome;
  }

  // Until Commit the earlier output stays as it was; returning early drops
  // the partial file.
  std::unique_ptr<OutputFile> out;
  if (outcome.outputPath.size() <= kMaxOutputPathLength) out = fs.CreateReplacing(outcome.outputPath);
  auto fail = [&](BuildStatus status, BuildMessage message) {
    outcome.status = status;
    outcome.messages.push_back(std::move(message));
    outcome.image.entries.clear();
    return outcome;
  };
  if (!out) return fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options));

  // The one block buffer of the build; every copy goes through it.
  auto block = std::make_unique<std::uint8_t[]>(kCopyBlockSize);
  std::span<std::uint8_t> blockSpan(block.get(), kCopyBlockSize);

  auto copy = [&](InputFile& source, std::uint64_t length, const std::string& sourcePath) {
    switch (CopyFilePadded(*out, source, blockSpan, length)) {
      case CopyResult::kCopied: return true;
      case CopyResult::kReadError: fail(BuildStatus::kSourceUnreadable, ReadingFailed(sourcePath)); return false;
      case CopyResult::kWriteError: fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options)); return false;
    }
    return false;
  };

  std::optional<std::uint64_t> emulatorSize = PaddedFileSize(*emulator);
  if (!emulatorSize) return fail(BuildStatus::kSourceUnreadable, ReadingFailed(image.emulatorPath));
  if (!copy(*emulator, *emulatorSize, image.emulatorPath)) return outcome;
  emulator.reset();
  image.emulatorSize = *emulatorSize;
  std::uint64_t offset = *emulatorSize;

  if (options.useSplash && !options.splashPath.empty() &&
      options.splashPath.size() <= kMaxSplashPathLength) {
    if (std::unique_ptr<InputFile> splash = fs.OpenRead(options.splashPath)) {
      std::optional<std::uint64_t> splashSize = PaddedFileSize(*splash);
      if (splashSize == kSplashSize) {
        if (!copy(*splash, kSplashSize, options.splashPath)) return outcome;
        image.splashIncluded = true;
        image.splashOffset = offset;
        offset += kSplashSize;
      } else {
        outcome.messages.push_back(
            {"Skipping splash screen.\n(wrong format)", kFailureCaption, MessageIcon::kWarning});
      }
    }
  }

  std::unique_ptr<OutputFile> savedList;
  if (saveList)
    savedList = fs.CreateReplacing(options.savedListPath);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    int position = static_cast<int>(i);
    EntryWriteResult written = WriteEntry(entries[i], fs, *out, options.autonumber, options.flagSmall,
                                          position, savedList.get(), blockSpan);
    switch (written.status) {
      case EntryWriteStatus::kWritten:
        image.entries.push_back({position + 1, offset, written.header.title, written.header.romSize,
                                 written.header.flags, written.header.followAddress,
                                 written.sizeChanged, written.path});
        offset += kEntryHeaderSize + written.header.romSize;
        break;
      case EntryWriteStatus::kSkippedCantOpen:
        image.skipped.push_back({position + 1, written.path, EntrySkip::kCantOpen});
        break;
      case EntryWriteStatus::kSkippedPathTooLong:
        image.skipped.push_back({position + 1, written.path, EntrySkip::kPathTooLong});
        break;
      case EntryWriteStatus::kReadError:
        return fail(BuildStatus::kSourceUnreadable, ReadingFailed(written.path));
      case EntryWriteStatus::kWriteError:
        return fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options));
    }
  }
  image.totalBytes = offset;

  if (!out->Commit()) return fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options));
  out.reset();
  if (savedList) outcome.savedListWritten = savedList->Commit();
  savedList.reset();

  if (options.rewriteSettingsFile) {
    // A path too long to take whole is not cut into the name of another file.
    const std::optional<std::string> famicart = GetSettingPath(store, setting::kFamicart);
    if (famicart && !famicart->empty() && !fs.SameFile(*famicart, outcome.outputPath))
      outcome.settingsFileRewritten = WriteSettingsFile(fs, *famicart, settings) == SettingsFileWrite::kWritten;
  }

  if (hooks.download) hooks.download(outcome.outputPath);

  outcome.status = BuildStatus::kDone;
  outcome.messages.push_back({"Done!", kDoneCaption, MessageIcon::kNone});
  return outcome;
}

}  // namespace zorbly
