#include "core/build/image_builder.h"

#include <memory>

#include "core/build/copy_file_padded.h"
#include "core/build/padded_file_size.h"
#include "core/build/write_entry.h"
#include "core/settings/setting_keys.h"
#include "core/settings/setting_path.h"

namespace zorbly {

namespace {

BuildMessage CantOpen(const std::string& path, FileError reason) {
  return {"Can't open " + path + ".", kFailureCaption, MessageIcon::kError, reason};
}

BuildMessage ReadingFailed(const std::string& path, FileError reason) {
  return {"Reading " + path + " failed.", kFailureCaption, MessageIcon::kError, reason};
}

BuildMessage CantWrite(const std::string& path, const BuildOptions& options, FileError reason) {
  return {"Can't write to " + path + ".", options.programName, MessageIcon::kError, reason};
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

// A file the build reads or writes, and how the refusal names it: "the ROM
// a.nes, which the image is built from".
struct TakenFile {
  std::string path;
  std::string description;
};

// A file the build writes must not be one it reads (nor the image it is
// writing): writing it would destroy the input, whatever spelling or link
// leads there.
std::optional<BuildMessage> WritesOverAnInput(FileSystem& fs, const std::string& written,
                                              const std::vector<TakenFile>& taken, const BuildOptions& options) {
  for (const TakenFile& file : taken) {
    if (fs.SameFile(written, file.path)) {
      return BuildMessage{"Can't write to " + written + ".\nIt is " + file.description + ".", options.programName,
                          MessageIcon::kError};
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
            : CantOpen(image.emulatorPath, fs.LastError()));
    return outcome;
  }

  // Every file read, against every file written.
  std::vector<TakenFile> taken;
  auto source = [&](const std::string& what, const std::string& path) {
    taken.push_back({path, what + " " + path + ", which the image is built from"});
  };
  source("the emulator image", image.emulatorPath);
  if (options.useSplash && !options.splashPath.empty()) source("the splash", options.splashPath);
  for (const RomEntry& entry : entries) source("the ROM", RomEntryPath(entry, fs.PathSeparator()));
  for (const BuildInput& input : options.otherInputs)
    taken.push_back({input.path, input.what + " " + input.path + ", which the build reads"});
  std::optional<BuildMessage> clash = WritesOverAnInput(fs, outcome.outputPath, taken, options);
  const bool saveList = options.saveList && !options.savedListPath.empty();
  if (!clash && saveList) {
    taken.push_back({outcome.outputPath, "the image being built"});
    clash = WritesOverAnInput(fs, options.savedListPath, taken, options);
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
  if (!out) {
    const FileError why =
        outcome.outputPath.size() > kMaxOutputPathLength ? FileError::kNameTooLong : fs.LastError();
    return fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options, why));
  }
  auto cantWrite = [&] { return fail(BuildStatus::kOutputFailed, CantWrite(outcome.outputPath, options, out->Error())); };

  // The one block buffer of the build; every copy goes through it.
  auto block = std::make_unique<std::uint8_t[]>(kCopyBlockSize);
  std::span<std::uint8_t> blockSpan(block.get(), kCopyBlockSize);

  auto copy = [&](InputFile& source, std::uint64_t length, const std::string& sourcePath) {
    switch (CopyFilePadded(*out, source, blockSpan, length)) {
      case CopyResult::kCopied: return true;
      case CopyResult::kReadError:
        fail(BuildStatus::kSourceUnreadable, ReadingFailed(sourcePath, source.Error()));
        return false;
      case CopyResult::kWriteError: cantWrite(); return false;
    }
    return false;
  };

  std::optional<std::uint64_t> emulatorSize = PaddedFileSize(*emulator);
  if (!emulatorSize) return fail(BuildStatus::kSourceUnreadable, ReadingFailed(image.emulatorPath, emulator->Error()));
  if (!copy(*emulator, *emulatorSize, image.emulatorPath)) return outcome;
  emulator.reset();
  image.emulatorSize = *emulatorSize;
  std::uint64_t offset = *emulatorSize;

  if (options.useSplash && !options.splashPath.empty()) {
    std::unique_ptr<InputFile> splash;
    if (options.splashPath.size() <= kMaxSplashPathLength) splash = fs.OpenRead(options.splashPath);
    if (!splash && options.splashRequired) {
      const FileError why =
          options.splashPath.size() > kMaxSplashPathLength ? FileError::kNameTooLong : fs.LastError();
      return fail(BuildStatus::kSplashUnusable, {"Can't read the splash " + options.splashPath + ".",
                                                 options.programName, MessageIcon::kError, why});
    }
    if (splash) {
      std::optional<std::uint64_t> splashSize = PaddedFileSize(*splash);
      if (splashSize == kSplashSize) {
        if (!copy(*splash, kSplashSize, options.splashPath)) return outcome;
        image.splashIncluded = true;
        image.splashOffset = offset;
        offset += kSplashSize;
      } else if (options.splashRequired) {
        const std::optional<std::uint64_t> bytes = splash->Size();
        return fail(BuildStatus::kSplashUnusable,
                    {"Can't use " + options.splashPath + " as the splash: it holds " +
                         (bytes ? std::to_string(*bytes) + " bytes" : std::string("an unknown number of bytes")) +
                         ", and a splash is a 240x160 picture of exactly " + std::to_string(kSplashSize) + " bytes.",
                     options.programName, MessageIcon::kError});
      } else {
        outcome.messages.push_back(
            {"Skipping splash screen.\n(wrong format)", kFailureCaption, MessageIcon::kWarning});
      }
    }
  }

  std::unique_ptr<OutputFile> savedList;
  if (saveList) {
    savedList = fs.CreateReplacing(options.savedListPath);
    if (!savedList && options.savedListRequired)
      return fail(BuildStatus::kSavedListFailed, CantWrite(options.savedListPath, options, fs.LastError()));
  }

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
        image.skipped.push_back({position + 1, written.path, EntrySkip::kCantOpen, written.readError});
        break;
      case EntryWriteStatus::kSkippedPathTooLong:
        image.skipped.push_back({position + 1, written.path, EntrySkip::kPathTooLong});
        break;
      case EntryWriteStatus::kReadError:
        return fail(BuildStatus::kSourceUnreadable, ReadingFailed(written.path, written.readError));
      case EntryWriteStatus::kWriteError:
        return cantWrite();
    }
  }
  image.totalBytes = offset;

  // With the stricter rules the output is replaced last, once everything
  // else has worked.
  if (savedList && options.savedListRequired) {
    outcome.savedListWritten = savedList->Commit();
    if (!outcome.savedListWritten)
      return fail(BuildStatus::kSavedListFailed, CantWrite(options.savedListPath, options, savedList->Error()));
    savedList.reset();
  }
  if (hooks.beforeCommit && !hooks.beforeCommit(image)) {
    outcome.status = BuildStatus::kAbandoned;
    return outcome;
  }
  if (!out->Commit()) return cantWrite();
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
