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
// 28F640K3/28F128K3/28F256K3: the J3 figures, unchecked against the K3
//   program and erase table (its buffer holds 64 bytes).
//
// 28F320C3/28F640C3, "Erase and Program Timings", VPP = VCC column:
//   main block erase    1 s    / 5 s      "32-KW Main Block Erase Time"
//   parameter erase     0.5 s  / 4 s      "4-KW Parameter Block Erase Time"
//   word program        12 us  / 200 us   "Word Program Time"
// 28F320B3: the C3 figures, unchecked against the B3 "Erase and Program
//   Timings" (8-KB parameter and 64-KB main blocks; its word program may
//   be slower).
// The 0x00B0/0x00E2 part and the 0x001C/0x0020 page-programming part: the
//   C3 figures, and for the page program the J3 per-byte time; unchecked.
//
// 0x0004/0x22DA and 0x0004/0x22C4 boot-sector parts, "Erase and
// Programming Performance"; unchecked:
//   sector erase        0.7 s  / 15 s     "Sector Erase Time"
//   word program        11 us  / 300 us   "Word Programming Time"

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

}  // namespace

const ChipDatasheet* DatasheetFor(std::uint16_t manufacturer, std::uint16_t device) {
  for (const Row& row : kRows) {
    if (row.manufacturer == manufacturer && row.device == device) return row.sheet;
  }
  return nullptr;
}

}  // namespace zorbly::sim
