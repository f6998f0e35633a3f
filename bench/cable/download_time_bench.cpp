// How long a real console and cable would take to receive a 4 MB image on a
// kind 3 cartridge (a chip pair with 256 KB erase blocks), measured on the
// simulated clock of the virtual cable: link words at the 2 MHz shift clock,
// the loader's instructions at the console's clock, and the waits for chips
// that are still erasing or programming. The goal is a link-bound transfer:
// the loader's own share small, so that only the link and the chips count.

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

}  // namespace

int main() {
  zorbly::sim::VirtualConsoleOptions options;
  options.cart = std::to_string(3);  // the first catalogue cartridge of kind 3
  std::string error;
  auto cable = VirtualCable::Create(options, error);
  if (!cable) {
    std::fprintf(stderr, "download_time_bench: %s\n", error.c_str());
    return 1;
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

  std::mt19937 rng(7);
  std::vector<std::uint32_t> image(kImageBytes / 4);
  for (auto& w : image) w = rng();

  SimulatedTime& time = cable->time();
  const std::uint64_t startNs = time.NowNs();
  const std::uint64_t startInstructions = time.instructionNs();
  const std::uint64_t startLink = time.linkNs();
  const std::uint64_t startWait = time.chipWaitNs();
  const auto hostStart = std::chrono::steady_clock::now();

  host.Call(protocol::kFlashWrite, 0, kImageBytes);
  for (std::size_t at = 0; host.ok && at < image.size(); at += kChunkWords) {
    host.Write(image.data() + at, kChunkWords, false);
  }
  host.Call(protocol::kFlashEnd);

  const double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
  const std::uint64_t totalNs = time.NowNs() - startNs;
  const std::uint64_t loaderNs = time.instructionNs() - startInstructions;
  const std::uint64_t linkNs = time.linkNs() - startLink;
  const std::uint64_t waitNs = time.chipWaitNs() - startWait;

  const auto bytes = cable->slot().CartridgeBytes(kImageBytes);
  bool same = bytes.size() == kImageBytes;
  for (std::size_t i = 0; same && i < kImageBytes; ++i) same = bytes[i] == static_cast<std::uint8_t>(image[i / 4] >> (8 * (i % 4)));

  std::printf("Simulated download of a 4 MB image to a kind %u cartridge (%s: %u MB, %u KB blocks)\n",
              facts.size() == 3 ? facts[0] : 0, cable->slot().cartName.c_str(),
              facts.size() == 3 ? facts[1] >> 20 : 0, facts.size() == 3 ? facts[2] >> 10 : 0);
  std::printf("  from FlashWrite to FlashEnd     %8.2f s simulated\n", Seconds(totalNs));
  std::printf("  link words (%7llu at 16 us)   %8.2f s  %5.1f%%\n", static_cast<unsigned long long>(linkNs / SimulatedTime::kLinkWordNs),
              Seconds(linkNs), 100.0 * static_cast<double>(linkNs) / static_cast<double>(totalNs));
  std::printf("  loader instructions            %8.2f s  %5.1f%%  (%.1f per word)\n", Seconds(loaderNs),
              100.0 * static_cast<double>(loaderNs) / static_cast<double>(totalNs),
              static_cast<double>(loaderNs) / SimulatedTime::kInstructionNs / static_cast<double>(image.size()));
  std::printf("  waiting for busy chips          %8.2f s  %5.1f%%  (%llu erases, %llu programs)\n", Seconds(waitNs),
              100.0 * static_cast<double>(waitNs) / static_cast<double>(totalNs),
              static_cast<unsigned long long>(cable->slot().timedFlash->erases()),
              static_cast<unsigned long long>(cable->slot().timedFlash->programs()));
  std::printf("  link-only lower bound           %8.2f s; simulated/link ratio %.3f\n", Seconds(linkNs),
              static_cast<double>(totalNs) / static_cast<double>(linkNs));
  std::printf("  host time of the simulation     %8.2f s\n", hostSeconds);
  std::printf("  cartridge holds the image: %s\n", same ? "yes" : "NO");
  std::printf("Goal: link-bound, the loader never the bottleneck (its share small, ratio near 1).\n");
  return host.ok && same ? 0 : 1;
}
