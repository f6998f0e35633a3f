#include "core/console/save_types.h"

#include "remote_protocol.h"

namespace zorbly::console {
namespace {

constexpr SaveTypeChoice kChoices[] = {
    {"none", protocol::kSaveNone, "no backup memory"},
    {"sram32k", protocol::kSaveSram32K, "SRAM 32 KB"},
    {"sram64k", protocol::kSaveSramBanked, "banked SRAM, 64 KB"},
    {"sram128k", protocol::kSaveSramBanked, "banked SRAM, 128 KB: two banks behind a mapper"},
    {"flash64k", protocol::kSaveFlash64K, "flash 64 KB"},
    {"eeprom512", protocol::kSaveEeprom512, "EEPROM 512 bytes"},
    {"eeprom8k", protocol::kSaveEeprom8K, "EEPROM 8 KB"},
    {"flash128k", protocol::kSaveFlash128K, "flash 128 KB"},
    {"cartflash", protocol::kSaveCartFlash, "cartridge flash save area (1 MB)"},
};

}  // namespace

std::span<const SaveTypeChoice> SaveTypeChoices() { return kChoices; }

std::optional<SaveTypeChoice> FindSaveTypeChoice(std::string_view text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') {
    const std::uint32_t type = static_cast<std::uint32_t>(text[0] - '0');
    for (const SaveTypeChoice& choice : kChoices) {
      if (choice.type == type) return choice;
    }
  }
  for (const SaveTypeChoice& choice : kChoices) {
    if (choice.name == text) return choice;
  }
  return std::nullopt;
}

const char* SaveTypeName(std::uint32_t type) {
  switch (type) {
    case protocol::kSaveSram32K: return "SRAM 32 KB";
    case protocol::kSaveSramBanked: return "banked SRAM";
    case protocol::kSaveFlash64K: return "flash 64 KB";
    case protocol::kSaveEeprom512: return "EEPROM 512 bytes";
    case protocol::kSaveEeprom8K: return "EEPROM 8 KB";
    case protocol::kSaveFlash128K: return "flash 128 KB";
    case protocol::kSaveCartFlash: return "cartridge flash save area (1 MB)";
    default: return "none";
  }
}

}  // namespace zorbly::console
