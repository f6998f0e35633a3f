#include "core/console/save_tools.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <cstdio>
#include <vector>

#include "core/console/checked_read.h"
#include "core/io/whole_file.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;
using Bytes = std::vector<std::uint8_t>;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string LinkReason(CableStatus status) {
  return "the cable stopped answering (" + std::string(cable::CableStatusName(status)) + ")";
}

// Why a read of the save did not give it whole.
std::string ReadProblem(const SaveTransfer& read) {
  if (read.status != CableStatus::kOk) return LinkReason(read.status);
  return "the save read differently every time at offset " + Hex(read.badOffset) + " (" +
         std::to_string(kCheckedReadAttempts) + " tries)";
}

ToolReport Failed(std::string text, ConsoleState console, CableStatus link = CableStatus::kOk) {
  return MakeReport(ToolOutcome::kFailed, std::move(text), console, link);
}

ToolReport Cancelled(std::string text, ConsoleState console) {
  return MakeReport(ToolOutcome::kCancelled, std::move(text), console);
}

// "is a directory" after "can't write X: ".
std::string Reason(FileError why) { return std::string(FileErrorText(why)); }

// The copy is trusted only once the disk gives back the same bytes.
FileError KeepCopy(FileSystem& fs, const std::string& path, const Bytes& data) {
  if (const FileError why = WriteWholeFile(fs, path, data); why != FileError::kNone) return why;
  FileError why = FileError::kNone;
  std::optional<WholeFile> back = ReadWholeFile(fs, path, data.size(), why);
  if (!back) return why == FileError::kNone ? FileError::kInputOutput : why;
  return back->bytes == data ? FileError::kNone : FileError::kInputOutput;
}

std::optional<std::size_t> FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (x == a.end() && y == b.end()) return std::nullopt;
  return static_cast<std::size_t>(x - a.begin());
}

std::string NoMemory(const std::string& what, const std::string& left) {
  return "can't " + what + ": no backup memory was found on the cartridge; " + left;
}

// The file a restore or verify works from, held to the memory's size.
// nullopt with `problem` set (its first clause) when it can't be used.
std::optional<Bytes> SaveFile(SaveToolContext& context, const std::string& path, std::string& problem) {
  const std::uint32_t bytes = SaveBytes(context.memory);
  FileError why = FileError::kNone;
  std::optional<WholeFile> file = ReadWholeFile(context.fs, path, bytes, why);
  if (!file) {
    problem = "can't read " + path + ": " + Reason(why);
    return std::nullopt;
  }
  if (file->overLimit || file->size != bytes) {
    problem = path + " holds " + std::to_string(file->size) + " bytes, too " + (file->size < bytes ? "small" : "large") +
              " for the console's " + SaveMemoryName(context.memory) + ", which holds " + std::to_string(bytes);
    return std::nullopt;
  }
  return std::move(file->bytes);
}

// After a cancel while writing: what the kept copy holds goes back over
// the part written, and the whole save is read back.
ToolReport PutBack(SaveToolContext& context, ToolProgress& progress, const Bytes& held, std::uint32_t written,
                   const std::string& keep, const char* done) {
  const std::string copy = "; a copy of it is in " + keep;
  if (written == 0) return Cancelled("cancelled; nothing was " + std::string(done) + copy, ConsoleState::kUnchanged);
  const std::uint32_t bytes = static_cast<std::uint32_t>(held.size());
  const std::string partly = "cancelled after " + std::to_string(written) + " of " + std::to_string(bytes) +
                             " bytes were " + done;
  // What the write erased reaches to the end of the span it stopped in.
  const std::uint32_t span = SaveEraseSpan(context.memory);
  const std::uint32_t again = std::min(bytes, (written + span - 1) / span * span);
  progress.Replan(again + bytes);
  progress.Begin(ToolPhase::kWrite, "Putting the save back as it was...", false);
  const SaveTransfer back = WriteSave(context.calls, context.memory, held, &progress, again);
  if (back.status != CableStatus::kOk) {
    return MakeReport(ToolOutcome::kCancelled,
                  partly + "; putting back what the save held failed: " + LinkReason(back.status) +
                      "; what it held is in " + keep,
                  ConsoleState::kUncertain, back.status);
  }
  progress.Begin(ToolPhase::kCompare, "Checking the save...", false);
  Bytes after;
  const SaveTransfer check = ReadSave(context.calls, context.memory, after, &progress);
  if (!check.ok()) {
    return MakeReport(ToolOutcome::kCancelled,
                  partly + "; what the save held was written back, but it could not be read back: " +
                      ReadProblem(check) + "; what it held is in " + keep,
                  ConsoleState::kUncertain, check.status);
  }
  if (std::optional<std::size_t> at = FirstDifference(after, held)) {
    return Cancelled(partly + "; what the save held was written back, but reading it back differs at offset " +
                         Hex(static_cast<std::uint32_t>(*at)) + "; what it held is in " + keep,
                     ConsoleState::kUncertain);
  }
  return Cancelled("cancelled; the save was put back as it was and read back" + copy, ConsoleState::kPutBack);
}

