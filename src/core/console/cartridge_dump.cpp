#include "core/console/cartridge_dump.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <memory>
#include <vector>

#include "core/common/crc32.h"
#include "core/console/hex_word.h"
#include "core/console/link_problem.h"
#include "core/console/transfer_progress.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;

constexpr std::uint32_t kCartStart = 0x08000000;
constexpr std::uint32_t kCartSpace = 0x02000000;
// One read and one CRC call per piece: the calls cost little beside the
// data, and a bad block costs one 32 KB read again.
constexpr std::uint32_t kPieceBytes = 0x20000;
constexpr int kReadAttempts = 4;




// Reads one block again, with the loader's CRC of it, until the two agree.
CableStatus ReadBlockAgain(LoaderCalls& calls, std::uint32_t address, std::span<std::uint8_t> block, bool& good) {
  good = false;
  for (int attempt = 1; attempt < kReadAttempts && !good; ++attempt) {
    std::vector<std::uint32_t> crcs;
    CableStatus s = calls.BlockCrcs(address, static_cast<std::uint32_t>(block.size()),
                                    static_cast<std::uint32_t>(block.size()), crcs);
    if (s == CableStatus::kOk) s = calls.ReadMemory(address, block);
    if (s != CableStatus::kOk) return s;
    good = crcs.size() == 1 && crcs[0] == Crc32(block);
  }
  return CableStatus::kOk;
}

}  // namespace

DumpOutcome DumpCartridge(LoaderCalls& calls, FileSystem& fs, const CartInfoAnswer& cart, const DumpOptions& options,
                          cable::DownloadStatus& status) {
  DumpOutcome outcome;
  // Where from and how much.
  std::uint32_t offset = 0;
  if (options.from) {
    const std::uint32_t from = *options.from;
    if (from >= kCartStart && from < kCartStart + kCartSpace) {
      offset = from - kCartStart;
    } else if (from < kCartSpace) {
      offset = from;
    } else {
      outcome.message = "--from " + HexWord(from) + " is not in cartridge space (0x08000000 to 0x09FFFFFF). Nothing was read.";
      return outcome;
    }
    if (offset % 4 != 0) {
      outcome.message = "--from must be a multiple of 4. Nothing was read.";
      return outcome;
    }
  }
  std::uint32_t size = 0;
  if (options.size) {
    size = *options.size;
    if (size == 0 || size > kCartSpace - offset) {
      outcome.message = "--size must be between 1 and " + std::to_string(kCartSpace - offset) + " bytes from " +
                        HexWord(kCartStart + offset) + ". Nothing was read.";
      return outcome;
    }
  } else if (cart.kind >= protocol::kCartIntelSingle && cart.capacity != 0) {
    if (offset >= cart.capacity) {
      outcome.message = HexWord(kCartStart + offset) + " lies past the cartridge's " + std::to_string(cart.capacity) +
                        " bytes; give --size to read there. Nothing was read.";
      return outcome;
    }
    size = cart.capacity - offset;
  } else {
    outcome.message = std::string(cart.kind == protocol::kCartRom ? "The size of a ROM cartridge can't be trusted"
                                                                  : "No cartridge was recognised in the slot") +
                      ": give --size BYTES (up to 33554432). Nothing was read.";
    return outcome;
  }
  outcome.address = kCartStart + offset;

  // The file before the cartridge: a refusal costs no time on the link.
  if (!options.force && fs.Exists(options.path)) {
    outcome.message = options.path + " already exists; give --force to replace it. Nothing was read.";
    return outcome;
  }
  std::unique_ptr<OutputFile> out = fs.CreateReplacing(options.path);
  if (!out) {
    outcome.message = "Could not write " + options.path + ". Nothing was read.";
    return outcome;
  }

  std::optional<TransferProgress> progress(std::in_place, status, size);
  std::vector<std::uint8_t> piece(kPieceBytes);
  std::uint32_t done = 0;
  while (done < size) {
    if (progress->CancelRequested()) {
      outcome.cancelled = true;
      outcome.message = "Cancelled; " + options.path + " was not written.";
      return outcome;
    }
    const std::uint32_t bytes = std::min(kPieceBytes, size - done);
    const std::uint32_t words = (bytes + 3) & ~3u;  // the link moves whole words
    const std::uint32_t address = outcome.address + done;
    std::span<std::uint8_t> data(piece.data(), words);
    std::vector<std::uint32_t> crcs;
    CableStatus s = calls.BlockCrcs(address, words, kDumpCheckBlock, crcs);
    if (s == CableStatus::kOk) s = calls.ReadMemory(address, data);
    for (std::size_t b = 0; s == CableStatus::kOk && b < crcs.size(); ++b) {
      const std::uint32_t at = static_cast<std::uint32_t>(b) * kDumpCheckBlock;
      std::span<std::uint8_t> block = data.subspan(at, std::min(kDumpCheckBlock, words - at));
      if (crcs[b] == Crc32(block)) continue;
      ++outcome.blocksReadAgain;
      bool good = false;
      s = ReadBlockAgain(calls, address + at, block, good);
      if (s == CableStatus::kOk && !good) {
        outcome.message = "The block at " + HexWord(address + at) + " read differently every time (" +
                          std::to_string(kReadAttempts) + " tries); " + options.path + " was not written.";
        return outcome;
      }
    }
    if (s != CableStatus::kOk) {
      outcome.linkStatus = s;
      outcome.message = LinkProblem(s) + " " + options.path + " was not written.";
      return outcome;
    }
    if (!out->Write(std::span<const std::uint8_t>(piece.data(), bytes))) break;
    done += bytes;
    progress->Advance(done);
  }
  progress.reset();
  if (done < size || !out->Commit()) {
    outcome.message = "Could not write " + options.path + "; it was left as it was.";
    return outcome;
  }
  outcome.ok = true;
  outcome.bytes = size;
  outcome.message = "Dumped " + std::to_string(size) + " bytes from " + HexWord(outcome.address) + " to " + options.path +
                    "; every 32 KB block matched the console's check";
  if (outcome.blocksReadAgain != 0) {
    outcome.message += " (" + std::to_string(outcome.blocksReadAgain) +
                       (outcome.blocksReadAgain == 1 ? " block" : " blocks") + " read again)";
  }
  outcome.message += ".";
  return outcome;
}

}  // namespace zorbly::console
