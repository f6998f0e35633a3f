// How long a real console and cable would take to receive a 4 MB image on a
// kind 3 cartridge (a chip pair with 256 KB erase blocks), measured on the
// simulated clock of the virtual cable: the console's cycles (per-instruction
// timing with the bus wait states), link words of 16 us that overlap
// whatever the loader does while they shift, and chips busy for their
// datasheets' times. The goal is a link-bound transfer: on a blank
// cartridge the link's own time, on one holding data the larger of the
// link's time and the chips' own erase + program time.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cable/virtual_cable.h"

namespace {

namespace protocol = zorbly::protocol;
using zorbly::cable::CableStatus;
using zorbly::sim::SimulatedTime;
using zorbly::sim::VirtualCable;

constexpr std::uint32_t kTimeoutMs = 5000;
constexpr std::uint32_t kImageBytes = 4 * 1024 * 1024;
constexpr std::uint32_t kChunkWords = 8192;

struct Host {
  VirtualCable& cable;
  bool ok = true;

  void Check(CableStatus status, const char* what) {
    if (status != CableStatus::kOk && ok) {
      std::fprintf(stderr, "download_time_bench: %s failed\n", what);
      ok = false;
    }
  }
  static std::vector<std::uint8_t> Bytes(const std::uint32_t* words, std::size_t n) {
    std::vector<std::uint8_t> bytes(n * 4);
    for (std::size_t i = 0; i < n * 4; ++i) bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return bytes;
  }
  std::uint32_t Read() {
    std::uint8_t b[4] = {};
    Check(cable.ReadReply(b, kTimeoutMs), "reply");
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | std::uint32_t{b[3]} << 24;
  }
  std::uint32_t Variable(int id) {
    Check(cable.WriteCommand(std::vector<std::uint8_t>{0x03, static_cast<std::uint8_t>(id)}, kTimeoutMs), "variable");
    return Read();
  }
  void Call(std::uint32_t code, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
    const std::uint32_t words[] = {code, a1, a2, 0};
    std::vector<std::uint8_t> packet = {0x00, 4};
    const auto body = Bytes(words, 4);
    packet.insert(packet.end(), body.begin(), body.end());
    Check(cable.WriteCommand(packet, kTimeoutMs), "call");
  }
  void Write(const std::uint32_t* words, std::size_t n, bool boot) {
    std::vector<std::uint8_t> packet = {0x02, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
    if (boot) packet.insert(packet.end(), {0x0A, 0, 0, 0, 0});
    Check(cable.WriteCommand(packet, kTimeoutMs), "bulk write packet");
    Check(cable.WriteData(Bytes(words, n), kTimeoutMs), "bulk write data");
  }
  std::vector<std::uint32_t> Ask(std::uint32_t code, std::size_t n) {
    Call(code);
    Check(cable.WriteCommand(std::vector<std::uint8_t>{0x01, static_cast<std::uint8_t>(n), 0}, kTimeoutMs),
          "bulk read");
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < n; ++i) words.push_back(Read());
    return words;
  }
};

double Seconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }

struct Figures {
  bool ok = false;
  std::uint32_t kind = 0, capacity = 0, blockSize = 0;
  std::uint64_t totalNs = 0, linkNs = 0, busyNs = 0, linkWaitNs = 0, waitNs = 0, chipNs = 0, erases = 0,
                programs = 0;
  double hostSeconds = 0;
};

// One download of the 4 MB image; `used` fills every erase block first, as
// an earlier image would.
Figures Download(bool used, const std::vector<std::uint32_t>& image,
                 const zorbly::sim::ChipDurations& durations = {}) {
  Figures f;
  zorbly::sim::VirtualConsoleOptions options;
  options.cart = std::to_string(3);  // the first catalogue cartridge of kind 3
  std::string error;
  auto cable = VirtualCable::Create(options, error);
  if (!cable) {
    std::fprintf(stderr, "download_time_bench: %s\n", error.c_str());
    return f;
  }
  cable->slot().timedFlash->SetDurations(durations);
  if (used) {
    for (std::uint32_t at = 0; at < kImageBytes; at += 0x10000) {
      cable->slot().flash->Poke(at, 0x1234);
      cable->slot().flash->Poke(at + 2, 0x5678);
    }
  }
  Host host{*cable};
  host.Check(cable->Open(), "open");
  while (host.ok && (host.Variable(0) & 3) != 3) cable->Sleep(100);

  const std::uint32_t length = static_cast<std::uint32_t>(zorbly::ConsoleLoaderSize);
  std::vector<std::uint32_t> loader((length + 3) / 4, 0);
  for (std::size_t i = 0; i < length; ++i) loader[i / 4] |= std::uint32_t{zorbly::ConsoleLoader[i]} << (8 * (i % 4));
  host.Write(&length, 1, true);
  host.Write(loader.data(), loader.size(), true);
  cable->Sleep(100);
  host.Ask(protocol::kLoaderInfo, 1);
  const std::vector<std::uint32_t> facts = host.Ask(protocol::kCartInfo, 3);
  if (facts.size() == 3) {
    f.kind = facts[0];
    f.capacity = facts[1];
    f.blockSize = facts[2];
  }

  SimulatedTime& time = cable->time();
  const std::uint64_t startNs = time.NowNs();
  const std::uint64_t startBusy = time.busyNs();
  const std::uint64_t startLink = time.linkNs();
  const std::uint64_t startLinkWait = time.linkWaitNs();
  const std::uint64_t startWait = time.chipWaitNs();
  const std::uint64_t startChip = cable->slot().timedFlash->busiestChipNs();
  const auto hostStart = std::chrono::steady_clock::now();

  host.Call(protocol::kFlashWrite, 0, kImageBytes);
  for (std::size_t at = 0; host.ok && at < image.size(); at += kChunkWords) {
    host.Write(image.data() + at, kChunkWords, false);
  }
  host.Call(protocol::kFlashEnd);

  f.hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
  f.totalNs = time.NowNs() - startNs;
  f.busyNs = time.busyNs() - startBusy;
  f.linkNs = time.linkNs() - startLink;
  f.linkWaitNs = time.linkWaitNs() - startLinkWait;
  f.waitNs = time.chipWaitNs() - startWait;
  f.chipNs = cable->slot().timedFlash->busiestChipNs() - startChip;
  f.erases = cable->slot().timedFlash->erases();
  f.programs = cable->slot().timedFlash->programs();

  const auto bytes = cable->slot().CartridgeBytes(kImageBytes);
  bool same = bytes.size() == kImageBytes;
  for (std::size_t i = 0; same && i < kImageBytes; ++i) {
    same = bytes[i] == static_cast<std::uint8_t>(image[i / 4] >> (8 * (i % 4)));
  }
  f.ok = host.ok && same;
  return f;
}

