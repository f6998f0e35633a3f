// The USB boot cable, where the platform has a backend for it.

#ifdef ZORBLY_HAVE_USB_CABLE

#include <memory>
#include <string>

#include "cli/cable_backend.h"
#include "win32/platform/system_clock.h"
#include "win32/platform/usb_cable_channels.h"

namespace zorbly::cli {
namespace {

class UsbCableBackend : public CableBackend {
 public:
  cable::CableChannels& channels() override { return *channels_; }
  cable::Clock& clock() override { return clock_; }
  bool simulatedTime() const override { return false; }

 private:
  // Looked for when the download opens the channels, so a missing cable is
  // reported by the session like any other.
  std::unique_ptr<win32::UsbCableChannels> channels_ = win32::CreateUsbCableChannels();
  win32::SystemClock clock_;
};

}  // namespace

std::unique_ptr<CableBackend> CreateUsbCableBackend(std::string& error) {
  (void)error;
  return std::make_unique<UsbCableBackend>();
}

}  // namespace zorbly::cli

#endif
