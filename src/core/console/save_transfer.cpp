#include "core/console/save_transfer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "core/console/link_problem.h"
#include "core/console/transfer_progress.h"
#include "core/io/whole_file.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;

constexpr std::uint32_t kSramBank = 0x10000;
constexpr std::uint32_t kCartFlashArea = 0x0DF00000;
constexpr std::uint32_t kCartFlashAreaBytes = 0x100000;
constexpr std::uint32_t kFlashSector = 0x1000;
constexpr std::uint32_t kCartFlashSector = 0x2000;
// A read between two progress reports and chances to cancel.
constexpr std::uint32_t kSavePieceBytes = 0x4000;

// The loader moves an EEPROM block as a little-endian 64-bit value; emulator
// files keep the bit stream, whose first bit is the top bit of byte 0.
void SwapEepromBlocks(std::span<std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) std::reverse(bytes.begin() + at, bytes.begin() + at + 8);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}


// A backup file as read for restore or verify; nullopt with `message`
// set when it can't be read.
std::optional<WholeFile> ReadBackupFile(FileSystem& fs, const std::string& path, std::uint64_t limit,
                                        std::string& message) {
  FileError why = FileError::kNone;
  std::optional<WholeFile> file = ReadWholeFile(fs, path, limit, why);
  if (!file) message = WithReason("Could not read " + path, why);
  return file;
}

std::string SizeList(const std::vector<std::uint32_t>& sizes) {
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i != 0) text += i + 1 == sizes.size() ? " or " : ", ";
    text += std::to_string(sizes[i]);
  }
  return text + " bytes";
}

// Offset of the first byte where the two differ, if they do.
std::optional<std::size_t> FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (x == a.end() && y == b.end()) return std::nullopt;
  return static_cast<std::size_t>(x - a.begin());
}

}  // namespace

std::vector<std::uint32_t> SaveFileSizes(const SaveMemory& memory) {
  switch (memory.type) {
    case protocol::kSaveSram32K: return {0x8000};
    case protocol::kSaveSramBanked:
      return memory.mapperPresent ? std::vector<std::uint32_t>{kSramBank, 2 * kSramBank}
                                  : std::vector<std::uint32_t>{kSramBank};
    case protocol::kSaveFlash64K: return {0x10000};
    case protocol::kSaveEeprom512: return {512};
    case protocol::kSaveEeprom8K: return {0x2000};
    case protocol::kSaveFlash128K: return {0x20000};
    case protocol::kSaveCartFlash: return {kCartFlashAreaBytes};
    default: return {};
  }
}

CableStatus ReadSave(LoaderCalls& calls, const SaveMemory& memory, std::vector<std::uint8_t>& out,
                     std::uint32_t bytes, SaveReadWatch* watch) {
  const std::vector<std::uint32_t> sizes = SaveFileSizes(memory);
  out.clear();
  if (sizes.empty()) return CableStatus::kOk;
  if (memory.type == protocol::kSaveEeprom512 || memory.type == protocol::kSaveEeprom8K) {
    out.resize(sizes[0]);
    CableStatus s = calls.EepromRead(out);
    SwapEepromBlocks(out);
    return s;
  }
  const bool banked = memory.type == protocol::kSaveSramBanked;
  const std::uint32_t total = banked && memory.mapperPresent ? 2 * kSramBank : sizes[0];
  std::optional<TransferProgress> progress;
  if (watch) progress.emplace(watch->status, total);
  std::uint32_t done = 0;
  // Piece by piece, so that a long read shows how far it got.
  auto read = [&](std::span<std::uint8_t> into, auto readPiece) {
    for (std::uint32_t at = 0; at < into.size(); at += kSavePieceBytes) {
      if (progress && progress->CancelRequested()) {
        watch->cancelled = true;
        return CableStatus::kFailed;
      }
      const std::uint32_t piece = std::min<std::uint32_t>(kSavePieceBytes, static_cast<std::uint32_t>(into.size()) - at);
      if (CableStatus s = readPiece(at, into.subspan(at, piece)); s != CableStatus::kOk) return s;
      done += piece;
      if (progress) progress->Advance(done);
    }
    return CableStatus::kOk;
  };
  auto saveRead = [&](std::uint32_t base) {
    return [&calls, base](std::uint32_t at, std::span<std::uint8_t> piece) { return calls.SaveRead(base + at, piece); };
  };
  switch (memory.type) {
    case protocol::kSaveCartFlash: {
      // The area is left reading its status after detection: back to the array first.
      const std::array<std::uint8_t, 4> readArray = {0xFF, 0x00, 0xFF, 0x00};
      out.resize(sizes[0]);
      if (CableStatus s = calls.WriteMemory(kCartFlashArea, readArray); s != CableStatus::kOk) return s;
      return read(out, [&](std::uint32_t at, std::span<std::uint8_t> piece) {
        return calls.ReadMemory(kCartFlashArea + at, piece);
      });
    }
    case protocol::kSaveSramBanked: {
      out.resize(kSramBank);
      if (CableStatus s = read(out, saveRead(0)); s != CableStatus::kOk || !memory.mapperPresent) return s;
      // A second bank shows only where the mapper switches one in; a part
      // without it shows bank 0 again.
      std::vector<std::uint8_t> second(kSramBank);
      if (CableStatus s = read(second, saveRead(kSramBank)); s != CableStatus::kOk) return s;
      if (second != out || bytes == 2 * kSramBank) out.insert(out.end(), second.begin(), second.end());
      return CableStatus::kOk;
    }
    default:
      out.resize(sizes[0]);
      return read(out, saveRead(0));
  }
}

