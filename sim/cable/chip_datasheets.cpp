#include "sim/cable/chip_datasheets.h"

namespace zorbly::sim {

namespace {

constexpr std::uint64_t kUs = 1'000;
constexpr std::uint64_t kMs = 1'000'000;

// Where each figure comes from (typical / maximum; VCC 2.7-3.6 V, VPP at VCC).
// "Unchecked" marks a figure not yet compared with the part's own table.
//
// 28F320J3/28F640J3/28F128J3, "Block Erase, Program, and Lock-Bit
// Configuration Performance":
//   block erase         1.0 s  / 5.0 s    "Block Erase Time"
//   word program        210 us / 630 us   "Byte Program Time (Using Word/Byte Program Command)"
//   buffered, per byte  6.8 us / 20.4 us  "Write Buffer Byte Program Time" (32 bytes:
//                                         218 us / 654 us) over 32; 6.8 us is also the
//                                         "effective programming time" of the features page
//   Checked again: the features page's "6.8 us per Byte Effective Programming Time".
// 28F640K3/28F128K3/28F256K3: the J3 figures, unchecked against the K3
//   program and erase table, which was not reachable (searched again: only
//   the data sheet's features page is stored); that page gives the
//   "32-Word Write Buffer" (64 bytes), 64 K-word blocks and a 25 us typical
//   suspend latency, no program or erase time.
//
// 28F320C3/28F640C3, "Erase and Program Timings", VPP = VCC column:
//   main block erase    1 s    / 5 s      "32-KW Main Block Erase Time"
//   parameter erase     0.5 s  / 4 s      "4-KW Parameter Block Erase Time"
//   word program        12 us  / 200 us   "Word Program Time"
// 28F320B3: the C3 figures, unchecked against the B3 "Erase and Program
//   Timings" (8-KB parameter and 64-KB main blocks; its word program may
//   be slower). Searched again: the B3 data sheets reachable stop at their
//   features page (block sizes, 70 ns reads), no timing table.
// The 0x00B0/0x00E2 part and the 0x001C/0x0020 page-programming part: the
//   C3 figures, and for the page program the J3 per-byte time; unchecked.
//   Searched again: the 32 Mbit boot-block parts of the 0x00B0 maker that
//   were found stop at their cover and notice pages.
//
// 0x0004/0x22DA and 0x0004/0x22C4 boot-sector parts: figures of the
// command-set family's "Erase and Programming Performance" table; the two
// parts' own tables were not reachable, so unchecked. The family table seen
// (a byte-wide member's, 4 Mbit) gives sector erase 0.7 s / 15 s and byte
// program 9 us / 300 us; the word figure below is the x16 members':
//   sector erase        0.7 s  / 15 s     "Sector Erase Time"
//   word program        11 us  / 300 us   "Word Programming Time"
// Looked for again: the 8 Mbit part's own data sheet (TE/BE revision) is
// reachable only as far as its command and erase descriptions, which say
// that commands written during a program are ignored (so the next program's
// four cycles wait for the end of the last) and name no faster program
// mode; its performance table and the 16 Mbit part's were not found.

constexpr ChipDatasheet kStrataJ3{
    "J3",
    {.blockEraseNs = 1'000 * kMs, .wordProgramNs = 210 * kUs, .bufferedByteNs = 6'800},
    {.blockEraseNs = 5'000 * kMs, .wordProgramNs = 630 * kUs, .bufferedByteNs = 20'400},
};

constexpr ChipDatasheet kStrataK3{"K3", kStrataJ3.typical, kStrataJ3.maximum};

constexpr OperationTimes kBootBlockTypical{
    .blockEraseNs = 1'000 * kMs, .parameterEraseNs = 500 * kMs, .wordProgramNs = 12 * kUs};
constexpr OperationTimes kBootBlockMaximum{
    .blockEraseNs = 5'000 * kMs, .parameterEraseNs = 4'000 * kMs, .wordProgramNs = 200 * kUs};

constexpr ChipDatasheet kBootBlockB3{"B3", kBootBlockTypical, kBootBlockMaximum};
constexpr ChipDatasheet kBootBlockC3{"C3", kBootBlockTypical, kBootBlockMaximum};
constexpr ChipDatasheet kBootBlock00E2{"0x00E2 boot block", kBootBlockTypical, kBootBlockMaximum};

constexpr OperationTimes WithBuffered(OperationTimes times, std::uint64_t perByteNs) {
  times.bufferedByteNs = perByteNs;
  return times;
}

constexpr ChipDatasheet kPage0020{
    "0x0020 page program",
    WithBuffered(kBootBlockTypical, kStrataJ3.typical.bufferedByteNs),
    WithBuffered(kBootBlockMaximum, kStrataJ3.maximum.bufferedByteNs),
};

constexpr ChipDatasheet kSequence{
    "command sequence",
    {.sectorEraseNs = 700 * kMs, .sequenceProgramNs = 11 * kUs},
    {.sectorEraseNs = 15'000 * kMs, .sequenceProgramNs = 300 * kUs},
};

struct Row {
  std::uint16_t manufacturer;
  std::uint16_t device;
  const ChipDatasheet* sheet;
};

constexpr Row kRows[] = {
    {0x0089, 0x0016, &kStrataJ3},     {0x0089, 0x0017, &kStrataJ3},     {0x0089, 0x0018, &kStrataJ3},
    {0x0089, 0x8801, &kStrataK3},     {0x0089, 0x8802, &kStrataK3},     {0x0089, 0x8803, &kStrataK3},
    {0x0089, 0x8896, &kBootBlockB3},  {0x0089, 0x8897, &kBootBlockB3},  {0x0089, 0x88C4, &kBootBlockC3},
    {0x0089, 0x88C5, &kBootBlockC3},  {0x0089, 0x88CC, &kBootBlockC3},  {0x0089, 0x88CD, &kBootBlockC3},
    {0x00B0, 0x00E2, &kBootBlock00E2}, {0x001C, 0x0020, &kPage0020},    {0x0004, 0x22DA, &kSequence},
    {0x0004, 0x22C4, &kSequence},
};

// Backup memory. SST39VF512 (0xBF/0xD4), features and byte-program
// section of its data sheet:
//   sector erase   18 ms typical        "Sector-Erase Time: 18 ms (typical)"
//   chip erase     70 ms typical        "Chip-Erase Time: 70 ms (typical)"
//   byte program   14 us / 20 us        "Byte-Program Time: 14 us (typical)", "will be
//                                       completed, within 20 us"
//   the maxima of the erases (25 ms, 100 ms, the AC table's TSE and TSCE): unchecked
//   (the stored copies of the data sheet reach its byte-program section, not the
//   AC table).
// The other 64 KB and 128 KB parts (0xC2/0x1C, 0x32/0x1B, 0xC2/0x09, 0x62/0x13):
//   the SST figures, unchecked against their own tables (none found).
// 0x1F/0x3D (AT29LV512), a part that writes whole 128-byte pages: 20 ms a page at
//   most, from its features list ("Fast Sector Program Cycle Time - 20 ms Max.");
//   the 10 ms typical figure is unchecked (the features list gives no typical).
// The cartridge-flash area's 0x00B0/0x009F chip: the boot-block figures above
//   (12 us / 200 us a halfword, 1 s / 5 s a 64 KB block, 0.5 s / 4 s an 8 KB
//   block), unchecked.
// Serial EEPROM, 8-byte block write cycle: 5 ms / 10 ms, unchecked (no table
//   of these parts was reachable, searched again).

constexpr FlashBackupTimes kSuperFlashTypical{
    .byteProgramNs = 14 * kUs, .sectorEraseNs = 18 * kMs, .chipEraseNs = 70 * kMs};
constexpr FlashBackupTimes kSuperFlashMaximum{
    .byteProgramNs = 20 * kUs, .sectorEraseNs = 25 * kMs, .chipEraseNs = 100 * kMs};
constexpr FlashBackupDatasheet kSst39vf512{"SST39VF512", kSuperFlashTypical, kSuperFlashMaximum};
constexpr FlashBackupDatasheet kSectorParts{"sector-erase part", kSuperFlashTypical, kSuperFlashMaximum};
constexpr FlashBackupDatasheet kPagePart{"page-write part", {.pageProgramNs = 10 * kMs}, {.pageProgramNs = 20 * kMs}};

struct BackupRow {
  std::uint8_t manufacturer;
  std::uint8_t device;
  const FlashBackupDatasheet* sheet;
};

constexpr BackupRow kBackupRows[] = {
    {0xBF, 0xD4, &kSst39vf512}, {0x1F, 0x3D, &kPagePart},    {0xC2, 0x1C, &kSectorParts},
    {0x32, 0x1B, &kSectorParts}, {0xC2, 0x09, &kSectorParts}, {0x62, 0x13, &kSectorParts},
};

}  // namespace

const FlashBackupDatasheet* FlashBackupDatasheetFor(std::uint8_t manufacturer, std::uint8_t device) {
  for (const BackupRow& row : kBackupRows) {
    if (row.manufacturer == manufacturer && row.device == device) return row.sheet;
  }
  return nullptr;
}

CartridgeFlashBackupTimes CartridgeFlashAreaTimes(bool maximum) {
  const OperationTimes& t = maximum ? kBootBlock00E2.maximum : kBootBlock00E2.typical;
  return {.programNs = t.wordProgramNs, .blockEraseNs = t.blockEraseNs, .parameterEraseNs = t.parameterEraseNs};
}

std::uint64_t EepromBlockWriteNs(bool maximum) { return maximum ? 10 * kMs : 5 * kMs; }

const ChipDatasheet* DatasheetFor(std::uint16_t manufacturer, std::uint16_t device) {
  for (const Row& row : kRows) {
    if (row.manufacturer == manufacturer && row.device == device) return row.sheet;
  }
  return nullptr;
}

}  // namespace zorbly::sim