// The save as it is now, kept in a fresh file beside `beside` before
// anything is written. nullopt with the report when it can't be.
std::optional<ToolReport> KeepSave(SaveToolContext& context, ToolProgress& progress, const std::string& beside,
                                   const char* tag, const char* nothing, Bytes& held, std::string& keep) {
  progress.Begin(ToolPhase::kRead, "Keeping a copy of the save...", true);
  const SaveTransfer read = ReadSave(context.calls, context.memory, held, &progress);
  if (read.cancelled) return Cancelled("cancelled; " + std::string(nothing), ConsoleState::kUnchanged);
  if (!read.ok()) {
    return Failed("can't keep a copy of the save: " + ReadProblem(read) + "; " + nothing, ConsoleState::kUnchanged,
                  read.status);
  }
  keep = FreshPathBeside(context.fs, beside, tag);
  if (const FileError why = KeepCopy(context.fs, keep, held); why != FileError::kNone) {
    return Failed("can't keep the console's save in " + keep + ": " + Reason(why) + "; " + nothing,
                  ConsoleState::kUnchanged);
  }
  return std::nullopt;
}

}  // namespace

ToolReport BackupSave(SaveToolContext& context, const std::string& path) {
  const std::uint32_t bytes = SaveBytes(context.memory);
  const std::string notWritten = path + " was not written";
  if (bytes == 0) return Failed(NoMemory("back up the save", notWritten), ConsoleState::kUnchanged);
  Bytes data;
  SaveTransfer read;
  {
    ToolProgress progress(context.status, bytes);
    progress.Begin(ToolPhase::kRead, "Reading the save...", true);
    read = ReadSave(context.calls, context.memory, data, &progress);
  }
  if (read.cancelled) return Cancelled("cancelled; " + notWritten, ConsoleState::kUnchanged);
  if (!read.ok()) {
    return Failed("can't back up the save: " + ReadProblem(read) + "; " + notWritten, ConsoleState::kUnchanged,
                  read.status);
  }
  if (const FileError why = WriteWholeFile(context.fs, path, data); why != FileError::kNone) {
    return Failed("can't write " + path + ": " + Reason(why) + "; the save is only on " + context.console,
                  ConsoleState::kUnchanged);
  }
  ToolReport report = MakeReport(ToolOutcome::kDone,
                             "saved " + std::to_string(bytes) + " bytes of " + SaveMemoryName(context.memory) +
                                 " to " + path,
                             ConsoleState::kUnchanged);
  report.filesWritten.push_back(path);
  return report;
}

ToolReport VerifySave(SaveToolContext& context, const std::string& path) {
  const std::uint32_t bytes = SaveBytes(context.memory);
  if (bytes == 0) return Failed(NoMemory("compare the save", "nothing was compared"), ConsoleState::kUnchanged);
  std::string problem;
  std::optional<Bytes> file = SaveFile(context, path, problem);
  if (!file) return Failed(problem + "; nothing was compared", ConsoleState::kUnchanged);
  Bytes held;
  SaveTransfer read;
  {
    ToolProgress progress(context.status, bytes);
    progress.Begin(ToolPhase::kCompare, "Comparing the save with " + path + "...", true);
    read = ReadSave(context.calls, context.memory, held, &progress);
  }
  if (read.cancelled) return Cancelled("cancelled; the save was not compared whole", ConsoleState::kUnchanged);
  if (!read.ok()) {
    return Failed("can't compare the save with " + path + ": " + ReadProblem(read), ConsoleState::kUnchanged,
                  read.status);
  }
  const std::string name = "the console's " + SaveMemoryName(context.memory);
  if (std::optional<std::size_t> at = FirstDifference(held, *file)) {
    const auto differing = std::inner_product(held.begin(), held.end(), file->begin(), std::size_t{0}, std::plus<>(),
                                              [](std::uint8_t a, std::uint8_t b) { return a != b ? 1 : 0; });
    return Failed(name + " differs from " + path + ", first at offset " + Hex(static_cast<std::uint32_t>(*at)) + " (" +
                      std::to_string(differing) + " of " + std::to_string(bytes) + " bytes differ)",
                  ConsoleState::kUnchanged);
  }
  return MakeReport(ToolOutcome::kDone, name + " matches " + path + " (" + std::to_string(bytes) + " bytes)",
                ConsoleState::kUnchanged);
}

