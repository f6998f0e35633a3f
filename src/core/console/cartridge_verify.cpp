#include "core/console/cartridge_verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/common/crc32.h"
#include "core/console/hex_word.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

using cable::CableStatus;

constexpr std::uint32_t kCartStart = 0x08000000;
constexpr std::uint32_t kCartSpace = 0x02000000;
constexpr std::uint32_t kTitleAddress = 0x080000A0;
constexpr std::uint32_t kTitleOffset = 0xA0;
constexpr std::uint16_t kSlotStep = 0x8000;
constexpr char kLoaderTitle[] = "GBA_Loader32GL32";
// A ROM cartridge has no erase blocks; it is compared in pieces of this size.
constexpr std::uint32_t kRomBlock = 0x10000;
// Blocks per CRC call: progress and Cancel between calls.
constexpr std::uint32_t kBlocksPerCall = 16;




std::optional<std::vector<std::uint8_t>> ReadImage(FileSystem& fs, const std::string& path, bool& tooBig) {
  tooBig = false;
  std::unique_ptr<InputFile> file = fs.OpenRead(path);
  if (!file) return std::nullopt;
  std::optional<std::uint64_t> size = file->Size();
  if (!size) return std::nullopt;
  if (*size > kCartSpace) {
    tooBig = true;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  for (std::size_t done = 0; done < bytes.size();) {
    std::optional<std::size_t> n = file->Read(std::span(bytes).subspan(done));
    if (!n || *n == 0) return std::nullopt;
    done += *n;
  }
  return bytes;
}

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The image's place as a download finds it: over an earlier copy with the
// same header title and game code, on the cartridge kinds the download
// searches, when the cartridge starts with the loader's own image. A slot
// answer is taken only on a 32 KB step inside the cartridge, and only once
// the header read there holds the pattern.
CableStatus FindPlace(LoaderCalls& calls, const CartInfoAnswer& cart, std::span<const std::uint8_t> image,
                      std::uint32_t& start, bool& earlierCopy, bool& badSlot) {
  start = kCartStart;
  earlierCopy = false;
  badSlot = false;
  const bool searched = cart.kind == protocol::kCartIntelSingle || cart.kind == protocol::kCartIntelPair ||
                        cart.kind == protocol::kCartPagePair;
  if (!searched || image.size() < kTitleOffset + 16) return CableStatus::kOk;
  std::array<std::uint8_t, 16> title{};
  if (CableStatus s = calls.ReadMemory(kTitleAddress, title); s != CableStatus::kOk) return s;
  if (!std::equal(title.begin(), title.end(), kLoaderTitle)) return CableStatus::kOk;
  std::array<std::uint8_t, 16> pattern{};
  std::copy_n(image.begin() + kTitleOffset, 16, pattern.begin());
  std::uint32_t found = 0;
  if (CableStatus s = calls.FindSlot(kTitleAddress, kCartSpace, kSlotStep, pattern, found); s != CableStatus::kOk) {
    return s;
  }
  if (found == 0) return CableStatus::kOk;
  const std::uint32_t offset = found - kTitleAddress;
  if (found < kTitleAddress || offset % kSlotStep != 0 || offset >= cart.capacity) {
    badSlot = true;
    return CableStatus::kOk;
  }
  std::array<std::uint8_t, 16> there{};
  if (CableStatus s = calls.ReadMemory(found, there); s != CableStatus::kOk) return s;
  if (there != pattern) {
    badSlot = true;
    return CableStatus::kOk;
  }
  start = found - kTitleOffset;
  earlierCopy = true;
  return CableStatus::kOk;
}

struct Block {
  std::uint32_t blockAddress;
  std::uint32_t checkAddress;
  std::uint32_t checkLength;
  std::uint32_t expectedCrc;
};

}  // namespace

