#include "core/console/save_transfer.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/cable/reply_realign.h"
#include "core/console/checked_read.h"
#include "core/console/download_status_tools.h"
#include "core/console/link_problem.h"
#include "core/io/whole_file.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;

constexpr std::uint32_t kSramBank = 0x10000;
constexpr std::uint32_t kCartFlashArea = 0x0DF00000;
constexpr std::uint32_t kCartFlashAreaBytes = 0x100000;
// Where the loader's checked read finds the backup memory (banks included)
// and an EEPROM (whole 8-byte blocks).
constexpr std::uint32_t kBackupWindow = 0x0E000000;
constexpr std::uint32_t kEepromWindow = 0x0D000000;
// Pieces between two progress reports and chances to cancel: well under a
// second each on the real link, and short enough for one CRC call.
constexpr std::uint32_t kSavePieceBytes = 0x4000;
constexpr std::uint32_t kCartFlashPieceBytes = 0x8000;
// Writes: a flash sector, a sector of the cartridge-flash area, a handful
// of EEPROM blocks (each takes milliseconds to write).
constexpr std::uint32_t kFlashSector = 0x1000;
constexpr std::uint32_t kCartFlashSector = 0x2000;
// The cartridge-flash area takes one erase block a call: the loader starts
// the block's erase while the call's data comes in.
constexpr std::uint32_t kCartFlashBlock = 0x10000;
constexpr std::uint32_t kEepromPieceBytes = 0x80;

bool IsEeprom(std::uint32_t type) { return type == protocol::kSaveEeprom512 || type == protocol::kSaveEeprom8K; }

// The loader moves an EEPROM block as a little-endian 64-bit value; emulator
// files keep the bit stream, whose first bit is the top bit of byte 0.
void SwapEepromBlocks(std::span<std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) std::reverse(bytes.begin() + at, bytes.begin() + at + 8);
}

}  // namespace

std::string SaveMemoryName(const SaveMemory& memory) {
  if (memory.type != protocol::kSaveSramBanked) return SaveTypeName(memory.type);
  return memory.mapperPresent ? "banked SRAM (2 banks of 64 KB)" : "banked SRAM (1 bank of 64 KB)";
}

std::uint32_t SaveBytes(const SaveMemory& memory) {
  switch (memory.type) {
    case protocol::kSaveSram32K: return 0x8000;
    // Without a mapper only bank 0 can be reached; with one, a part of 64 KB
    // shows bank 0 again as bank 1, and it is kept twice rather than guessed.
    case protocol::kSaveSramBanked: return memory.mapperPresent ? 2 * kSramBank : kSramBank;
    case protocol::kSaveFlash64K: return 0x10000;
    case protocol::kSaveEeprom512: return 512;
    case protocol::kSaveEeprom8K: return 0x2000;
    case protocol::kSaveFlash128K: return 0x20000;
    case protocol::kSaveCartFlash: return kCartFlashAreaBytes;
    default: return 0;
  }
}

