#include "cli/cable_server_usb.h"

#include <cstdio>

#include "cli/exit_status.h"

#if defined(ZORBLY_HAVE_LIBUSB)
#include <memory>

#include "cli/cable_server_loop.h"
#include "cli/system_clock.h"
#include "cli/usb_cable_failure.h"
#include "core/cable/cable_frame_server.h"
#include "posix/tcp_stream.h"
#include "usb/libusb_cable_channels.h"
#endif

namespace zorbly::cli {

#if defined(ZORBLY_HAVE_LIBUSB)
namespace {

// The console answers on its own time: a waiting read is looked at this
// often, and the client as often.
constexpr std::uint32_t kReplyWaitMs = 20;

class ServedUsbCable : public ServedCable {
 public:
  ServedUsbCable(usb::LibusbCableChannels& cable, const cable::UsbCableChoice& choice)
      : cable_(cable), choice_(choice) {}

  // A cable unplugged meanwhile is looked for again; without it the client
  // finds its cable unplugged at once.
  std::optional<std::string> PlugIn(int& status) override {
    if (cable_.Open() == cable::CableStatus::kOk) return std::nullopt;
    status = ReportCableFailure(UsbCableFailure(cable_.failure(), choice_));
    return "unplugged: the USB cable is not there";
  }
  cable::CableChannels& channels() override { return cable_; }
  std::optional<std::string> AfterFrame(cable::ServeResult, int& status) override {
    if (cable_.isOpen()) return std::nullopt;
    status = kExitCableUnplugged;
    return "cut off: the USB cable went away";
  }

 private:
  usb::LibusbCableChannels& cable_;
  const cable::UsbCableChoice& choice_;
};

}  // namespace

int ServeUsbCable(const cable::CableAddress& listen, const std::string& choiceText, bool once) {
  std::string error;
  const std::optional<cable::UsbCableChoice> choice = cable::ParseUsbCableChoice(choiceText, error);
  if (!choice) {
    std::fprintf(stderr, "zorbly: %s\n", error.c_str());
    return kExitUsage;
  }
  CatchStopSignals();
  // Ctrl+C also ends a transfer that waits on the cable.
  usb::LibusbCableChannels usbCable(*choice, [] { return StopRequested(); });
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
  ServedUsbCable served(usbCable, *choice);
  return ServeCableClients(*listener, wall, served, limits, once);
}

#else

int ServeUsbCable(const cable::CableAddress& listen, const std::string& choice, bool once) {
  (void)listen, (void)choice, (void)once;
  std::fprintf(stderr, "zorbly: this build has no USB cable to serve\n");
  return kExitFailed;
}

#endif

}  // namespace zorbly::cli
