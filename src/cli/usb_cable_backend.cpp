// The USB boot cable: through the cable's own driver on Windows, through
// libusb elsewhere.

#if defined(ZORBLY_HAVE_USB_CABLE)

#include <memory>
#include <string>

#include "cli/cable_backend.h"
#include "core/cable/download_session.h"
#include "core/cable/usb_cable_choice.h"

#ifdef _WIN32
#include "win32/platform/system_clock.h"
#include "win32/platform/usb_cable_channels.h"
#else
#include "cli/system_clock.h"
#include "cli/terminal_status.h"
#include "cli/usb_cable_failure.h"
#include "usb/libusb_cable_channels.h"
#endif

namespace zorbly::cli {
namespace {

#ifdef _WIN32

// The driver finds the cable by its interface class; ids and bus addresses
// mean nothing to it.
class DriverUsbBackend : public CableBackend {
 public:
  std::string Describe() const override { return "USB cable (through its Windows driver)"; }
  bool Open(CableFailure& failure) override {
    if (channels_->Open() == cable::CableStatus::kOk) return true;
    failure.exitStatus = kExitCableNotFound;
    failure.message = std::string(cable::kCableMissingText) +
                      "\nno cable's driver lists a plugged-in cable; check the cable and its driver; the console "
                      "was not touched";
    return false;
  }
  cable::CableChannels& channels() override { return *channels_; }
  cable::Clock& clock() override { return clock_; }
  bool simulatedTime() const override { return false; }

 private:
  std::unique_ptr<win32::UsbCableChannels> channels_ = win32::CreateUsbCableChannels();
  win32::SystemClock clock_;
};

#else

class LibusbBackend : public CableBackend {
 public:
  explicit LibusbBackend(const cable::UsbCableChoice& choice)
      : choice_(choice), channels_(choice, [] { return TransferCancelRequested(); }) {}
  std::string Describe() const override { return UsbCableName(*channels_.device()); }
  bool Locate(CableFailure& failure) override {
    if (channels_.Locate()) return true;
    failure = UsbCableFailure(channels_.failure(), choice_);
    return false;
  }
  bool Open(CableFailure& failure) override {
    if (channels_.Open() == cable::CableStatus::kOk) return true;
    failure = UsbCableFailure(channels_.failure(), choice_);
    return false;
  }
  cable::CableChannels& channels() override { return channels_; }
  cable::Clock& clock() override { return clock_; }
  bool simulatedTime() const override { return false; }

 private:
  cable::UsbCableChoice choice_;
  usb::LibusbCableChannels channels_;
  SystemClock clock_;
};

#endif

}  // namespace

std::unique_ptr<CableBackend> CreateUsbCableBackend(const std::string& choice, std::string& error) {
  std::optional<cable::UsbCableChoice> parsed = cable::ParseUsbCableChoice(choice, error);
  if (!parsed) return nullptr;
#ifdef _WIN32
  return std::make_unique<DriverUsbBackend>();
#else
  return std::make_unique<LibusbBackend>(*parsed);
#endif
}

}  // namespace zorbly::cli

#endif
