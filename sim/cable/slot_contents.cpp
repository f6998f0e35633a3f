/*
 * Builds what sits in the virtual slot from the cartridge and backup names a user gives, and moves
 * it to and from a cart file: a raw cartridge dump, a FILE.sav with the backup cells and a
 * FILE.slot record naming both. ResolveCartFile settles the names against the record first,
 * MakeSlot builds the devices from those names, and LoadCartFile fills them. SaveCartFile writes
 * all three files back, and CheckCartFileWritable tries them beforehand. Numbers stand for a
 * cartridge kind or a save type; names are compared against the flash catalogue and the save type
 * choices.
 */
#include "sim/cable/slot_contents.h"

#include <cstdio>
#include <optional>

#include "core/console/save_types.h"
#include "core/io/whole_file.h"

#include "loader/include/remote_protocol.h"
#include "sim/backup/cartridge_flash_backup.h"
#include "sim/cable/chip_datasheets.h"
#include "sim/backup/flash_backup.h"
#include "sim/backup/no_backup.h"
#include "sim/backup/serial_eeprom.h"
#include "sim/backup/sram.h"
#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/cartridge/mapper.h"

namespace zorbly::sim {
namespace {

// 4 MB, the size of both the ROM cartridge's image and its dump in the cart file.
constexpr std::uint32_t kRomSize = 0x400000;

bool ParseNumber(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
  // Only one or two decimal digits are taken, so "7" and "07" give 7, while "123", "" and "-1" are
  // rejected before any value is built.
  if (text.empty() || text.size() > 2) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= limit;
}

std::string SaveNameFor(const std::string& save, std::string& error) {
  // Gives back the choice's own name, so a type number and a name for the same choice end up as
  // one saveName.
  if (std::optional<console::SaveTypeChoice> choice = console::FindSaveTypeChoice(save))
    return std::string(choice->name);
  std::string names;
  // Each name is followed by ", ", so the message reads "use A, B, or a type 0-7".
  for (const console::SaveTypeChoice& choice : console::SaveTypeChoices()) names += std::string(choice.name) + ", ";
  error = "unknown backup memory '" + save + "' (use " + names + "or a type 0-7; --save list shows them)";
  return {};
}

// The file, which must hold exactly `size` bytes.
bool ReadCartPart(FileSystem& fs, const std::string& path, std::size_t size, const std::string& holder,
                  std::vector<std::uint8_t>& bytes, std::string& error) {
  FileError why = FileError::kNone;
  // The read is capped at `size`, so an oversized file is caught by the size check below without
  // loading all of it.
  std::optional<WholeFile> file = ReadWholeFile(fs, path, size, why);
  if (!file) {
    error = WithReason("can't read " + path, why);
    return false;
  }
  if (file->size != size) {
    error = path + " holds " + std::to_string(file->size) + " bytes, but " + holder + " holds " + std::to_string(size);
    return false;
  }
  bytes = std::move(file->bytes);
  return true;
}

// "none", "rom" or a catalogue name for what --cart names (a kind by its
// number); empty when it names nothing known.
std::string CartName(const std::string& cart) {
  std::uint32_t kind = 0;
  // A number means a kind: 0 is "none", 1 is "rom", and any other kind must match a catalogue
  // entry; unknown kinds give an empty name, which MakeSlot reports as unknown.
  if (ParseNumber(cart, 9, kind)) {
    if (kind == 0) return "none";
    if (kind == 1) return "rom";
    for (const CatalogueCartridge& entry : FlashCatalogue()) {
      if (entry.kind == kind) return entry.name;
    }
    return {};
  }
  if (cart == "none" || cart == "rom") return cart;
  for (const CatalogueCartridge& entry : FlashCatalogue()) {
    if (entry.name == cart) return cart;
  }
  return {};
}

std::optional<std::uint32_t> CartKind(const std::string& name) {
  if (name == "none") return 0;
  if (name == "rom") return protocol::kCartRom;
  for (const CatalogueCartridge& entry : FlashCatalogue()) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

// Whether what the user gave (a name, or a kind or type number) is what the
// record names.
bool SameCart(const std::string& given, const std::string& recorded) {
  std::uint32_t kind = 0;
  // A number is matched against the kind of the recorded name; for example "1" matches a record of
  // "rom" when CartKind("rom") yields 1.
  if (ParseNumber(given, 9, kind)) return CartKind(recorded) == kind;
  return given == recorded;
}

bool SameSave(const std::string& given, const std::string& recorded) {
  const std::optional<console::SaveTypeChoice> choice = console::FindSaveTypeChoice(given);
  const std::optional<console::SaveTypeChoice> record = console::FindSaveTypeChoice(recorded);
  // Names that FindSaveTypeChoice does not know are compared only as plain text.
  if (!choice || !record) return given == recorded;
  // A single digit stands for a type, so it matches any recorded choice of that type; a name must
  // resolve to the same choice name.
  if (given.size() == 1 && given[0] >= '0' && given[0] <= '9') return choice->type == record->type;
  return choice->name == record->name;
}

struct SlotRecord {
  std::string cart;
  std::string save;
};

// The record beside the cart file; nullopt without one, or with `error`
// set when it can't be read or is not one.
std::optional<SlotRecord> ReadSlotRecord(FileSystem& fs, const std::string& path, std::string& error) {
  const std::string file = path + kSlotRecordSuffix;
  // A missing record is not an error: it returns nullopt with `error` untouched, which is how
  // callers tell the two cases apart.
  if (!fs.Exists(file)) return std::nullopt;
  constexpr std::uint64_t kLongest = 4096;
  FileError why = FileError::kNone;
  const std::optional<WholeFile> whole = ReadWholeFile(fs, file, kLongest, why);
  if (!whole) {
    error = "can't read " + file + ": " + std::string(FileErrorText(why));
    return std::nullopt;
  }
  SlotRecord record;
  const std::string text(whole->bytes.begin(), whole->bytes.end());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // The last line needs no newline.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Lines ending in "\r\n" are taken as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Unknown lines are ignored; when a key repeats, the later line wins.
    if (line.starts_with("cart=")) record.cart = line.substr(5);
    if (line.starts_with("save=")) record.save = line.substr(5);
    at = end + 1;
  }
  // A record longer than 4096 bytes, or one missing either key, is refused as a whole.
  if (whole->overLimit || record.cart.empty() || record.save.empty()) {
    error = "can't use " + file + ": it should say which cartridge and backup memory " + path +
            " holds, in lines cart=NAME and save=NAME";
    return std::nullopt;
  }
  return record;
}

bool WriteCartPart(FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  if (const FileError why = WriteWholeFile(fs, path, bytes); why != FileError::kNone) {
    error = WithReason("can't write the cart file " + path, why);
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> SlotContents::CartridgeBytes(std::uint32_t count, std::uint32_t offset) const {
  // The bytes start as 0xFF, so an empty slot, and any part past the end of a ROM image, reads as
  // erased.
  std::vector<std::uint8_t> bytes(count, 0xFF);
  if (flash) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t at = offset + i;
      // Flash is read by halfword at an even address; byte 5, for example, is the high byte of
      // Peek(4), shifted down by 8.
      bytes[i] = static_cast<std::uint8_t>(flash->Peek(at & ~1u) >> ((at & 1) * 8));
    }
  } else if (rom) {
    const auto& image = rom->bytes();
    // The sum is widened to size_t so that offset + i cannot wrap in 32 bits before the bound
    // check.
    for (std::uint32_t i = 0; i < count && std::size_t{offset} + i < image.size(); ++i) bytes[i] = image[offset + i];
  }
  return bytes;
}

std::vector<std::string> CartridgeLines() {
  std::vector<std::string> lines;
  for (const CatalogueCartridge& entry : FlashCatalogue()) {
    char line[128];
    // snprintf cuts a line at 127 characters.
    std::snprintf(line, sizeof line, "%-26s kind %u  capacity %8u  block %6u", entry.name.c_str(), entry.kind,
                  entry.capacity, entry.blockSize);
    lines.emplace_back(line);
  }
  return lines;
}

std::uint64_t SlotContents::BackupBusyNs() const {
  // MakeSlot sets at most one of these three, so the order only matters should that change.
  if (flashBackup) return flashBackup->busyNs();
  if (cartFlashArea) return cartFlashArea->busyNs();
  if (serialEeprom) return serialEeprom->busyNs();
  return 0;
}

std::unique_ptr<SlotContents> MakeSlot(const std::string& cart, const std::string& save, SimulatedTime& time,
                                       std::string& error) {
  auto slot = std::make_unique<SlotContents>();
  // The save name is checked first, so an unknown save is reported even when the cartridge is also
  // unknown.
  slot->saveName = SaveNameFor(save, error);
  if (slot->saveName.empty()) return nullptr;

  // An unknown cartridge name gives an empty string, which falls into the catalogue branch below
  // and fails its lookup.
  const std::string name = CartName(cart);
  std::shared_ptr<CartridgeDevice> device;
  if (name == "none") {
    device = std::make_shared<EmptySlot>();
  } else if (name == "rom") {
    slot->kind = protocol::kCartRom;
    slot->capacity = kRomSize;
    slot->rom = std::make_shared<RomCartridge>(kRomSize, "ZORBLY ROM", "ZROM");
    device = slot->rom;
  } else {
    const CatalogueCartridge* found = nullptr;
    for (const CatalogueCartridge& entry : FlashCatalogue()) {
      // Should two entries share a name, the later one is taken.
      if (entry.name == name) found = &entry;
    }
    if (found == nullptr) {
      error = "unknown cartridge '" + cart + "' (use none, rom, a kind 0-9, or a name from --cart list)";
      return nullptr;
    }
    slot->kind = found->kind;
    slot->capacity = found->capacity;
    // The chips are busy for their datasheet times on the simulated clock,
    // answering as the models do while busy; the models count no busy reads
    // of their own behind that.
    slot->flash = found->make(ChipTiming{0, 0, 0});
    // The console is given the timed wrapper, so its accesses see the busy times, while
    // slot->flash stays the bare chip for Peek and Poke during load and save.
    slot->timedFlash = std::make_shared<ChipBusyTime>(slot->flash, time);
    device = slot->timedFlash;
  }
  slot->cartName = name;

  // Backup parts take their datasheet times on the console's clock, and no
  // busy accesses of their own behind them.
  auto now = [&time] { return time.NowNs(); };
  const std::string& s = slot->saveName;
  if (s == "sram32k") {
    // 0x8000 bytes is 32 KB.
    auto sram = std::make_shared<Sram>(0x8000);
    slot->saveData = sram->data();
    slot->backup = sram;
  } else if (s == "sram64k" || s == "sram128k") {
    // Banked SRAM takes its bank from the mapper in front of the cartridge.
    auto mapper = std::make_shared<Mapper>(device);
    // 0x10000 is 64 KB and 0x20000 is 128 KB; the bank callback reads the mapper on each access.
    auto sram = std::make_shared<Sram>(s == "sram64k" ? 0x10000 : 0x20000,
                                       [m = mapper.get()] { return m->BackupBank(); });
    slot->saveData = sram->data();
    slot->backup = sram;
    // The mapper now stands between the console and the cartridge.
    device = mapper;
  } else if (s == "flash64k" || s == "flash128k") {
    const FlashBackup::Timing untimed{0, 0, 0, 0};
    auto chip = s == "flash64k" ? std::make_shared<FlashBackup>(0xBF, 0xD4, untimed)
                                : std::make_shared<FlashBackup>(0xC2, 0x09, untimed);
    // The datasheet result is dereferenced directly, so both identification pairs above must be in
    // FlashBackupDatasheetFor's table.
    chip->SetClock(now, FlashBackupDatasheetFor(chip->manufacturer(), chip->device())->typical);
    slot->saveData = chip->data();
    slot->backup = chip;
    slot->flashBackup = chip;
  } else if (s == "eeprom512" || s == "eeprom8k") {
    // 0x200 bytes is 512 and 0x2000 is 8 KB.
    auto part = std::make_shared<SerialEeprom>(s == "eeprom512" ? 0x200 : 0x2000, 0);
    // Typical block-write time, not the maximum.
    part->SetClock(now, EepromBlockWriteNs(false));
    slot->saveData = part->data();
    slot->eeprom = part;
    slot->serialEeprom = part;
  } else if (s == "cartflash" && slot->flash) {
    // The saves share one chip with the game, whose cells are not modelled:
    // a game that can be flashed has no such area here.
    error = "the cartflash backup memory is the cartridge's own chip; use it with --cart none or rom";
    return nullptr;
  } else if (s == "cartflash") {
    // The area wraps the empty or ROM device and becomes what the console sees.
    auto area = std::make_shared<CartridgeFlashBackup>(device, CartridgeFlashBackup::Timing{0, 0});
    area->SetClock(now, CartridgeFlashAreaTimes(false));
    slot->saveData = area->data();
    slot->cartFlashArea = area;
    device = area;
  }
  // Any branch that set no backup device ends with a NoBackup, so `backup` is never null
  // afterwards.
  if (!slot->backup) slot->backup = std::make_shared<NoBackup>();
  slot->slot = device;
  return slot;
}

bool ResolveCartFile(FileSystem& fs, const std::string& path, std::string& cart, std::string& save, bool change,
                     std::string& error) {
  // Without a cart file, `cart` and `save` stay exactly as given.
  if (path.empty()) return true;
  const std::optional<SlotRecord> record = ReadSlotRecord(fs, path, error);
  // The error, not the record, shows a failed read, since a missing record also gives nullopt.
  if (!error.empty()) return false;
  const std::string unchanged = "; the cart file was left as it was";
  if (!record) {
    // Written before records were kept: what it holds can't be told.
    const bool cartData = fs.Exists(path) && cart.empty();
    const bool saveData = fs.Exists(path + ".sav") && save.empty();
    if (cartData || saveData) {
      error = "can't tell which " + std::string(cartData ? "cartridge" : "backup memory") + " " +
              (cartData ? path : path + ".sav") + " holds: there is no " + path + kSlotRecordSuffix +
              " beside it; give --cart and --save once and it is kept" + unchanged;
      return false;
    }
    return true;
  }
  if (!change) {
    auto refuse = [&](const char* option, const std::string& given, const std::string& recorded, const char* what) {
      error = "can't put --" + std::string(option) + " " + given + " in the slot: " + path + " holds the " + what +
              " " + recorded + "; give --change-cart to change it (what changes starts blank), or another --cart-file" +
              unchanged;
      return false;
    };
    if (!cart.empty() && !SameCart(cart, record->cart)) return refuse("cart", cart, record->cart, "cartridge");
    if (!save.empty() && !SameSave(save, record->save)) return refuse("save", save, record->save, "backup memory");
  }
  // Without `change` the record's names win even when the user gave a matching number, so "1"
  // against a record of "rom" leaves cart as "rom". With `change`, a given name replaces the
  // record's.
  if (cart.empty() || !change) cart = record->cart;
  if (save.empty() || !change) save = record->save;
  return true;
}

bool LoadCartFile(FileSystem& fs, SlotContents& slot, const std::string& path, bool changed, std::string& error) {
  std::vector<std::uint8_t> cart;
  std::vector<std::uint8_t> save;
  std::optional<SlotRecord> record;
  if (changed) {
    // Only a changed cartridge needs the record; otherwise ResolveCartFile has already made the
    // names agree with it.
    record = ReadSlotRecord(fs, path, error);
    if (!error.empty()) return false;
  }
  // An empty slot has capacity 0, so it never reads a dump.
  const bool haveCart = slot.capacity > 0 && fs.Exists(path) && (!record || record->cart == slot.cartName);
  const bool haveSave = !slot.saveData.empty() && fs.Exists(path + ".sav") && (!record || record->save == slot.saveName);
  // Both files are read before anything is applied, so a failed read leaves the slot unchanged.
  if (haveCart && !ReadCartPart(fs, path, slot.capacity, "the cartridge " + slot.cartName, cart, error)) return false;
  if (haveSave &&
      !ReadCartPart(fs, path + ".sav", slot.saveData.size(), "the backup memory " + slot.saveName, save, error)) {
    return false;
  }
  if (haveCart && slot.flash) {
    for (std::uint32_t i = 0; i + 1 < cart.size(); i += 2) {
      // Bytes are read little-endian: 0x34, 0x12 gives 0x1234.
      const std::uint16_t half = static_cast<std::uint16_t>(cart[i] | cart[i + 1] << 8);
      // A halfword is only poked when the file or the chip holds something other than 0xFFFF, so
      // erased space stays untouched.
      if (half != 0xFFFF || slot.flash->Peek(i) != 0xFFFF) slot.flash->Poke(i, half);
    }
  } else if (haveCart && slot.rom) {
    // The ROM image is replaced whole; its size was checked against capacity.
    slot.rom->bytes() = cart;
  }
  if (haveSave) std::copy(save.begin(), save.end(), slot.saveData.begin());
  return true;
}

bool SaveCartFile(FileSystem& fs, const SlotContents& slot, const std::string& path, std::string& error) {
  // Both are tried: a failure of one must not lose the other.
  const bool cart = slot.capacity == 0 || WriteCartPart(fs, path, slot.CartridgeBytes(slot.capacity), error);
  std::string saveError;
  const bool save = slot.saveData.empty() || WriteCartPart(fs, path + ".sav", slot.saveData, saveError);
  // When both writes fail, the two messages are joined.
  if (!save) error = cart ? saveError : error + "; " + saveError;
  if (!cart || !save) return false;
  // A slot with neither part writes no record.
  if (slot.capacity == 0 && slot.saveData.empty()) return true;
  // The record uses the same cart= and save= lines that ReadSlotRecord parses.
  const std::string record = "cart=" + slot.cartName + "\nsave=" + slot.saveName + "\n";
  return WriteCartPart(fs, path + kSlotRecordSuffix,
                       std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()), error);
}

bool CheckCartFileWritable(FileSystem& fs, const SlotContents& slot, const std::string& path, std::string& error) {
  const bool cart = slot.capacity > 0, save = !slot.saveData.empty();
  const std::pair<std::string, bool> files[] = {
      {path, cart}, {path + ".sav", save}, {path + kSlotRecordSuffix, cart || save}};
  for (const auto& [file, written] : files) {
    if (!written) continue;
    // Opened and dropped unwritten: nothing changes.
    if (!fs.CreateReplacing(file)) {
      error = WithReason("can't write the cart file " + file, fs.LastError());
      return false;
    }
  }
  return true;
}

}  // namespace zorbly::sim