std::vector<std::uint32_t> AllSaveFileSizes() {
  std::vector<std::uint32_t> all;
  for (std::uint32_t type = 1; type <= protocol::kSaveCartFlash; ++type) {
    for (bool mapper : {false, true}) all.push_back(SaveBytes({type, mapper}));
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

SaveTransfer ReadSave(LoaderCalls& calls, const SaveMemory& memory, std::vector<std::uint8_t>& out,
                      ToolProgress* progress) {
  SaveTransfer transfer;
  const std::uint32_t total = SaveBytes(memory);
  out.assign(total, 0);
  auto readPieces = [&](const CheckedSource& source, std::uint32_t piece) {
    for (std::uint32_t at = 0; at < total; at += piece) {
      if (progress && progress->CancelRequested()) {
        transfer.cancelled = true;
        return;
      }
      const std::uint32_t bytes = std::min(piece, total - at);
      const CheckedReadOutcome read = ReadChecked(calls, source, at, std::span(out).subspan(at, bytes), bytes);
      if (!read.ok()) {
        transfer.status = read.link;
        transfer.agreed = read.agreed || read.link != CableStatus::kOk;  // a link failure is reported as such
        transfer.badOffset = read.badAt;
        return;
      }
      transfer.bytes += bytes;
      if (progress) progress->Advance(bytes);
    }
  };
  if (total == 0) return transfer;
  if (IsEeprom(memory.type)) {
    // The loader reads an EEPROM from its first block only: one piece.
    readPieces(LoaderCheckedSource(calls, kEepromWindow), total);
    SwapEepromBlocks(out);
  } else if (memory.type == protocol::kSaveCartFlash) {
    // The area is left reading its status after detection: back to the array first.
    const std::array<std::uint8_t, 4> readArray = {0xFF, 0x00, 0xFF, 0x00};
    transfer.status = calls.WriteMemory(kCartFlashArea, readArray);
    if (transfer.status == CableStatus::kOk) readPieces(MemorySource(calls, kCartFlashArea), kCartFlashPieceBytes);
  } else {
    readPieces(LoaderCheckedSource(calls, kBackupWindow), kSavePieceBytes);
  }
  return transfer;
}

SaveTransfer WriteSave(LoaderCalls& calls, const SaveMemory& memory, std::span<const std::uint8_t> data,
                       ToolProgress* progress, std::uint32_t length) {
  SaveTransfer transfer;
  const std::uint32_t total = SaveBytes(memory);
  if (total == 0 || data.size() != total) {
    transfer.status = CableStatus::kFailed;
    return transfer;
  }
  std::vector<std::uint8_t> blocks;
  std::uint32_t piece = kSavePieceBytes;
  std::function<CableStatus(std::uint32_t, std::span<const std::uint8_t>)> write =
      [&calls](std::uint32_t at, std::span<const std::uint8_t> bytes) { return calls.SaveWrite(at, bytes); };
  if (IsEeprom(memory.type)) {
    blocks.assign(data.begin(), data.end());
    SwapEepromBlocks(blocks);
    data = blocks;
    piece = kEepromPieceBytes;
    write = [&calls](std::uint32_t at, std::span<const std::uint8_t> bytes) { return calls.EepromWrite(at, bytes); };
  } else if (memory.type == protocol::kSaveFlash64K || memory.type == protocol::kSaveFlash128K) {
    piece = kFlashSector;
    write = [&calls](std::uint32_t at, std::span<const std::uint8_t> bytes) {
      return calls.SaveFlashWrite(at, bytes, kFlashSector);
    };
  } else if (memory.type == protocol::kSaveCartFlash) {
    piece = kCartFlashBlock;
    write = [&calls](std::uint32_t at, std::span<const std::uint8_t> bytes) {
      return calls.SaveFlashWrite(at, bytes, kCartFlashSector, kCartFlashBlock);
    };
  }
  const std::uint32_t end = length != 0 ? std::min(length, total) : total;
  for (std::uint32_t at = 0; at < end; at += piece) {
    if (progress && progress->CancelRequested()) {
      transfer.cancelled = true;
      return transfer;
    }
    const std::uint32_t bytes = std::min(piece, end - at);
    transfer.status = write(at, data.subspan(at, bytes));
    if (transfer.status != CableStatus::kOk) return transfer;
    transfer.bytes += bytes;
    if (progress) progress->Advance(bytes);
  }
  return transfer;
}

std::uint32_t SaveEraseSpan(const SaveMemory& memory) {
  return memory.type == protocol::kSaveCartFlash ? kCartFlashBlock : 1;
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

std::optional<std::string> CheckBackupFile(FileSystem& fs, const std::string& path) {
  const std::vector<std::uint32_t> sizes = AllSaveFileSizes();
  FileError why = FileError::kNone;
  std::optional<WholeFile> file = ReadWholeFile(fs, path, sizes.back(), why);
  if (!file) return "can't read " + path + ": " + std::string(FileErrorText(why));
  if (file->overLimit || std::find(sizes.begin(), sizes.end(), file->size) == sizes.end()) {
    std::string list;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i != 0) list += i + 1 == sizes.size() ? " or " : ", ";
      list += std::to_string(sizes[i]);
    }
    return path + " holds " + std::to_string(file->size) + " bytes, which is no backup memory's size (" + list +
           " bytes)";
  }
  return std::nullopt;
}

SaveOutcome BackupSaveToFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory, const std::string& path,
                             cable::DownloadStatus* status) {
  SaveOutcome outcome;
  if (SaveBytes(memory) == 0) {
    outcome.message = "No backup memory was found on the cartridge; nothing was saved.";
    return outcome;
  }
  std::vector<std::uint8_t> data;
  SaveTransfer read;
  if (status) {
    DownloadStatusTools tools(*status);
    ToolProgress progress(tools, SaveBytes(memory));
    progress.Begin(ToolPhase::kRead, "Reading the save...", true);
    read = ReadSave(calls, memory, data, &progress);
  } else {
    read = ReadSave(calls, memory, data);
  }
  if (read.cancelled) {
    outcome.cancelled = true;
    outcome.message = "Cancelled; " + path + " was not written.";
    return outcome;
  }
  if (read.status != CableStatus::kOk) {
    outcome.linkStatus = read.status;
    outcome.message = LinkProblem(read.status) + " Nothing was saved.";
    return outcome;
  }
  if (!read.agreed) {
    outcome.message = "The save read differently every time; nothing was saved.";
    return outcome;
  }
  if (const FileError why = WriteWholeFile(fs, path, data); why != FileError::kNone) {
    outcome.message = WithReason("Could not write " + path, why) + ". The save is still on the console only.";
    return outcome;
  }
  outcome.ok = true;
  outcome.message = "Saved " + std::to_string(data.size()) + " bytes of " + SaveMemoryName(memory) + " to " + path + ".";
  return outcome;
}

}  // namespace zorbly::console