double Share(std::uint64_t part, std::uint64_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

int main() {
  std::mt19937 rng(7);
  std::vector<std::uint32_t> image(kImageBytes / 4);
  for (auto& w : image) w = rng();

  const Figures blank = Download(false, image);
  const Figures used = Download(true, image);
  const Figures worst = Download(true, image, zorbly::sim::ChipDurations::WorstCase());
  if (!blank.ok || !used.ok || !worst.ok) {
    std::fprintf(stderr, "download_time_bench: a download failed or the cartridge does not hold the image\n");
    return 1;
  }
  std::printf("Simulated time of a 4 MB download to a kind %u cartridge (%u MB, %u KB erase blocks),\n"
              "from the FlashWrite call to FlashEnd\n\n",
              blank.kind, blank.capacity >> 20, blank.blockSize >> 10);
  std::printf("%-38s %16s %16s %16s\n", "", "blank cartridge", "holding data", "same, worst chips");
  auto row = [&](const char* what, auto value) {
    std::printf("%-38s %16s %16s %16s\n", what, value(blank).c_str(), value(used).c_str(), value(worst).c_str());
  };
  auto seconds = [](std::uint64_t ns, std::uint64_t total) {
    char text[40];
    std::snprintf(text, sizeof text, "%6.2f s %5.1f%%", Seconds(ns), Share(ns, total));
    return std::string(text);
  };
  auto ratio = [](std::uint64_t a, std::uint64_t b) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", static_cast<double>(a) / static_cast<double>(b));
    return std::string(t);
  };
  row("total", [](const Figures& f) {
    char t[32];
    std::snprintf(t, sizeof t, "%6.2f s", Seconds(f.totalNs));
    return std::string(t);
  });
  row("  console running the loader", [&](const Figures& f) { return seconds(f.busyNs, f.totalNs); });
  row("  waiting for the link", [&](const Figures& f) { return seconds(f.linkWaitNs, f.totalNs); });
  row("  waiting for busy chips", [&](const Figures& f) { return seconds(f.waitNs, f.totalNs); });
  row("link time (words x 16 us)", [](const Figures& f) {
    char t[32];
    std::snprintf(t, sizeof t, "%6.2f s", Seconds(f.linkNs));
    return std::string(t);
  });
  row("chips' own erase + program time", [](const Figures& f) {
    char t[32];
    std::snprintf(t, sizeof t, "%6.2f s", Seconds(f.chipNs));
    return std::string(t);
  });
  row("console cycles per word", [](const Figures& f) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", Seconds(f.totalNs) * 16777216.0 / static_cast<double>(kImageBytes / 4));
    return std::string(t);
  });
  row("block erases / program operations", [](const Figures& f) {
    return std::to_string(f.erases) + " / " + std::to_string(f.programs);
  });
  row("total / link time", [&](const Figures& f) { return ratio(f.totalNs, f.linkNs); });
  row("total / max(link, chips)", [&](const Figures& f) { return ratio(f.totalNs, std::max(f.linkNs, f.chipNs)); });
  row("host time of the simulation", [](const Figures& f) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f s", f.hostSeconds);
    return std::string(t);
  });
  std::printf("\nModel: %llu ns per link word (2 MHz shift clock), overlapping the console's work;\n"
              "console cycles at 16.78 MHz from per-instruction timing with the bus wait states;\n"
              "chips busy for their datasheets' typical times (last column: maximum times).\n",
              static_cast<unsigned long long>(SimulatedTime::kLinkWordNs));
  std::printf("link-bound ratio: blank %.3f, holding data %.3f\n",
              static_cast<double>(blank.totalNs) / static_cast<double>(blank.linkNs),
              static_cast<double>(used.totalNs) / static_cast<double>(std::max(used.linkNs, used.chipNs)));
  return 0;
}
