#include "core/console/cartridge_dump.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/console/checked_read.h"
#include "core/console/hex_word.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;

constexpr std::uint32_t kCartStart = 0x08000000;
constexpr std::uint32_t kCartSpace = 0x02000000;
// One checked read per piece (each block's sums follow its words): the
// piece only sets how often progress shows and a cancel is heard; a bad
// block costs one 32 KB read again.
constexpr std::uint32_t kPieceBytes = 0x20000;

ToolReport Ended(ToolOutcome outcome, std::string text, CableStatus link = CableStatus::kOk) {
  return MakeReport(outcome, std::move(text), ConsoleState::kUnchanged, link);
}

}  // namespace

DumpOutcome DumpCartridge(LoaderCalls& calls, FileSystem& fs, const CartInfoAnswer& cart, const DumpOptions& options,
                          ToolStatus& status) {
  DumpOutcome outcome;
  const std::string cannot = "can't dump the cartridge: ";
  auto refuse = [&](const std::string& why) {
    outcome.report = Ended(ToolOutcome::kFailed, cannot + why + "; nothing was read");
    return outcome;
  };
  // Where from and how much.
  std::uint32_t offset = 0;
  if (options.from) {
    const std::uint32_t from = *options.from;
    if (from >= kCartStart && from < kCartStart + kCartSpace) {
      offset = from - kCartStart;
    } else if (from < kCartSpace) {
      offset = from;
    } else {
      return refuse(HexWord(from) + " is not in cartridge space (0x08000000 to 0x09FFFFFF)");
    }
    if (offset % 4 != 0) return refuse("the start must be a multiple of 4");
  }
  std::uint32_t size = 0;
  if (options.size) {
    size = *options.size;
    if (size == 0 || size > kCartSpace - offset) {
      return refuse("the size must be between 1 and " + std::to_string(kCartSpace - offset) + " bytes from " +
                    HexWord(kCartStart + offset));
    }
  } else if (cart.kind >= protocol::kCartIntelSingle && cart.capacity != 0) {
    if (offset >= cart.capacity) {
      return refuse(HexWord(kCartStart + offset) + " lies past the cartridge's " + std::to_string(cart.capacity) +
                    " bytes; give the size to read there");
    }
    size = cart.capacity - offset;
  } else {
    return refuse(std::string(cart.kind == protocol::kCartRom ? "the size of a ROM cartridge can't be trusted"
                                                              : "no cartridge was recognised in the slot") +
                  "; give the size to read (--size BYTES, up to 33554432)");
  }
  outcome.address = kCartStart + offset;

  // The file before the cartridge: a refusal costs no time on the link.
  if (!options.force && fs.Exists(options.path)) {
    return refuse(options.path + " already exists (give --force to replace it)");
  }
  std::unique_ptr<OutputFile> out = fs.CreateReplacing(options.path);
  if (!out) return refuse("can't write " + options.path + ": " + std::string(FileErrorText(fs.LastError())));

  const std::string notWritten = options.path + " was not written";
  std::vector<std::uint8_t> piece(kPieceBytes);
  const CheckedSource source = LoaderCheckedSource(calls, outcome.address);
  ToolProgress progress(status, size);
  progress.Begin(ToolPhase::kRead, "Reading the cartridge...", true);
  std::uint32_t done = 0;
  while (done < size) {
    if (progress.CancelRequested()) {
      outcome.report = Ended(ToolOutcome::kCancelled, "cancelled; " + notWritten);
      return outcome;
    }
    const std::uint32_t bytes = std::min(kPieceBytes, size - done);
    const std::uint32_t words = (bytes + 3) & ~3u;  // the link moves whole words
    std::span<std::uint8_t> data(piece.data(), words);
    const CheckedReadOutcome read = ReadChecked(calls, source, done, data, kDumpCheckBlock);
    outcome.blocksReadAgain += read.blocksReadAgain;
    if (read.link != CableStatus::kOk) {
      outcome.report = Ended(ToolOutcome::kFailed,
                             cannot + "the cable stopped answering (" +
                                 std::string(cable::CableStatusName(read.link)) + "); " + notWritten,
                             read.link);
      return outcome;
    }
    if (!read.agreed) {
      outcome.report = Ended(ToolOutcome::kFailed, cannot + "the block at " + HexWord(outcome.address + read.badAt) +
                                                       " read differently every time (" +
                                                       std::to_string(kCheckedReadAttempts) + " tries); " + notWritten);
      return outcome;
    }
    if (!out->Write(std::span<const std::uint8_t>(piece.data(), bytes))) break;
    done += bytes;
    progress.Advance(bytes);
  }
  progress.End();
  if (done < size || !out->Commit()) {
    outcome.report = Ended(ToolOutcome::kFailed, "can't write " + options.path + ": " +
                                                     std::string(FileErrorText(out->Error())) +
                                                     "; it was left as it was");
    return outcome;
  }
  outcome.bytes = size;
  std::string text = "dumped " + std::to_string(size) + " bytes from " + HexWord(outcome.address) + " to " +
                     options.path + "; every 32 KB block matched the console's check";
  if (outcome.blocksReadAgain != 0) {
    text += " (" + std::to_string(outcome.blocksReadAgain) + (outcome.blocksReadAgain == 1 ? " block" : " blocks") +
            " read again)";
  }
  outcome.report = Ended(ToolOutcome::kDone, text);
  outcome.report.filesWritten.push_back(options.path);
  return outcome;
}

}  // namespace zorbly::console
