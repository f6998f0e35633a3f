// ARM instructions the loader spends per streamed word when it writes each
// kind of flash cartridge, on chips that finish every operation before the
// first status read, so no busy wait adds to the count. The loader spends
// instructions on purpose to keep the link and the chips busy (status
// polls, looks at the clock), so this is a measure of its work, not of its
// speed: receive_loop_bench times each kind on the console's clock.

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "loader/host/console_loader.h"
#include "loader/include/remote_protocol.h"
#include "sim/cartridge/flash_catalogue.h"
#include "sim/loader_session.h"

namespace {

namespace protocol = zorbly::protocol;
using zorbly::sim::LoaderSession;
using zorbly::sim::StopReason;

constexpr std::uint32_t kLength = 0x40000;  // 256 KB: whole blocks on every kind

std::vector<std::uint32_t> RandomWords(std::size_t count) {
  std::mt19937 rng(1);
  std::vector<std::uint32_t> words(count);
  for (auto& w : words) w = rng();
  return words;
}

// Instructions of one call with its data, the call words included.
std::uint64_t Run(LoaderSession& session, std::uint32_t code, std::uint32_t offset,
                  const std::vector<std::uint32_t>& data, bool& ok) {
  std::vector<std::uint32_t> words = {code, offset, kLength, 0};
  words.insert(words.end(), data.begin(), data.end());
  auto& console = session.console();
  console.ResetInstructionCount();
  const std::uint64_t before = console.instructionsExecuted();
  ok = session.Send(words) == StopReason::kWaitingForLink && session.PendingToLoader() == 0;
  return console.instructionsExecuted() - before;
}

}  // namespace

int main() {
  const char* cartridges[] = {"intel-0017", "intel-0017-pair", "sharp-00e2", "sequence-22da",
                              "sequence-22c4", "intel-8897", "intel-88c4-pair", "page-001c-pair"};
  const zorbly::sim::ChipTiming instant{0, 0, 0};
  const std::vector<std::uint32_t> data = RandomWords(kLength / 4);
  const double words = static_cast<double>(data.size());

  std::printf("Flash streaming work per word (%u KB per call, chips never busy)\n", kLength / 1024);
  std::printf("%-16s %4s %12s %14s %14s\n", "cartridge", "kind", "FlashProgram", "FlashWrite", "FlashWrite");
  std::printf("%-16s %4s %12s %14s %14s\n", "", "", "", "blank blocks", "blocks w/ data");
  bool allOk = true;
  double worst = 0;
  for (const char* name : cartridges) {
    const auto& entry = zorbly::sim::FindInCatalogue(name);
    auto cart = entry.make(instant);
    LoaderSession session;
    session.console().PlugCartridge(cart);
    session.console().SetInstructionCounting(true);
    session.Call(protocol::kCartInfo);
    session.Receive(3);

    bool ok1 = false, ok2 = false, ok3 = false;
    // Blank blocks: the blank check reads every halfword, then programs.
    const std::uint64_t write = Run(session, protocol::kFlashWrite, 0, data, ok1);
    // Programming alone, into the next erased stretch.
    const std::uint64_t program = Run(session, protocol::kFlashProgram, kLength, data, ok2);
    // Blocks that hold data: the blank check stops at once, then erases.
    const std::uint64_t rewrite = Run(session, protocol::kFlashWrite, 0, data, ok3);
    allOk = allOk && ok1 && ok2 && ok3;
    const double p = static_cast<double>(program) / words;
    const double w = static_cast<double>(write) / words;
    const double r = static_cast<double>(rewrite) / words;
    worst = std::max({worst, p, w, r});
    std::printf("%-16s %4u %12.1f %14.1f %14.1f%s\n", name, entry.kind, p, w, r,
                ok1 && ok2 && ok3 ? "" : "  (call did not complete)");
  }
  std::printf("worst: %.1f instructions per word (receive_loop_bench gives the time per word)\n", worst);
  std::printf("resident part: %zu bytes\n", zorbly::ConsoleLoaderResidentSize);
  return allOk ? 0 : 1;
}