CableStatus WriteSave(LoaderCalls& calls, const SaveMemory& memory, std::span<const std::uint8_t> data) {
  const std::vector<std::uint32_t> sizes = SaveFileSizes(memory);
  if (std::find(sizes.begin(), sizes.end(), data.size()) == sizes.end()) return CableStatus::kFailed;
  switch (memory.type) {
    case protocol::kSaveEeprom512:
    case protocol::kSaveEeprom8K: {
      std::vector<std::uint8_t> blocks(data.begin(), data.end());
      SwapEepromBlocks(blocks);
      return calls.EepromWrite(0, blocks);
    }
    case protocol::kSaveFlash64K:
    case protocol::kSaveFlash128K: return calls.SaveFlashWrite(0, data, kFlashSector);
    case protocol::kSaveCartFlash: return calls.SaveFlashWrite(0, data, kCartFlashSector);
    default: return calls.SaveWrite(0, data);
  }
}

std::string FreshPathBeside(FileSystem& fs, const std::string& path, const std::string& tag) {
  const std::size_t slash = path.find_last_of(std::string("/") + fs.PathSeparator());
  const std::size_t dot = path.find_last_of('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                                  : path;
  for (int n = 1;; ++n) {
    std::string candidate = stem + "-" + tag + (n == 1 ? "" : "-" + std::to_string(n)) + ".sav";
    if (!fs.Exists(candidate)) return candidate;
  }
}

std::vector<std::uint32_t> AllSaveFileSizes() {
  std::vector<std::uint32_t> all;
  for (std::uint32_t type = 0; type < 8; ++type) {
    for (std::uint32_t size : SaveFileSizes({type, true})) all.push_back(size);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::optional<std::string> CheckBackupFile(FileSystem& fs, const std::string& path) {
  const std::vector<std::uint32_t> sizes = AllSaveFileSizes();
  std::string message;
  std::optional<WholeFile> file = ReadBackupFile(fs, path, sizes.back(), message);
  if (!file) return message + ".";
  if (file->overLimit || std::find(sizes.begin(), sizes.end(), file->size) == sizes.end()) {
    return path + " holds " + std::to_string(file->size) + " bytes, which is no backup memory's size (" +
           SizeList(sizes) + ").";
  }
  return std::nullopt;
}

SaveOutcome BackupSaveToFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory, const std::string& path,
                             cable::DownloadStatus* status) {
  SaveOutcome outcome;
  if (SaveFileSizes(memory).empty()) {
    outcome.message = "No backup memory was found on the cartridge; nothing was saved.";
    return outcome;
  }
  std::vector<std::uint8_t> data;
  std::optional<SaveReadWatch> watch;
  if (status) watch.emplace(SaveReadWatch{*status});
  if (CableStatus s = ReadSave(calls, memory, data, 0, watch ? &*watch : nullptr); s != CableStatus::kOk) {
    if (watch && watch->cancelled) {
      outcome.cancelled = true;
      outcome.message = "Cancelled; " + path + " was not written.";
      return outcome;
    }
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s) + " Nothing was saved.";
    return outcome;
  }
  if (const FileError why = WriteWholeFile(fs, path, data); why != FileError::kNone) {
    outcome.message = WithReason("Could not write " + path, why) + ". The save is still on the console only.";
    return outcome;
  }
  outcome.ok = true;
  outcome.message = "Saved " + std::to_string(data.size()) + " bytes of " + SaveTypeName(memory.type) + " to " + path + ".";
  return outcome;
}

SaveOutcome VerifySaveAgainstFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory,
                                  const std::string& path) {
  SaveOutcome outcome;
  const std::vector<std::uint32_t> sizes = SaveFileSizes(memory);
  if (sizes.empty()) {
    outcome.message = "No backup memory was found on the cartridge.";
    return outcome;
  }
  std::optional<WholeFile> file = ReadBackupFile(fs, path, sizes.back(), outcome.message);
  if (!file) {
    outcome.message += ".";
    return outcome;
  }
  if (file->overLimit) {
    outcome.message = "The console's " + std::string(SaveTypeName(memory.type)) + " differs from " + path +
                      " (the console holds at most " + std::to_string(sizes.back()) + " bytes, the file " +
                      std::to_string(file->size) + ").";
    return outcome;
  }
  std::vector<std::uint8_t> held;
  if (CableStatus s = ReadSave(calls, memory, held); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s);
    return outcome;
  }
  if (std::optional<std::size_t> at = FirstDifference(held, file->bytes)) {
    outcome.message = "The console's " + std::string(SaveTypeName(memory.type)) + " differs from " + path;
    outcome.message += held.size() != file->size
                           ? " (the console holds " + std::to_string(held.size()) + " bytes, the file " +
                                 std::to_string(file->size) + ")."
                           : ", first at offset " + Hex(static_cast<std::uint32_t>(*at)) + ".";
    return outcome;
  }
  outcome.ok = true;
  outcome.message = "The console's " + std::string(SaveTypeName(memory.type)) + " matches " + path + ".";
  return outcome;
}

