#include "cli/cable_server_command.h"

#include <cstdio>

#include "cli/exit_status.h"

#if defined(ZORBLY_HAVE_VIRTUAL_CABLE) && !defined(_WIN32)
#include <algorithm>
#include <charconv>
#include <optional>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cli/cable_server_loop.h"
#include "cli/cable_server_usb.h"
#include "cli/cart_file_slot.h"
#include "cli/disk_file_system.h"
#include "cli/download_options.h"
#include "cli/option_value.h"
#include "cli/system_clock.h"
#include "core/cable/cable_address.h"
#include "core/cable/cable_frame.h"
#include "core/cable/cable_frame_server.h"
#include "core/cable/usb_cable_choice.h"
#include "posix/file_lock.h"
#include "posix/tcp_stream.h"
#include "sim/cable/virtual_cable.h"
#endif

namespace zorbly::cli {
namespace {

int Usage(const std::string& error) {
  std::fprintf(stderr, "zorbly: %s\n", error.c_str());
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE  // else there is no such command to show
  std::fprintf(stderr,
               "usage: zorbly cable-server --listen HOST:PORT [--allow-remote] [--once] [--real-time]\n"
               "                           [--ready-after MS] [virtual console options as for download]\n"
               "       zorbly cable-server --listen HOST:PORT --cable usb[:VVVV:PPPP[@BUS.ADDR]] [--allow-remote]\n"
               "                           [--once]\n");
#endif
  return kExitUsage;
}

#if defined(ZORBLY_HAVE_VIRTUAL_CABLE) && !defined(_WIN32)

struct ServerOptions {
  std::string listen;
  bool allowRemote = false;
  bool once = false;
  bool realTime = false;
  DownloadOptions console;
  std::optional<std::uint32_t> readyAfterMs;
  std::string cable;  // a USB cable to serve instead of the virtual console
};

// The simulated console never runs behind the wall clock, so a client's
// real waits (for a console to be switched on) pass on the console too;
// with `realTime` no answer comes sooner than the real link would give it.
class PacedCable : public cable::CableChannels {
 public:
  PacedCable(sim::VirtualCable& cable, cable::Clock& wall, bool realTime)
      : cable_(cable), wall_(wall), realTime_(realTime), wallStart_(wall.NowMs()), simStart_(cable.NowMs()) {}

  cable::CableStatus Open() override { return cable_.Open(); }
  cable::CableStatus WriteCommand(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return Paced([&] { return cable_.WriteCommand(bytes, timeoutMs); });
  }
  cable::CableStatus WriteData(std::span<const std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return Paced([&] { return cable_.WriteData(bytes, timeoutMs); });
  }
  cable::CableStatus ReadReply(std::span<std::uint8_t> bytes, std::uint32_t timeoutMs) override {
    return Paced([&] { return cable_.ReadReply(bytes, timeoutMs); });
  }

 private:
  template <typename Transfer>
  cable::CableStatus Paced(Transfer transfer) {
    const std::uint64_t wall = wall_.NowMs() - wallStart_;
    const std::uint64_t sim = cable_.NowMs() - simStart_;
    if (wall > sim) cable_.Sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(wall - sim, 0xFFFFFFFFu)));
    const cable::CableStatus status = transfer();
    if (realTime_) {
      const std::uint64_t simAfter = cable_.NowMs() - simStart_;
      const std::uint64_t wallAfter = wall_.NowMs() - wallStart_;
      if (simAfter > wallAfter) wall_.Sleep(static_cast<std::uint32_t>(simAfter - wallAfter));
    }
    return status;
  }

  sim::VirtualCable& cable_;
  cable::Clock& wall_;
  bool realTime_;
  std::uint64_t wallStart_;
  std::uint64_t simStart_;
};

std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args, std::string& error) {
  ServerOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const OptionWord option = SplitOption(args[i]);
    const std::string& arg = option.name;
    if (arg == "--allow-remote" || arg == "--once" || arg == "--real-time") {
      if (!TakeSwitch(option, error)) return std::nullopt;
      (arg == "--allow-remote" ? options.allowRemote : arg == "--once" ? options.once : options.realTime) = true;
    } else if (arg == "--listen") {
      if (!TakeOptionValue(args, i, option, options.listen, error)) return std::nullopt;
    } else if (arg == "--ready-after") {
      std::string value;
      if (!TakeOptionValue(args, i, option, value, error)) return std::nullopt;
      std::uint32_t ms = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
      if (ec != std::errc() || end != value.data() + value.size() || ms > 3'600'000) {
        error = "--ready-after takes milliseconds from 0 to 3600000, not '" + value + "'";
        return std::nullopt;
      }
      options.readyAfterMs = ms;
    } else if (arg == "--cable") {
      if (!TakeOptionValue(args, i, option, options.cable, error)) return std::nullopt;
      if (!cable::IsUsbCableWord(options.cable)) {
        error = "cable-server serves the virtual console or a USB cable (--cable usb[:VVVV:PPPP]), not '" +
                options.cable + "'";
        return std::nullopt;
      }
      if (error = CheckCableChoice(options.cable, "--cable"); !error.empty()) return std::nullopt;
    } else if (arg == "--verify" || arg == "--changed-only" || arg == "--trace" || arg == "--truncate") {
      error = arg + " is not an option of cable-server";
      return std::nullopt;
    } else if (ParseDownloadOption(args, i, options.console, error)) {
      if (!error.empty()) return std::nullopt;
    } else {
      error = "unknown option '" + arg + "' for cable-server";
      return std::nullopt;
    }
  }
  if (options.listen.empty()) {
    error = "cable-server needs --listen HOST:PORT";
    return std::nullopt;
  }
  const DownloadOptions& console = options.console;
  if (!options.cable.empty() && (options.realTime || options.readyAfterMs || !console.cart.empty() ||
                                 !console.save.empty() || !console.cartFile.empty() || !console.screenshot.empty() ||
                                 !console.bannerScreenshot.empty())) {
    error = "--real-time, --ready-after and the virtual console's options are not for a USB cable";
    return std::nullopt;
  }
  return options;
}

