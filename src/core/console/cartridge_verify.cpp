#include "core/console/cartridge_verify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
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
// searches, when the cartridge starts with the loader's own image.
CableStatus FindPlace(LoaderCalls& calls, const CartInfoAnswer& cart, std::span<const std::uint8_t> image,
                      std::uint32_t& start, bool& earlierCopy) {
  start = kCartStart;
  earlierCopy = false;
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
  if (found != 0) {
    start = found - kTitleOffset;
    earlierCopy = true;
  }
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
                              const std::string& imagePath, cable::DownloadStatus& status) {
  VerifyOutcome outcome;
  bool tooBig = false;
  std::optional<std::vector<std::uint8_t>> image = ReadImage(fs, imagePath, tooBig);
  if (!image) {
    outcome.message = tooBig ? imagePath + " is larger than the 32 MB cartridge space." : "Could not read " + imagePath + ".";
    return outcome;
  }
  if (image->empty()) {
    outcome.message = imagePath + " is empty; there is nothing to compare.";
    return outcome;
  }
  if (cart.kind == protocol::kCartNone || cart.capacity == 0) {
    outcome.message = "No cartridge was recognised in the slot; there is nothing to compare " + imagePath + " with.";
    return outcome;
  }
  if (CableStatus s = FindPlace(calls, cart, *image, outcome.start, outcome.earlierCopy); s != CableStatus::kOk) {
    outcome.linkStatus = s;
    outcome.message = LinkProblem(s);
    return outcome;
  }
  const std::uint32_t offset = outcome.start - kCartStart;
  const std::uint32_t room = offset < cart.capacity ? cart.capacity - offset : 0;
  const std::uint32_t length = static_cast<std::uint32_t>(image->size());
  if (length > room) {
    outcome.differs = true;
    outcome.message = imagePath + " (" + std::to_string(length) + " bytes) does not fit: the cartridge has " +
                      std::to_string(room) + " bytes from " + HexWord(outcome.start) + ".";
    return outcome;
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

  std::optional<TransferProgress> progress(std::in_place, status, length);
  std::uint32_t compared = 0;
  for (std::size_t i = 0; i < plan.size();) {
    if (progress->CancelRequested()) {
      outcome.message = "Cancelled before the whole image was compared.";
      return outcome;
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
    if (s != CableStatus::kOk) {
      outcome.linkStatus = s;
      outcome.message = LinkProblem(s);
      return outcome;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (crcs[k] == plan[i + k].expectedCrc) continue;
      if (outcome.blocksDiffering++ == 0) outcome.firstDifferingBlock = plan[i + k].blockAddress;
    }
    i += count;
    compared += bytes;
    progress->Advance(compared);
  }
  progress.reset();

  const std::string where = HexWord(outcome.start) + (outcome.earlierCopy ? " (its earlier copy)" : "");
  const std::string unit = cart.blockSize == blockBytes ? "erase blocks" : "64 KB blocks";
  if (outcome.blocksDiffering != 0) {
    outcome.differs = true;
    outcome.message = "The cartridge differs from " + imagePath + " at " + where + ": " +
                      std::to_string(outcome.blocksDiffering) + " of " + std::to_string(outcome.blocksCompared) + " " +
                      unit + " differ, the first at " + HexWord(outcome.firstDifferingBlock) + ".";
    return outcome;
  }
  outcome.ok = true;
  outcome.message = "The cartridge holds " + imagePath + " at " + where + ": all " +
                    std::to_string(outcome.blocksCompared) + " " + unit + " match.";
  return outcome;
}

}  // namespace zorbly::console
