#include "sim/cable/slot_contents.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "loader/include/remote_protocol.h"
#include "sim/backup/cartridge_flash_backup.h"
#include "sim/backup/flash_backup.h"
#include "sim/backup/no_backup.h"
#include "sim/backup/serial_eeprom.h"
#include "sim/backup/sram.h"
#include "sim/cartridge/empty_slot.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/cartridge/mapper.h"

namespace zorbly::sim {
namespace {

constexpr std::uint32_t kRomSize = 0x400000;

struct SaveChoice {
  const char* name;
  std::uint32_t type;
};
// The first name of each type is what its number stands for.
constexpr SaveChoice kSaves[] = {
    {"none", protocol::kSaveNone},         {"sram32k", protocol::kSaveSram32K},
    {"sram64k", protocol::kSaveSramBanked}, {"sram128k", protocol::kSaveSramBanked},
    {"flash64k", protocol::kSaveFlash64K}, {"eeprom512", protocol::kSaveEeprom512},
    {"eeprom8k", protocol::kSaveEeprom8K}, {"flash128k", protocol::kSaveFlash128K},
    {"cartflash", protocol::kSaveCartFlash},
};

bool ParseNumber(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
  if (text.empty() || text.size() > 2) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= limit;
}

std::string SaveNameFor(const std::string& save, std::string& error) {
  std::uint32_t type = 0;
  if (ParseNumber(save, 7, type)) {
    for (const SaveChoice& choice : kSaves) {
      if (choice.type == type) return choice.name;
    }
  }
  for (const SaveChoice& choice : kSaves) {
    if (save == choice.name) return choice.name;
  }
  error = "unknown backup memory '" + save +
          "' (use none, sram32k, sram64k, sram128k, flash64k, flash128k, eeprom512, eeprom8k, cartflash or 0-7)";
  return {};
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

bool WriteReplacing(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      error = "cannot write " + path;
      return false;
    }
  }
  std::error_code failed;
  std::filesystem::rename(temporary, path, failed);
  if (failed) {
    std::filesystem::remove(temporary, failed);
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> SlotContents::CartridgeBytes(std::uint32_t count, std::uint32_t offset) const {
  std::vector<std::uint8_t> bytes(count, 0xFF);
  if (flash) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t at = offset + i;
      bytes[i] = static_cast<std::uint8_t>(flash->Peek(at & ~1u) >> ((at & 1) * 8));
    }
  } else if (rom) {
    const auto& image = rom->bytes();
    for (std::uint32_t i = 0; i < count && std::size_t{offset} + i < image.size(); ++i) bytes[i] = image[offset + i];
  }
  return bytes;
}

std::vector<std::string> CartridgeLines() {
  std::vector<std::string> lines;
  for (const CatalogueCartridge& entry : FlashCatalogue()) {
    char line[128];
    std::snprintf(line, sizeof line, "%-26s kind %u  capacity %8u  block %6u", entry.name.c_str(), entry.kind,
                  entry.capacity, entry.blockSize);
    lines.emplace_back(line);
  }
  return lines;
}

std::unique_ptr<SlotContents> MakeSlot(const std::string& cart, const std::string& save, SimulatedTime& time,
                                       std::string& error) {
  auto slot = std::make_unique<SlotContents>();
  slot->saveName = SaveNameFor(save, error);
  if (slot->saveName.empty()) return nullptr;

  std::string name = cart;
  std::uint32_t kind = 0;
  if (ParseNumber(cart, 9, kind)) {
    name = kind == 0 ? "none" : kind == 1 ? "rom" : "";
    for (const CatalogueCartridge& entry : FlashCatalogue()) {
      if (name.empty() && entry.kind == kind) name = entry.name;
    }
  }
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
      if (entry.name == name) found = &entry;
    }
    if (found == nullptr) {
      error = "unknown cartridge '" + cart + "' (use none, rom, a kind 0-9, or a name from --cart list)";
      return nullptr;
    }
    slot->kind = found->kind;
    slot->capacity = found->capacity;
    // The chips' busy time is all ChipBusyTime's, on the simulated clock; a
    // model that also counted busy reads would run a second, unrelated
    // busy period behind it.
    slot->flash = found->make(ChipTiming{0, 0, 0});
    slot->timedFlash = std::make_shared<ChipBusyTime>(slot->flash, time);
    device = slot->timedFlash;
  }
  slot->cartName = name;

  const std::string& s = slot->saveName;
  if (s == "sram32k") {
    auto sram = std::make_shared<Sram>(0x8000);
    slot->saveData = sram->data();
    slot->backup = sram;
  } else if (s == "sram64k" || s == "sram128k") {
    // Banked SRAM takes its bank from the mapper in front of the cartridge.
    auto mapper = std::make_shared<Mapper>(device);
    auto sram = std::make_shared<Sram>(s == "sram64k" ? 0x10000 : 0x20000,
                                       [m = mapper.get()] { return m->BackupBank(); });
    slot->saveData = sram->data();
    slot->backup = sram;
    device = mapper;
  } else if (s == "flash64k" || s == "flash128k") {
    auto chip = s == "flash64k" ? std::make_shared<FlashBackup>(0xBF, 0xD4) : std::make_shared<FlashBackup>(0xC2, 0x09);
    slot->saveData = chip->data();
    slot->backup = chip;
  } else if (s == "eeprom512" || s == "eeprom8k") {
    auto part = std::make_shared<SerialEeprom>(s == "eeprom512" ? 0x200 : 0x2000);
    slot->saveData = part->data();
    slot->eeprom = part;
  } else if (s == "cartflash" && slot->flash) {
    // The saves share one chip with the game, whose cells are not modelled:
    // a game that can be flashed has no such area here.
    error = "the cartflash backup memory is the cartridge's own chip; use it with --cart none or rom";
    return nullptr;
  } else if (s == "cartflash") {
    auto area = std::make_shared<CartridgeFlashBackup>(device);
    slot->saveData = area->data();
    device = area;
  }
  if (!slot->backup) slot->backup = std::make_shared<NoBackup>();
  slot->slot = device;
  return slot;
}

