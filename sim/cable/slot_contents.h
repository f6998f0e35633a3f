#pragma once
// What the virtual console has in its cartridge slot and backup socket, made
// from the names a user gives, and kept between runs in a cart file: the
// cartridge space as a raw dump, the backup memory as FILE.sav beside it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/io/file_system.h"
#include "sim/backup/backup_device.h"
#include "sim/backup/cartridge_flash_backup.h"
#include "sim/backup/flash_backup.h"
#include "sim/backup/serial_eeprom.h"
#include "sim/cable/chip_busy_time.h"
#include "sim/cable/simulated_time.h"
#include "sim/cartridge/cartridge_device.h"
#include "sim/cartridge/flash_cartridge.h"
#include "sim/cartridge/rom_cartridge.h"

namespace zorbly::sim {

struct SlotContents {
  std::string cartName;       // catalogue name, "rom" or "none"
  std::uint32_t kind = 0;     // what identification should report
  std::uint32_t capacity = 0; // bytes of cartridge space kept in the cart file
  std::shared_ptr<FlashCartridge> flash;
  std::shared_ptr<ChipBusyTime> timedFlash;
  std::shared_ptr<RomCartridge> rom;
  std::shared_ptr<CartridgeDevice> slot;  // what the console sees
  std::string saveName;
  std::shared_ptr<BackupDevice> backup;
  std::shared_ptr<EepromDevice> eeprom;
  std::span<std::uint8_t> saveData;  // the backup memory's cells; empty without one
  // The backup part where it has datasheet busy times (on the console's clock).
  std::shared_ptr<FlashBackup> flashBackup;
  std::shared_ptr<CartridgeFlashBackup> cartFlashArea;
  std::shared_ptr<SerialEeprom> serialEeprom;

  // The backup part's erases, programs and writes so far: what it needs at
  // the least.
  std::uint64_t BackupBusyNs() const;

  // `count` bytes of cartridge space from `offset`, as the cells hold them.
  std::vector<std::uint8_t> CartridgeBytes(std::uint32_t count, std::uint32_t offset = 0) const;
};

// Null with `error` set when a name is unknown.
std::unique_ptr<SlotContents> MakeSlot(const std::string& cart, const std::string& save, SimulatedTime& time,
                                       std::string& error);

// "NAME  kind K  capacity C  block B" per catalogue entry.
std::vector<std::string> CartridgeLines();

// Beside the cart file FILE (and FILE.sav), FILE.slot records which
// cartridge and backup memory they hold: "cart=NAME" and "save=NAME" lines.
inline constexpr const char* kSlotRecordSuffix = ".slot";

// What the user asked to put in the slot, with the cart file's record: an
// empty `cart` or `save` takes the record's; one the record contradicts is
// refused unless `change` (the cartridge is then changed: what differs
// starts blank). A number matches a record of that kind or type, which then
// keeps its own name. A cart file written without a record needs --cart
// (and --save for its .sav) once. False with `error` when refused or the
// record can't be read. Without a cart file, nothing is done.
bool ResolveCartFile(FileSystem& fs, const std::string& path, std::string& cart, std::string& save, bool change,
                     std::string& error);

// Loads FILE (and FILE.sav) when present. With `changed` (the user changed
// the cartridge, see ResolveCartFile), what FILE.slot names otherwise than
// the slot holds is not loaded: it starts blank. False with `error` when a
// file is there but unreadable or of the wrong size; nothing is changed
// then.
bool LoadCartFile(FileSystem& fs, SlotContents& slot, const std::string& path, bool changed, std::string& error);
// Replaces FILE, FILE.sav and FILE.slot whole through `fs`, so an
// interrupted save keeps the old ones.
bool SaveCartFile(FileSystem& fs, const SlotContents& slot, const std::string& path, std::string& error);
// False with `error` when FILE, FILE.sav or FILE.slot could not be written
// (a folder, read-only, no such folder); writes nothing.
bool CheckCartFileWritable(FileSystem& fs, const SlotContents& slot, const std::string& path, std::string& error);

}  // namespace zorbly::sim
