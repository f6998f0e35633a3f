// Re-flashing only what changed against writing the whole image, on the
// simulated clock of the virtual cable (link words at the 2 MHz shift clock,
// the loader's instructions, chips busy erasing and programming): an 8 MB
// image on a kind 3 cartridge (256 KB erase blocks) in which one 256 KB ROM
// in the middle changed. Goal: the changed-only download takes at most 10%
// of the full one.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/cable/download_session.h"
#include "core/cable/download_status.h"
#include "core/console/flash_check.h"
#include "core/io/memory_file_system.h"
#include "loader/host/console_loader.h"
#include "sim/cable/started_loader.h"
#include "sim/cable/virtual_cable.h"
#include "tests/support/noise.h"

namespace {

using namespace zorbly;

constexpr std::uint32_t kImageBytes = 8 * 1024 * 1024;
constexpr std::uint32_t kRomBytes = 256 * 1024;
constexpr std::uint32_t kEntryHeader = 48;

using zorbly::testing::Noise;

struct FlashChoices {
  bool verify = false;
  bool changedOnly = false;
};

struct Timed {
  double seconds = 0;
  bool ok = false;
  console::FlashCheckReport check;
};

Timed Download(sim::VirtualCable& cable, MemoryFileSystem& fs, const std::vector<std::uint8_t>& image,
               FlashChoices options) {
  fs.SetFile("image.gba", image);
  sim::QuietStatus status;
  cable::DownloadSession session(cable, cable, fs, status,
                                 std::span<const std::uint8_t>(ConsoleLoader, ConsoleLoaderSize));
  const std::uint64_t start = cable.time().NowNs();
  cable::DownloadReport report = session.DownloadImage(
      {.imagePath = "image.gba", .verify = options.verify, .changedOnly = options.changedOnly});
  Timed timed;
  timed.seconds = static_cast<double>(cable.time().NowNs() - start) / 1e9;
  timed.ok = report.ok();
  timed.check = report.flashCheck.value_or(console::FlashCheckReport{});
  if (!report.ok()) std::fprintf(stderr, "download failed: %s\n", report.message.c_str());
  return timed;
}

}  // namespace

int main() {
  sim::VirtualConsoleOptions options;
  options.cart = "3";
  std::string error;
  std::unique_ptr<sim::VirtualCable> cable = sim::VirtualCable::Create(options, error);
  if (!cable) {
    std::fprintf(stderr, "changed_only_bench: %s\n", error.c_str());
    return 1;
  }
  MemoryFileSystem fs;

  // The image: ROMs of 256 KB behind 48-byte entry headers; the one in the
  // middle changes, so it straddles two erase blocks as it would in a build.
  std::vector<std::uint8_t> image = Noise(kImageBytes, 1);
  const Timed first = Download(*cable, fs, image, {});
  const std::uint32_t changedAt = kImageBytes / 2 + kEntryHeader;
  const std::vector<std::uint8_t> rom = Noise(kRomBytes, 2);
  std::copy(rom.begin(), rom.end(), image.begin() + changedAt);

  const Timed full = Download(*cable, fs, image, {});
  std::copy(rom.begin(), rom.end(), image.begin() + changedAt);
  for (std::size_t i = 0; i < kRomBytes; ++i) image[changedAt + i] ^= 0x5A;  // change it again
  const Timed changed = Download(*cable, fs, image, {.changedOnly = true});
  const std::vector<std::uint8_t> held = cable->slot().CartridgeBytes(kImageBytes);

  std::printf("kind 3 cartridge, %u MB image, one %u KB ROM at 0x%X changed\n", kImageBytes >> 20, kRomBytes >> 10,
              changedAt);
  std::printf("first write (loader upload included): %.2f s simulated%s\n", first.seconds, first.ok ? "" : " FAILED");
  std::printf("full write of the changed image:      %.2f s simulated%s\n", full.seconds, full.ok ? "" : " FAILED");
  std::printf("changed-only write:                   %.2f s simulated%s; %zu of %zu blocks rewritten (%llu bytes), "
              "cartridge %s the image\n",
              changed.seconds, changed.ok ? "" : " FAILED", changed.check.differing.size(), changed.check.blocksChecked,
              static_cast<unsigned long long>(changed.check.bytesWritten), held == image ? "holds" : "DOES NOT hold");
  std::printf("changed-only / full = %.1f%% (goal <= 10%%)\n", 100.0 * changed.seconds / full.seconds);
  std::printf("of which the check pass over %u MB: about %.2f s (BlockSum, about 1.8 cycles per byte at 16.78 MHz)\n",
              kImageBytes >> 20, kImageBytes * 1.8 / 16777216.0);
  return 0;
}