SaveOutcome RestoreSaveFromFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory,
                                const std::string& path) {
  SaveOutcome outcome;
  const std::vector<std::uint32_t> sizes = SaveFileSizes(memory);
  if (sizes.empty()) {
    outcome.message = "No backup memory was found on the cartridge; nothing was written.";
    return outcome;
  }
  std::optional<WholeFile> whole = ReadBackupFile(fs, path, sizes.back(), outcome.message);
  if (!whole) {
    outcome.message += "; nothing was written.";
    return outcome;
  }
  if (whole->overLimit || std::find(sizes.begin(), sizes.end(), whole->size) == sizes.end()) {
    outcome.message = path + " holds " + std::to_string(whole->size) + " bytes and does not fit the console's " +
                      SaveTypeName(memory.type) + ": a backup of it takes " + SizeList(sizes) +
                      ". Nothing was written.";
    return outcome;
  }
  const std::vector<std::uint8_t>* file = &whole->bytes;

  // What the console holds now goes to a new file first, so nothing is lost
  // if the file was the wrong one.
  std::vector<std::uint8_t> held;
  if (CableStatus s = ReadSave(calls, memory, held); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s) + " Nothing was written.";
    return outcome;
  }
  const std::string keep = FreshPathBeside(fs, path, "console");
  if (const FileError why = WriteWholeFile(fs, keep, held); why != FileError::kNone) {
    outcome.message = WithReason("Could not keep the console's save in " + keep, why) + "; nothing was written.";
    return outcome;
  }
  outcome.backupPath = keep;

  if (CableStatus s = WriteSave(calls, memory, *file); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s) + " The save may be partly written; what it held before is in " + keep + ".";
    return outcome;
  }
  std::vector<std::uint8_t> after;
  if (CableStatus s = ReadSave(calls, memory, after, static_cast<std::uint32_t>(file->size())); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s) + " The save was written but not checked; what it held before is in " + keep + ".";
    return outcome;
  }
  // A 64 KB file on a two-bank SRAM restores bank 0 only.
  std::span<const std::uint8_t> written(after.data(), std::min(after.size(), file->size()));
  if (std::optional<std::size_t> at = FirstDifference(written, *file)) {
    outcome.message = "The save did not take: reading it back differs from " + path + " at offset " +
                      Hex(static_cast<std::uint32_t>(*at)) + ". What it held before is in " + keep + ".";
    return outcome;
  }
  outcome.ok = true;
  outcome.message = "Restored " + std::to_string(file->size()) + " bytes of " + SaveTypeName(memory.type) + " from " +
                    path + " and read them back. What the console held before is in " + keep + ".";
  return outcome;
}

}  // namespace zorbly::console