bool LoadCartFile(SlotContents& slot, const std::string& path, std::string& error) {
  std::error_code ignored;
  std::vector<std::uint8_t> cart;
  std::vector<std::uint8_t> save;
  const bool haveCart = slot.capacity > 0 && std::filesystem::exists(path, ignored);
  const bool haveSave = !slot.saveData.empty() && std::filesystem::exists(path + ".sav", ignored);
  if (haveCart) {
    if (!ReadWholeFile(path, cart, error)) return false;
    if (cart.size() != slot.capacity) {
      error = path + " holds " + std::to_string(cart.size()) + " bytes, but a " + slot.cartName +
              " cartridge holds " + std::to_string(slot.capacity);
      return false;
    }
  }
  if (haveSave) {
    if (!ReadWholeFile(path + ".sav", save, error)) return false;
    if (save.size() != slot.saveData.size()) {
      error = path + ".sav holds " + std::to_string(save.size()) + " bytes, but " + slot.saveName + " holds " +
              std::to_string(slot.saveData.size());
      return false;
    }
  }
  if (haveCart && slot.flash) {
    for (std::uint32_t i = 0; i + 1 < cart.size(); i += 2) {
      const std::uint16_t half = static_cast<std::uint16_t>(cart[i] | cart[i + 1] << 8);
      if (half != 0xFFFF || slot.flash->Peek(i) != 0xFFFF) slot.flash->Poke(i, half);
    }
  } else if (haveCart && slot.rom) {
    slot.rom->bytes() = cart;
  }
  if (haveSave) std::copy(save.begin(), save.end(), slot.saveData.begin());
  return true;
}

bool SaveCartFile(const SlotContents& slot, const std::string& path, std::string& error) {
  if (slot.capacity > 0 && !WriteReplacing(path, slot.CartridgeBytes(slot.capacity), error)) return false;
  if (!slot.saveData.empty() && !WriteReplacing(path + ".sav", slot.saveData, error)) return false;
  return true;
}

}  // namespace zorbly::sim
