#include "core/console/cartridge_map.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>

#include "core/build/entry_header.h"
#include "core/cable/cable_packet.h"
#include "core/common/crc32.h"
#include "core/console/hex_word.h"
#include "core/console/save_transfer.h"
#include "remote_protocol.h"

namespace zorbly::console {
namespace {

constexpr std::uint32_t kCartStart = 0x08000000;
constexpr std::uint32_t kStep = 0x8000;
constexpr std::uint32_t kHeaderBytes = kImageHeaderBytes;
constexpr std::uint32_t kLogoOffset = 4;
constexpr std::uint32_t kTitleOffset = 0xA0;
constexpr std::uint32_t kGameCodeOffset = 0xAC;
constexpr std::uint32_t kMakerOffset = 0xB0;
constexpr std::uint32_t kFixedByteOffset = 0xB2;
constexpr std::uint8_t kFixedByte = 0x96;
constexpr std::uint32_t kVersionOffset = 0xBC;
constexpr std::uint32_t kComplementOffset = 0xBD;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// The first 16 bytes of the logo every cartridge header carries at offset 4.
constexpr std::array<std::uint8_t, 16> kLogoStart = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                                                     0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};
constexpr std::array<std::uint8_t, 4> kInesMagic = {'N', 'E', 'S', 0x1A};
// The emulator image and a splash sit in front of the first entry: its
// header is looked for this far behind the image's start, in pieces short
// enough for the loader to answer within the link's time limits.
constexpr std::uint32_t kEntrySearchBytes = 0x100000;
constexpr std::uint32_t kEntrySearchPiece = 0x40000;
constexpr int kEntrySearchHits = 16;
// Erased 32 KB steps are looked for a MB at a time.
constexpr std::uint32_t kErasedSearchPiece = 0x100000;
// Space outside the images that is checked for being erased, at most.
constexpr std::uint32_t kGapScanBytes = 0x800000;


std::string Hex2(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::uint8_t ExpectedComplement(std::span<const std::uint8_t> header) {
  std::uint8_t sum = 0;
  for (std::uint32_t i = kTitleOffset; i < kComplementOffset; ++i) sum = static_cast<std::uint8_t>(sum + header[i]);
  return static_cast<std::uint8_t>(-(sum + 0x19));
}

std::string Printable(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
    text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Title, game code and maker hold text or zeros in every real header.
bool HeaderTextPlausible(std::span<const std::uint8_t> header) {
  for (std::uint32_t i = kTitleOffset; i < kFixedByteOffset; ++i) {
    const std::uint8_t b = header[i];
    if (b != 0 && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

// The next 32 KB step at or after `from` (an offset) whose bytes at
// `patternOffset` hold `pattern`, with the whole pattern before `end`.
CableStatus NextStep(LoaderCalls& calls, std::uint32_t from, std::uint32_t end, std::uint32_t patternOffset,
                     std::span<const std::uint8_t> pattern, std::uint32_t& at) {
  at = kNone;
  const std::uint32_t need = patternOffset + static_cast<std::uint32_t>(pattern.size());
  if (from >= end || end - from < need) return CableStatus::kOk;
  std::uint32_t found = 0;
  CableStatus s = calls.FindPattern(kCartStart + from + patternOffset, end - from - patternOffset,
                                    static_cast<std::uint16_t>(kStep), pattern, found);
  if (s == CableStatus::kOk && found != 0) at = found - kCartStart - patternOffset;
  return s;
}

// An entry header this tool writes: a title of text ended by a zero, a
// ROM size in whole words, and the iNES file right behind it.
struct EntryAt {
  bool valid = false;
  std::uint32_t romSize = 0;
};
EntryAt ReadEntry(std::span<const std::uint8_t, kEntryHeaderSize + 4> bytes) {
  EntryAt entry;
  if (!std::equal(kInesMagic.begin(), kInesMagic.end(), bytes.begin() + kEntryHeaderSize)) return entry;
  bool ended = false;
  for (std::size_t i = 0; i < kEntryTitleFieldSize && !ended; ++i) {
    if (bytes[i] == 0) ended = true;
    else if (bytes[i] < 0x20) return entry;
  }
  entry.romSize = cable::GetLittleEndian32(bytes.data() + 32);
  entry.valid = ended && entry.romSize % 4 == 0 && entry.romSize >= kInesMagic.size();
  return entry;
}

// Entries walked from `first` while they lie before `limit`: their count and where the last ends.
CableStatus WalkEntries(LoaderCalls& calls, std::uint32_t first, std::uint32_t limit, std::uint32_t& count,
                        std::uint32_t& end) {
  count = 0;
  end = first;
  std::array<std::uint8_t, kEntryHeaderSize + 4> bytes{};
  for (std::uint32_t at = first; at < limit && limit - at >= bytes.size();) {
    if (CableStatus s = calls.ReadMemory(kCartStart + at, bytes); s != CableStatus::kOk) return s;
    const EntryAt entry = ReadEntry(bytes);
    if (!entry.valid || entry.romSize > limit - at - kEntryHeaderSize) break;
    ++count;
    at += static_cast<std::uint32_t>(kEntryHeaderSize) + entry.romSize;
    end = at;
  }
  return CableStatus::kOk;
}

// An image this tool built: the first entry header behind the emulator
// image (and a splash), then the chain of entries.
CableStatus FindEntries(LoaderCalls& calls, const FoundImage& image, std::uint32_t limit, std::uint32_t& count,
                        std::uint32_t& end) {
  count = 0;
  const std::uint32_t start = image.address - kCartStart;
  const std::uint32_t searchEnd =
      std::min<std::uint64_t>(limit, std::uint64_t{start} + kEntrySearchBytes);
  std::uint32_t from = start + kHeaderBytes + static_cast<std::uint32_t>(kEntryHeaderSize);
  int hits = 0;
  while (from < searchEnd && searchEnd - from >= kInesMagic.size() && hits < kEntrySearchHits) {
    const std::uint32_t range = std::min(kEntrySearchPiece, searchEnd - from);
    std::uint32_t found = 0;
    if (CableStatus s = calls.FindPattern(kCartStart + from, range, 4, kInesMagic, found); s != CableStatus::kOk) {
      return s;
    }
    if (found == 0) {
      from += range;
      continue;
    }
    ++hits;
    const std::uint32_t entry = found - kCartStart - static_cast<std::uint32_t>(kEntryHeaderSize);
    if (CableStatus s = WalkEntries(calls, entry, limit, count, end); s != CableStatus::kOk) return s;
    if (count > 0) return CableStatus::kOk;
    from = found - kCartStart + 4;
  }
  return CableStatus::kOk;
}

// The first 32 KB step after the image's first one that reads erased.
CableStatus FirstErasedStep(LoaderCalls& calls, std::uint32_t start, std::uint32_t limit, std::uint32_t& at) {
  at = kNone;
  const std::vector<std::uint8_t> erased(kStep, 0xFF);
  const std::uint32_t erasedCrc = Crc32(erased);
  for (std::uint32_t from = (start / kStep + 1) * kStep; from < limit && limit - from >= kStep;) {
    const std::uint32_t length = std::min(kErasedSearchPiece, (limit - from) / kStep * kStep);
    std::vector<std::uint32_t> crcs;
    if (CableStatus s = calls.BlockCrcs(kCartStart + from, length, kStep, crcs); s != CableStatus::kOk) return s;
    for (std::size_t i = 0; i < crcs.size(); ++i) {
      if (crcs[i] == erasedCrc) {
        at = from + static_cast<std::uint32_t>(i) * kStep;
        return CableStatus::kOk;
      }
    }
    from += length;
  }
  return CableStatus::kOk;
}

// Marks the erased parts of [from, to) that no image covers: the piece up
// to the next 32 KB step, the whole steps, and the piece after the last.
CableStatus ScanGap(LoaderCalls& calls, std::uint32_t from, std::uint32_t to, std::uint32_t& budget,
                    std::vector<ErasedRun>& runs) {
  auto check = [&](std::uint32_t at, std::uint32_t length, std::uint32_t block) -> CableStatus {
    if (length == 0 || budget == 0) return CableStatus::kOk;
    length = std::min(length, budget);
    budget -= length;
    std::vector<std::uint32_t> crcs;
    if (CableStatus s = calls.BlockCrcs(kCartStart + at, length, block, crcs); s != CableStatus::kOk) return s;
    for (std::size_t i = 0; i < crcs.size(); ++i) {
      const std::uint32_t start = at + static_cast<std::uint32_t>(i) * block;
      const std::uint32_t bytes = std::min(block, at + length - start);
      if (crcs[i] != Crc32(std::vector<std::uint8_t>(bytes, 0xFF))) continue;
      if (!runs.empty() && runs.back().offset + runs.back().bytes == start) runs.back().bytes += bytes;
      else runs.push_back({start, bytes});
    }
    return CableStatus::kOk;
  };
  if (from >= to) return CableStatus::kOk;
  const std::uint32_t headEnd = std::min(to, (from + kStep - 1) / kStep * kStep);
  if (CableStatus s = check(from, headEnd - from, headEnd - from); s != CableStatus::kOk) return s;
  const std::uint32_t wholeEnd = std::max(headEnd, to / kStep * kStep);
  for (std::uint32_t at = headEnd; at < wholeEnd;) {
    const std::uint32_t length = std::min(kErasedSearchPiece, wholeEnd - at);
    if (CableStatus s = check(at, length, kStep); s != CableStatus::kOk) return s;
    at += length;
  }
  return check(wholeEnd, to - wholeEnd, to - wholeEnd);
}

CableStatus MeasureImage(LoaderCalls& calls, const CartridgeMap& map, std::size_t index, FoundImage& image) {
  const std::uint32_t start = image.address - kCartStart;
  const bool last = index + 1 >= map.images.size();
  const std::uint32_t next = last ? map.cart.capacity : map.images[index + 1].address - kCartStart;
  // Entries may run into a tail of 0xFF bytes that the free space counts.
  std::uint32_t count = 0, end = 0;
  if (CableStatus s = FindEntries(calls, image, next, count, end); s != CableStatus::kOk) return s;
  if (count > 0) {
    image.length = ImageLength::kEntries;
    image.entries = count;
    image.bytes = end - start;
    return CableStatus::kOk;
  }
  const std::uint32_t limit = last ? std::max(map.UsedEnd(), std::min(start + kHeaderBytes, map.cart.capacity)) : next;
  std::uint32_t erased = kNone;
  if (CableStatus s = FirstErasedStep(calls, start, limit, erased); s != CableStatus::kOk) return s;
  if (erased != kNone) {
    image.length = ImageLength::kErasedStep;
    image.bytes = erased - start;
  } else {
    image.length = last ? ImageLength::kUsedEnd : ImageLength::kNextImage;
    image.bytes = limit - start;
  }
  return CableStatus::kOk;
}

}  // namespace

bool ReadImageHeader(std::span<const std::uint8_t, kImageHeaderBytes> header, std::uint32_t address,
                     FoundImage& image) {
  image = {};
  image.address = address;
  image.logo = std::equal(kLogoStart.begin(), kLogoStart.end(), header.begin() + kLogoOffset);
  image.complement = header[kComplementOffset];
  image.expectedComplement = ExpectedComplement(header);
  // Without the logo (the sample's stand-in has none) the fixed byte, a
  // right complement and header text make it an image; with the logo it
  // is one whatever its check says, and the check is shown.
  if (!image.logo && !(header[kFixedByteOffset] == kFixedByte && image.complementGood() && HeaderTextPlausible(header))) {
    return false;
  }
  image.title = Printable(header.data() + kTitleOffset, 12);
  image.gameCode = Printable(header.data() + kGameCodeOffset, 4);
  image.maker = Printable(header.data() + kMakerOffset, 2);
  image.version = header[kVersionOffset];
  return true;
}

std::uint32_t CartridgeMap::UsedEnd() const { return cart.capacity - std::min(freeBytes, cart.capacity); }

std::string ReadableSize(std::uint32_t bytes) {
  char text[32];
  if (bytes >= 0x100000) {
    if (bytes % 0x100000 == 0) std::snprintf(text, sizeof text, "%u MB", bytes / 0x100000);
    else std::snprintf(text, sizeof text, "%.2f MB", bytes / 1048576.0);
  } else if (bytes >= 0x400) {
    if (bytes % 0x400 == 0) std::snprintf(text, sizeof text, "%u KB", bytes / 0x400);
    else std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%u bytes", bytes);
  }
  return text;
}

const char* CartKindName(std::uint32_t kind) {
  switch (kind) {
    case protocol::kCartNone: return "nothing recognised";
    case protocol::kCartRom: return "ROM cartridge";
    case protocol::kCartIntelSingle: return "flash, one chip (block-command set)";
    case protocol::kCartIntelPair: return "flash, chip pair (block-command set)";
    case protocol::kCartSharp: return "flash, one chip with parameter blocks";
    case protocol::kCartCommandSet1M: return "flash 1 MB, command-sequence chip";
    case protocol::kCartCommandSet2M: return "flash 2 MB, command-sequence chip";
    case protocol::kCartIntelBottomSingle: return "flash, one chip with bottom parameter blocks";
    case protocol::kCartIntelParamPair: return "flash, chip pairs with parameter blocks";
    case protocol::kCartPagePair: return "flash, chip pairs with page programming";
    default: return "unknown";
  }
}

CableStatus ScanCartridge(LoaderCalls& calls, CartridgeMap& map) {
  map.images.clear();
  if (CableStatus s = calls.MapperInfo(map.mapperPresent); s != CableStatus::kOk) return s;
  map.freeBytes = 0;
  if (map.cart.kind >= protocol::kCartIntelSingle) {
    if (CableStatus s = calls.FreeSpace(map.freeBytes); s != CableStatus::kOk) return s;
  }
  // Candidates are the steps with the logo or with the header's fixed byte;
  // the loader finds each next one, so erased and empty space costs one call.
  const std::uint32_t end = map.UsedEnd();
  const std::array<std::uint8_t, 1> fixed = {kFixedByte};
  std::uint32_t nextLogo = kNone, nextFixed = kNone;
  if (CableStatus s = NextStep(calls, 0, end, kLogoOffset, kLogoStart, nextLogo); s != CableStatus::kOk) return s;
  if (CableStatus s = NextStep(calls, 0, end, kFixedByteOffset, fixed, nextFixed); s != CableStatus::kOk) return s;
  while (std::min(nextLogo, nextFixed) != kNone) {
    const std::uint32_t at = std::min(nextLogo, nextFixed);
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (CableStatus s = calls.ReadMemory(kCartStart + at, header); s != CableStatus::kOk) return s;
    FoundImage image;
    if (ReadImageHeader(header, kCartStart + at, image)) map.images.push_back(image);
    if (nextLogo == at) {
      if (CableStatus s = NextStep(calls, at + kStep, end, kLogoOffset, kLogoStart, nextLogo); s != CableStatus::kOk) {
        return s;
      }
    }
    if (nextFixed == at) {
      if (CableStatus s = NextStep(calls, at + kStep, end, kFixedByteOffset, fixed, nextFixed); s != CableStatus::kOk) {
        return s;
      }
    }
  }
  for (std::size_t i = 0; i < map.images.size(); ++i) {
    if (CableStatus s = MeasureImage(calls, map, i, map.images[i]); s != CableStatus::kOk) return s;
  }
  map.erasedInside.clear();
  std::uint32_t budget = kGapScanBytes;
  std::uint32_t cursor = 0;
  for (const FoundImage& image : map.images) {
    const std::uint32_t start = image.address - kCartStart;
    if (CableStatus s = ScanGap(calls, cursor, std::min(start, end), budget, map.erasedInside); s != CableStatus::kOk) {
      return s;
    }
    cursor = std::max(cursor, start + image.bytes);
  }
  return ScanGap(calls, cursor, end, budget, map.erasedInside);
}

std::string FormatCartridgeMap(const CartridgeMap& map) {
  std::string text = "Cartridge: kind " + std::to_string(map.cart.kind) + " (" + CartKindName(map.cart.kind) + ")";
  if (map.cart.capacity != 0) text += ", " + ReadableSize(map.cart.capacity);
  text += "\n";
  text += "Erase block: " + (map.cart.blockSize != 0 ? ReadableSize(map.cart.blockSize) : std::string("none")) + "\n";
  text += std::string("Mapper: ") + (map.mapperPresent ? "present" : "none") + "\n";
  text += "Save: " + std::string(SaveTypeName(map.saveType)) + " (type " + std::to_string(map.saveType) + ")\n";
  if (map.cart.kind >= protocol::kCartIntelSingle) {
    text += "Free at the end: " + ReadableSize(map.freeBytes);
    if (map.freeBytes != 0) text += " from " + HexWord(kCartStart + map.UsedEnd());
    text += "\n";
  }
  if (map.images.empty()) {
    text += "Images: none found\n";
    return text;
  }
  text += "Images (" + std::to_string(map.images.size()) + "):\n";
  char line[256];
  std::snprintf(line, sizeof line, "  %-10s  %-12s  %-4s  %-5s  %-7s  %-28s  %s\n", "address", "title", "code", "maker",
                "version", "header check", "size");
  text += line;
  for (const FoundImage& image : map.images) {
    const std::string check = image.complementGood()
                                  ? "complement " + Hex2(image.complement) + " right"
                                  : "complement " + Hex2(image.complement) + " WRONG (" + Hex2(image.expectedComplement) + ")";
    std::string size = ReadableSize(image.bytes);
    switch (image.length) {
      case ImageLength::kEntries:
        size += ", " + std::to_string(image.entries) + (image.entries == 1 ? " ROM" : " ROMs");
        break;
      case ImageLength::kErasedStep: size += ", up to erased space"; break;
      case ImageLength::kNextImage: size += ", up to the next image"; break;
      case ImageLength::kUsedEnd:
        size += map.freeBytes != 0 ? ", up to the erased end" : ", up to the cartridge's end";
        break;
    }
    std::snprintf(line, sizeof line, "  %s  %-12s  %-4s  %-5s  %-7u  %-28s  %s\n", HexWord(image.address).c_str(),
                  image.title.c_str(), image.gameCode.c_str(), image.maker.c_str(), unsigned{image.version},
                  check.c_str(), size.c_str());
    text += line;
    if (!image.logo) text += "              (no boot logo in its header)\n";
  }
  return text;
}

}  // namespace zorbly::console
