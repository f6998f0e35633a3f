/*
 * Turns a recovery journal into the bytes of its file and back, decides whether a journal belongs
 * to the cartridge now in the slot, and finds that journal in the state folder. EncodeJournal
 * writes the fields through Writer in a fixed order and appends a CRC-32 of everything before it.
 * DecodeJournal checks that CRC first, then reads the same fields in the same order through
 * Reader, and rejects any stream that does not fit cartridge space. FindJournalFor decodes each
 * journal file and asks JournalIsFor, which compares identities but allows header bytes the
 * interrupted write may have changed.
 */
#include "core/console/recovery_journal.h"

#include <algorithm>
#include <cstring>

#include "core/cable/byte_count.h"
#include "core/common/crc32.h"
#include "core/console/hex_word.h"

namespace zorbly::console {
namespace {

// Written without its terminating null, as kMagicBytes counts; DecodeJournal compares that many
// leading bytes.
constexpr char kMagic[] = "Zorbly recovery journal\n";
constexpr std::size_t kMagicBytes = sizeof kMagic - 1;
constexpr std::uint32_t kVersion = 1;
// DecodeJournal rejects a stream that starts before this range or ends past it.
constexpr std::uint64_t kCartridgeStart = 0x08000000;
constexpr std::uint64_t kCartridgeEnd = 0x0A000000;
constexpr char kSuffix[] = ".journal";

class Writer {
 public:
  // Least significant byte first: 0x12345678 appends 78 56 34 12.
  void Word(std::uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
  }
  void Long(std::uint64_t value) {
    Word(static_cast<std::uint32_t>(value));
    Word(static_cast<std::uint32_t>(value >> 32));
  }
  void Bytes(std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
  std::vector<std::uint8_t> bytes;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Word(std::uint32_t& value) {
    // at_ never passes the span's end, so the subtraction cannot wrap; a short read returns false
    // before touching the value or the position.
    if (bytes_.size() - at_ < 4) return false;
    value = 0;
    for (int b = 0; b < 4; ++b) value |= static_cast<std::uint32_t>(bytes_[at_ + b]) << (8 * b);
    at_ += 4;
    return true;
  }
  bool Long(std::uint64_t& value) {
    std::uint32_t low = 0, high = 0;
    if (!Word(low) || !Word(high)) return false;
    value = low | std::uint64_t{high} << 32;
    return true;
  }
  bool Bytes(std::size_t count, std::vector<std::uint8_t>& out) {
    if (bytes_.size() - at_ < count) return false;
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return true;
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// What the write puts at `address` when it is done, when that is known.
std::optional<std::uint8_t> ByteAfterWrite(const RecoveryJournal& journal, std::uint32_t address) {
  // Called only for addresses inside [writeAddress, writeEnd()), so below imageAddress the byte
  // comes from head and at or past imageEnd() from tail; inside the image only its first
  // imageHeader bytes are known.
  if (address < journal.imageAddress) return journal.head[address - journal.writeAddress];
  if (address >= journal.imageEnd()) return journal.tail[address - journal.imageEnd()];
  const std::uint32_t inImage = address - journal.imageAddress;
  if (inImage < journal.imageHeader.size()) return journal.imageHeader[inImage];
  return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const RecoveryJournal& journal) {
  Writer w;
  w.Bytes({reinterpret_cast<const std::uint8_t*>(kMagic), kMagicBytes});
  w.Word(kVersion);
  const CartridgeIdentity& cart = journal.cartridge;
  w.Word(cart.kind);
  w.Word(cart.capacity);
  w.Word(cart.blockSize);
  w.Bytes(cart.header);
  w.Word(journal.writeAddress);
  w.Word(journal.imageAddress);
  w.Word(journal.imageBytes);
  // Each kept block's length comes before its bytes so DecodeJournal can cut them apart; the
  // path's length does the same for the path.
  w.Word(static_cast<std::uint32_t>(journal.head.size()));
  w.Word(static_cast<std::uint32_t>(journal.tail.size()));
  w.Word(static_cast<std::uint32_t>(journal.imageHeader.size()));
  w.Long(journal.imageFileBytes);
  w.Word(journal.imageCrc);
  w.Word(static_cast<std::uint32_t>(journal.imagePath.size()));
  w.Bytes({reinterpret_cast<const std::uint8_t*>(journal.imagePath.data()), journal.imagePath.size()});
  w.Bytes(journal.head);
  w.Bytes(journal.tail);
  w.Bytes(journal.imageHeader);
  // The CRC covers every byte written so far, magic included, and forms the file's last four
  // bytes.
  w.Word(Crc32(w.bytes));
  return w.bytes;
}

std::optional<RecoveryJournal> DecodeJournal(std::span<const std::uint8_t> bytes) {
  // Beyond the magic there must be at least two words, so the four CRC bytes split off below
  // always exist.
  if (bytes.size() < kMagicBytes + 8 || std::memcmp(bytes.data(), kMagic, kMagicBytes) != 0) return std::nullopt;
  const std::span<const std::uint8_t> body = bytes.first(bytes.size() - 4);
  Reader check(bytes.subspan(bytes.size() - 4));
  std::uint32_t crc = 0;
  // The checksum is tested before any field is parsed, so a truncated or damaged file never yields
  // a partly filled journal.
  if (!check.Word(crc) || crc != Crc32(body)) return std::nullopt;

  Reader r(body.subspan(kMagicBytes));
  RecoveryJournal j;
  std::uint32_t version = 0, headBytes = 0, tailBytes = 0, headerBytes = 0, pathBytes = 0;
  std::vector<std::uint8_t> header, path;
  // The chain stops at the first failed read; r.left() == 0 rejects bytes left over after the
  // image header.
  const bool read = r.Word(version) && version == kVersion && r.Word(j.cartridge.kind) &&
                    r.Word(j.cartridge.capacity) && r.Word(j.cartridge.blockSize) && r.Bytes(16, header) &&
                    r.Word(j.writeAddress) && r.Word(j.imageAddress) && r.Word(j.imageBytes) && r.Word(headBytes) &&
                    r.Word(tailBytes) && r.Word(headerBytes) && r.Long(j.imageFileBytes) && r.Word(j.imageCrc) &&
                    r.Word(pathBytes) && r.Bytes(pathBytes, path) && r.Bytes(headBytes, j.head) &&
                    r.Bytes(tailBytes, j.tail) && r.Bytes(headerBytes, j.imageHeader) && r.left() == 0;
  if (!read) return std::nullopt;
  std::copy(header.begin(), header.end(), j.cartridge.header.begin());
  j.imagePath.assign(path.begin(), path.end());
  // The stream must lie in cartridge space in the order it is written.
  const std::uint64_t end = std::uint64_t{j.imageAddress} + j.imageBytes + tailBytes;
  // The end is summed in 64 bits so that a large imageBytes cannot wrap. Example: writeAddress
  // 0x08010000 with 0x100 head bytes needs imageAddress 0x08010100, and the image plus tail must
  // end by both 0x0A000000 and the start plus the capacity.
  if (j.writeAddress < kCartridgeStart || j.imageAddress < j.writeAddress ||
      j.imageAddress - j.writeAddress != headBytes || end > kCartridgeEnd ||
      end > kCartridgeStart + j.cartridge.capacity || headerBytes > kJournalImageHeaderBytes ||
      headerBytes > j.imageBytes) {
    return std::nullopt;
  }
  return j;
}

bool JournalIsFor(const RecoveryJournal& journal, const CartridgeIdentity& now) {
  const CartridgeIdentity& before = journal.cartridge;
  if (now.kind != before.kind || now.capacity != before.capacity || now.blockSize != before.blockSize) return false;
  for (std::uint32_t i = 0; i < now.header.size(); ++i) {
    const std::uint32_t address = kHeaderTitleAddress + i;
    const std::uint8_t byte = now.header[i];
    if (byte == before.header[i]) continue;
    // A changed header byte outside the write's range cannot come from this write.
    if (address < journal.writeAddress || address >= journal.writeEnd()) return false;
    // Erased, or on its way from erased to what the write puts there.
    if (byte == 0xFF) continue;
    const std::optional<std::uint8_t> after = ByteAfterWrite(journal, address);
    // A byte the write has started on must still hold every 1 bit of its final value: for a final
    // 0x41, 0x43 passes and 0x40 fails. A changed byte past the known imageHeader has no final
    // value to test and passes.
    if (after && (byte & *after) != *after) return false;
  }
  return true;
}

std::string JournalName(const RecoveryJournal& journal) {
  const CartridgeIdentity& cart = journal.cartridge;
  // Built from the identity alone, with the CRC over the header as it was before the write, so
  // another journal for the same cartridge gets the same name.
  return "cartridge-" + std::to_string(cart.kind) + "-" + HexWord(cart.capacity).substr(2) + "-" +
         HexWord(Crc32(cart.header)).substr(2) + kSuffix;
}

JournalSearch FindJournalFor(StateFolder& folder, const CartridgeIdentity& now) {
  JournalSearch search;
  std::vector<std::string> names = folder.List();
  // Sorted so the first match is the same on every run; any later journal that also matches is
  // counted in others.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!name.ends_with(kSuffix)) continue;
    const std::optional<std::vector<std::uint8_t>> bytes = folder.Read(name);
    const std::optional<RecoveryJournal> journal = bytes ? DecodeJournal(*bytes) : std::nullopt;
    if (!journal) {
      search.damaged.push_back(name);
    } else if (!search.match && JournalIsFor(*journal, now)) {
      search.match = FoundJournal{name, *journal};
    } else {
      ++search.others;
    }
  }
  return search;
}

JournalSearch FindJournalForCartridge(LoaderCalls& calls, StateFolder& folder, std::uint32_t kind,
                                      std::uint32_t capacity, std::uint32_t blockSize, CheckedReadOutcome& read) {
  CartridgeIdentity now{kind, capacity, blockSize, {}};
  read = CheckedRead(calls, kHeaderTitleAddress, now.header);
  // On a failed header read the search is empty; the caller learns why from read.
  if (!read.ok()) return {};
  return FindJournalFor(folder, now);
}

std::string DescribeJournal(const FoundJournal& found, const StateFolder& folder) {
  const RecoveryJournal& j = found.journal;
  return "A write of " + j.imagePath + " to this cartridge at " + HexWord(j.imageAddress) +
         " was interrupted; the recovery journal " + folder.PathOf(found.name) + " keeps the " +
         cable::ByteCount(j.keptBytes()) + " around it that were on the cartridge.";
}

}  // namespace zorbly::console