VerifyOutcome VerifyCartridge(LoaderCalls& calls, FileSystem& fs, const CartInfoAnswer& cart,
                              const std::string& imagePath, ToolStatus& status) {
  VerifyOutcome outcome;
  const std::string cannot = "can't compare the cartridge with " + imagePath + ": ";
  auto ended = [&](ToolOutcome how, std::string text, CableStatus link = CableStatus::kOk) {
    outcome.report = MakeReport(how, std::move(text), ConsoleState::kUnchanged, link);
    return outcome;
  };
  auto linkFailed = [&](CableStatus s) {
    return ended(ToolOutcome::kFailed,
                 cannot + "the cable stopped answering (" + std::string(cable::CableStatusName(s)) + ")", s);
  };
  bool tooBig = false;
  std::optional<std::vector<std::uint8_t>> image = ReadImage(fs, imagePath, tooBig);
  if (!image) {
    return ended(ToolOutcome::kFailed, tooBig ? cannot + "it is larger than the 32 MB cartridge space; nothing was compared"
                                              : "can't read " + imagePath + "; nothing was compared");
  }
  if (image->empty()) return ended(ToolOutcome::kFailed, cannot + "it is empty; nothing was compared");
  if (cart.kind == protocol::kCartNone || cart.capacity == 0) {
    return ended(ToolOutcome::kFailed, cannot + "no cartridge was recognised in the slot; nothing was compared");
  }
  bool badSlot = false;
  if (CableStatus s = FindPlace(calls, cart, *image, outcome.start, outcome.earlierCopy, badSlot);
      s != CableStatus::kOk) {
    return linkFailed(s);
  }
  if (badSlot) {
    return ended(ToolOutcome::kFailed,
                 cannot + "the loader's answer to where its earlier copy is does not hold its header; nothing was "
                          "compared");
  }
  const std::uint32_t offset = outcome.start - kCartStart;
  const std::uint32_t room = offset < cart.capacity ? cart.capacity - offset : 0;
  const std::uint32_t length = static_cast<std::uint32_t>(image->size());
  if (length > room) {
    outcome.differs = true;
    return ended(ToolOutcome::kFailed, imagePath + " (" + std::to_string(length) +
                                           " bytes) does not fit: the cartridge has " + std::to_string(room) +
                                           " bytes from " + HexWord(outcome.start));
  }

  outcome.blockBytes = cart.blockSize != 0 && IsPowerOfTwo(cart.blockSize) && cart.blockSize <= LoaderCalls::kMaxCrcBlock
                           ? cart.blockSize
                           : kRomBlock;
  const std::uint32_t blockBytes = outcome.blockBytes;
  std::vector<Block> plan;
  for (std::uint32_t at = offset; at < offset + length;) {
    const std::uint32_t blockStart = at / blockBytes * blockBytes;
    const std::uint32_t end = std::min(blockStart + blockBytes, offset + length);
    const std::span<const std::uint8_t> bytes(image->data() + (at - offset), end - at);
    plan.push_back({kCartStart + blockStart, kCartStart + at, end - at, Crc32(bytes)});
    at = end;
  }
  outcome.blocksCompared = static_cast<std::uint32_t>(plan.size());

  ToolProgress progress(status, length);
  progress.Begin(ToolPhase::kCompare, "Comparing the cartridge with " + imagePath + "...", true);
  for (std::size_t i = 0; i < plan.size();) {
    if (progress.CancelRequested()) {
      return ended(ToolOutcome::kCancelled, "cancelled before the whole image was compared");
    }
    // A partial first block alone; then whole blocks, the last may be short.
    std::size_t count = 1;
    if (plan[i].checkAddress == plan[i].blockAddress) {
      while (i + count < plan.size() && count < kBlocksPerCall) ++count;
    }
    std::uint32_t bytes = 0;
    for (std::size_t k = i; k < i + count; ++k) bytes += plan[k].checkLength;
    std::vector<std::uint32_t> crcs;
    CableStatus s = calls.BlockCrcs(plan[i].checkAddress, bytes, count == 1 ? bytes : blockBytes, crcs);
    if (s == CableStatus::kOk && crcs.size() != count) s = CableStatus::kFailed;
    if (s != CableStatus::kOk) return linkFailed(s);
    for (std::size_t k = 0; k < count; ++k) {
      if (crcs[k] == plan[i + k].expectedCrc) continue;
      if (outcome.blocksDiffering++ == 0) outcome.firstDifferingBlock = plan[i + k].blockAddress;
    }
    i += count;
    progress.Advance(bytes);
  }
  progress.End();

  const std::string where = HexWord(outcome.start) + (outcome.earlierCopy ? " (its earlier copy)" : "");
  const bool eraseBlocks = cart.blockSize == blockBytes;
  const auto units = [&](std::uint32_t n) {
    return std::to_string(n) + " " + (eraseBlocks ? "erase block" : "64 KB block") + (n == 1 ? "" : "s");
  };
  if (outcome.blocksDiffering != 0) {
    outcome.differs = true;
    return ended(ToolOutcome::kFailed,
                 "the cartridge differs from " + imagePath + " at " + where + ": " +
                     std::to_string(outcome.blocksDiffering) + " of " + units(outcome.blocksCompared) + " differ, the first at " +
                     HexWord(outcome.firstDifferingBlock));
  }
  std::string text = "the cartridge holds " + imagePath + " at " + where + ": ";
  text += outcome.blocksCompared == 1 ? "its only " + std::string(eraseBlocks ? "erase block" : "64 KB block") + " matches"
                                      : "all " + units(outcome.blocksCompared) + " match";
  // A match of a short file says nothing of the rest of the cartridge.
  if (length < room) {
    text += "; the file covers only " + std::to_string(length) + " of the " + std::to_string(room) +
            " bytes the cartridge holds from there, the rest was not compared";
  }
  return ended(ToolOutcome::kDone, text);
}

}  // namespace zorbly::console