ToolReport RestoreSave(SaveToolContext& context, const std::string& path) {
  const std::uint32_t bytes = SaveBytes(context.memory);
  const char* const nothing = "nothing was written";
  if (bytes == 0) return Failed(NoMemory("restore the save", nothing), ConsoleState::kUnchanged);
  std::string problem;
  std::optional<Bytes> file = SaveFile(context, path, problem);
  if (!file) return Failed("can't restore the save: " + problem + "; " + nothing, ConsoleState::kUnchanged);

  ToolProgress progress(context.status, 3 * std::uint64_t{bytes});
  Bytes held;
  std::string keep;
  if (std::optional<ToolReport> stop = KeepSave(context, progress, path, "console", nothing, held, keep)) return *stop;
  ToolReport report = [&] {
    const std::string before = "what the save held before is in " + keep;
    progress.Begin(ToolPhase::kWrite, "Writing the save...", true);
    const SaveTransfer write = WriteSave(context.calls, context.memory, *file, &progress);
    if (write.cancelled) return PutBack(context, progress, held, write.bytes, keep, "written");
    if (write.status != CableStatus::kOk) {
      return Failed("can't restore the save: " + LinkReason(write.status) + " after " + std::to_string(write.bytes) +
                        " of " + std::to_string(bytes) + " bytes were written; the save may be partly written; " +
                        before,
                    ConsoleState::kUncertain, write.status);
    }
    progress.Begin(ToolPhase::kCompare, "Reading the save back...", true);
    Bytes after;
    const SaveTransfer check = ReadSave(context.calls, context.memory, after, &progress);
    if (check.cancelled) {
      return Cancelled("cancelled while reading the save back: " + path + " was written whole but not checked; " + before,
                       ConsoleState::kUncertain);
    }
    if (!check.ok()) {
      return Failed("can't read the save back: " + ReadProblem(check) + "; " + path +
                        " was written whole but not checked; " + before,
                    ConsoleState::kUncertain, check.status);
    }
    if (std::optional<std::size_t> at = FirstDifference(after, *file)) {
      return Failed("the save did not take: reading it back differs from " + path + " at offset " +
                        Hex(static_cast<std::uint32_t>(*at)) + "; " + before,
                    ConsoleState::kUncertain);
    }
    return MakeReport(ToolOutcome::kDone,
                  "restored " + std::to_string(bytes) + " bytes of " + SaveMemoryName(context.memory) + " from " + path +
                      " and read them back; " + before,
                  ConsoleState::kChanged);
  }();
  report.filesWritten.insert(report.filesWritten.begin(), keep);
  return report;
}

ToolReport EraseSave(SaveToolContext& context, const SaveEraseOptions& options) {
  const std::uint32_t bytes = SaveBytes(context.memory);
  const char* const nothing = "nothing was erased";
  if (bytes == 0) return Failed(NoMemory("erase the save", nothing), ConsoleState::kUnchanged);

  ToolProgress progress(context.status, (options.keepCopy ? 3 : 2) * std::uint64_t{bytes});
  Bytes held;
  std::string keep;
  if (options.keepCopy) {
    if (std::optional<ToolReport> stop =
            KeepSave(context, progress, options.keepBeside, "before-erase", nothing, held, keep)) {
      return *stop;
    }
  }
  const std::string kept = keep.empty() ? "no copy of it was kept" : "what it held is in " + keep;
  ToolReport report = [&] {
    progress.Begin(ToolPhase::kErase, "Erasing the save...", true);
    const Bytes erased(bytes, 0xFF);
    const SaveTransfer erase = WriteSave(context.calls, context.memory, erased, &progress);
    if (erase.cancelled) {
      if (!keep.empty()) return PutBack(context, progress, held, erase.bytes, keep, "erased");
      return Cancelled("cancelled after " + std::to_string(erase.bytes) + " of " + std::to_string(bytes) +
                           " bytes were erased; the rest of the save is as it was; " + kept,
                       erase.bytes == 0 ? ConsoleState::kUnchanged : ConsoleState::kUncertain);
    }
    if (erase.status != CableStatus::kOk) {
      return Failed("can't erase the save: " + LinkReason(erase.status) + " after " + std::to_string(erase.bytes) +
                        " of " + std::to_string(bytes) + " bytes were erased; the save may be partly erased; " + kept,
                    ConsoleState::kUncertain, erase.status);
    }
    progress.Begin(ToolPhase::kCompare, "Checking the erase...", true);
    Bytes after;
    const SaveTransfer check = ReadSave(context.calls, context.memory, after, &progress);
    if (check.cancelled) {
      return Cancelled("cancelled while checking the erase: the save was erased but not read back; " + kept,
                       ConsoleState::kUncertain);
    }
    if (!check.ok()) {
      return Failed("can't check the erase: " + ReadProblem(check) + "; the save was erased but not read back; " + kept,
                    ConsoleState::kUncertain, check.status);
    }
    const auto left = std::find_if(after.begin(), after.end(), [](std::uint8_t b) { return b != 0xFF; });
    if (left != after.end()) {
      return Failed("the erase did not take: reading the save back finds data at offset " +
                        Hex(static_cast<std::uint32_t>(left - after.begin())) + "; " + kept,
                    ConsoleState::kUncertain);
    }
    return MakeReport(ToolOutcome::kDone,
                  "erased the console's " + SaveMemoryName(context.memory) + " (" + std::to_string(bytes) +
                      " bytes now read 0xFF); " + kept,
                  ConsoleState::kChanged);
  }();
  if (!keep.empty()) report.filesWritten.insert(report.filesWritten.begin(), keep);
  return report;
}

}  // namespace zorbly::console