void FinishConsole(sim::VirtualCable& cable) {
  std::string error;
  if (!cable.Finish(error)) std::fprintf(stderr, "zorbly: %s\n", error.c_str());
}

class ServedVirtualCable : public ServedCable {
 public:
  ServedVirtualCable(sim::VirtualCable& cable, cable::Clock& wall, bool realTime)
      : cable_(cable), wall_(wall), realTime_(realTime) {}

  std::optional<std::string> PlugIn(int&) override {
    (void)cable_.Open();
    paced_.emplace(cable_, wall_, realTime_);
    started_ = cable_.console().state() == sim::VirtualConsole::State::kStarted;
    return std::nullopt;
  }
  cable::CableChannels& channels() override { return *paced_; }
  std::optional<std::string> AfterFrame(cable::ServeResult result, int&) override {
    if (result != cable::ServeResult::kServed) return std::nullopt;
    const bool startedNow = cable_.console().state() == sim::VirtualConsole::State::kStarted;
    // The console restarted into what it was sent: keep the cartridge now.
    if (startedNow && !started_) FinishConsole(cable_);
    started_ = startedNow;
    return std::nullopt;
  }
  void Unplug() override {
    cable_.Unplug();
    FinishConsole(cable_);
  }

 private:
  sim::VirtualCable& cable_;
  cable::Clock& wall_;
  bool realTime_;
  std::optional<PacedCable> paced_;
  bool started_ = false;
};

#endif

}  // namespace

int RunCableServer(const std::vector<std::string>& args) {
#if defined(ZORBLY_HAVE_VIRTUAL_CABLE) && !defined(_WIN32)
  std::string error;
  std::optional<ServerOptions> options = ParseServerOptions(args, error);
  if (!options) return Usage(error);
  std::optional<cable::CableAddress> address = cable::ParseCableAddress(options->listen, error);
  if (!address) return Usage(error);
  if (!options->allowRemote && !cable::IsLoopbackHost(address->host)) {
    std::fprintf(stderr,
                 "zorbly: %s is reachable from other machines, and the cable takes commands from anyone who "
                 "connects; cable-server listens on 127.0.0.1, ::1 or localhost unless given --allow-remote\n",
                 address->host.c_str());
    return kExitUsage;
  }
  if (!options->cable.empty()) return ServeUsbCable(*address, options->cable, options->once);

  sim::VirtualConsoleOptions consoleOptions;
  const DownloadOptions& given = options->console;
  DiskFileSystem files;
  std::string cart = given.cart, save = given.save;
  if (!ResolveVirtualSlot(files, given, cart, save, error)) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  if (!cart.empty()) consoleOptions.cart = cart;
  if (!save.empty()) consoleOptions.save = save;
  consoleOptions.cartFile = given.cartFile;
  consoleOptions.changeCartridge = given.changeCart;
  consoleOptions.screenshotPath = given.screenshot;
  consoleOptions.bannerScreenshotPath = given.bannerScreenshot;
  if (options->readyAfterMs) consoleOptions.readyAfterMs = *options->readyAfterMs;
  std::unique_ptr<sim::VirtualCable> virtualCable = sim::VirtualCable::Create(consoleOptions, error);
  if (!virtualCable) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  // One program at a time on a cart file, as on a cable.
  std::unique_ptr<posix::FileLock> cartLock;
  if (!given.cartFile.empty()) {
    posix::FileLock::Outcome outcome;
    cartLock = posix::FileLock::Take(given.cartFile, outcome, error);
    if (!cartLock) {
      std::fprintf(stderr, "zorbly: can't serve the cart file: %s\n", error.c_str());
      return outcome == posix::FileLock::Outcome::kHeld ? kExitCableBusy : kExitFailed;
    }
  }

  std::unique_ptr<posix::TcpListener> listener = posix::TcpListener::Listen(*address, error);
  if (!listener) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  CatchStopSignals();
  std::printf("zorbly: the virtual console is at tcp:%s\n", cable::FormatCableAddress(listener->address()).c_str());
  std::fflush(stdout);

  SystemClock wall;
  ServedVirtualCable served(*virtualCable, wall, options->realTime);
  const int status = ServeCableClients(*listener, wall, served, {}, options->once);
  FinishConsole(*virtualCable);
  return status;
#else
  (void)args;
  return Usage("this build has no virtual console to serve");
#endif
}

}  // namespace zorbly::cli
