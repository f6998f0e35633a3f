#include "core/build/image_builder.h"

#include <memory>

#include "core/build/copy_file_padded.h"
#include "core/build/padded_file_size.h"
#include "core/build/write_entry.h"
#include "core/settings/setting_keys.h"

namespace zorbly {

namespace {

BuildMessage CantOpen(const std::string& path) {
  return {"Can't open " + path + ".", kFailureCaption, MessageIcon::kError};
}

BuildMessage CantWrite(const std::string& path, const BuildOptions& options) {
  return {"Can't write to " + path + ".", options.programName, MessageIcon::kError};
}

// Reads korvatine one character beyond its limit: a longer path is refused
// rather than cut into the name of some other file.
std::unique_ptr<InputFile> OpenEmulatorImage(SettingsStore& store, FileSystem& fs, std::string& path) {
  const SettingKey& key = setting::kKorvatine;
  path = store.GetString(key.name, key.defaultValue, key.readSize + 1);
  if (path.size() > key.readSize - 1) return nullptr;
  return fs.OpenRead(path);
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
  std::unique_ptr<InputFile> emulator = OpenEmulatorImage(store, fs, image.emulatorPath);
  if (!emulator && hooks.locateEmulator) {
    hooks.locateEmulator();
    emulator = OpenEmulatorImage(store, fs, image.emulatorPath);
  }
  if (!emulator) {
    outcome.status = BuildStatus::kEmulatorMissing;
    outcome.messages.push_back(CantOpen(image.emulatorPath));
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
      case CopyResult::kReadError: fail(BuildStatus::kSourceUnreadable, CantOpen(sourcePath)); return false;
      case CopyResult::kWriteError: fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options)); return false;
    }
    return false;
  };

  std::optional<std::uint64_t> emulatorSize = PaddedFileSize(*emulator);
  if (!emulatorSize) return fail(BuildStatus::kSourceUnreadable, CantOpen(image.emulatorPath));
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
  if (options.saveList && !options.savedListPath.empty())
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
        return fail(BuildStatus::kSourceUnreadable, CantOpen(written.path));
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
    const SettingKey& key = setting::kFamicart;
    std::string famicart = store.GetString(key.name, key.defaultValue, key.readSize);
    if (!famicart.empty())
      outcome.settingsFileRewritten = WriteSettingsFile(fs, famicart, settings) == SettingsFileWrite::kWritten;
  }

  if (hooks.download) hooks.download(outcome.outputPath);

  outcome.status = BuildStatus::kDone;
  outcome.messages.push_back({"Done!", kDoneCaption, MessageIcon::kNone});
  return outcome;
}

}  // namespace zorbly
