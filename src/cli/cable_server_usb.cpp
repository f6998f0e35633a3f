#include "cli/cable_server_usb.h"

#include <cstdio>

#include "cli/exit_status.h"

#if defined(ZORBLY_HAVE_LIBUSB)
#include <csignal>
#include <memory>

#include "cli/system_clock.h"
#include "cli/usb_cable_failure.h"
#include "core/cable/cable_frame_server.h"
#include "posix/tcp_stream.h"
#include "usb/libusb_cable_channels.h"
#endif

namespace zorbly::cli {

#if defined(ZORBLY_HAVE_LIBUSB)
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }

// The console answers on its own time: a waiting read is looked at this
// often, and the client as often.
constexpr std::uint32_t kReplyWaitMs = 20;

}  // namespace

int ServeUsbCable(const cable::CableAddress& listen, const std::string& choiceText, bool once) {
  std::string error;
  const std::optional<cable::UsbCableChoice> choice = cable::ParseUsbCableChoice(choiceText, error);
  if (!choice) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitUsage;
  }
  stopRequested = 0;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGPIPE, SIG_IGN);
  // Ctrl+C also ends a transfer that waits on the cable.
  usb::LibusbCableChannels usbCable(*choice, [] { return stopRequested != 0; });
  if (!usbCable.Locate() || usbCable.Open() != cable::CableStatus::kOk)
    return ReportCableFailure(UsbCableFailure(usbCable.failure(), *choice));
  const std::string name = UsbCableName(*usbCable.device());
  std::unique_ptr<posix::TcpListener> listener = posix::TcpListener::Listen(listen, error);
  if (!listener) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("zorbly: the %s is at tcp:%s\n", name.c_str(), cable::FormatCableAddress(listener->address()).c_str());
  std::fflush(stdout);

  SystemClock wall;
  cable::FrameServerLimits limits;
  limits.replyWaitMs = kReplyWaitMs;
  // A client's write may wait on the console as long as the client's own limit.
  limits.cableTransferMs = 20000;
  int status = kExitOk;
  while (!stopRequested) {
    std::string peer;
    std::unique_ptr<posix::TcpStream> client = listener->Accept(200, peer);
    if (!client) continue;
    std::printf("zorbly: %s plugged in\n", peer.c_str());
    std::fflush(stdout);
    // A cable unplugged meanwhile is looked for again; without it the
    // client finds its cable unplugged at once.
    if (usbCable.Open() != cable::CableStatus::kOk) {
      status = ReportCableFailure(UsbCableFailure(usbCable.failure(), *choice));
      client.reset();
      std::printf("zorbly: %s unplugged: the USB cable is not there\n", peer.c_str());
      std::fflush(stdout);
      if (once) return status;
      continue;
    }
    cable::CableFrameServer server(*client, usbCable, wall, limits);
    std::string ending = "unplugged";
    while (!stopRequested) {
      const cable::ServeResult result = server.ServeFrame();
      if (!usbCable.isOpen()) {
        ending = "cut off: the USB cable went away";
        status = kExitCableUnplugged;
        break;
      }
      if (result == cable::ServeResult::kIdle) {
        std::string other;
        if (std::unique_ptr<posix::TcpStream> extra = listener->Accept(0, other)) {
          std::printf("zorbly: turned %s away: the cable is plugged into %s\n", other.c_str(), peer.c_str());
          std::fflush(stdout);
        }
        continue;
      }
      if (result == cable::ServeResult::kServed) continue;
      if (result == cable::ServeResult::kRefused) {
        std::fprintf(stderr, "zorbly: refused %s: %s\n", peer.c_str(), server.refusal().c_str());
        ending = "cut off";
        status = kExitFailed;
      } else if (result == cable::ServeResult::kFailed) {
        ending = "lost";
      }
      break;
    }
    client.reset();
    std::printf("zorbly: %s %s\n", peer.c_str(), ending.c_str());
    std::fflush(stdout);
    if (once) return status;
    status = kExitOk;
  }
  return kExitOk;
}

#else

int ServeUsbCable(const cable::CableAddress& listen, const std::string& choice, bool once) {
  (void)listen, (void)choice, (void)once;
  std::fprintf(stderr, "zorbly: this build has no USB cable to serve\n");
  return kExitFailed;
}

#endif

}  // namespace zorbly::cli
