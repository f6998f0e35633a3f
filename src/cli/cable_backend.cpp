#include "cli/cable_backend.h"

#include <cstdio>
#include <cstdlib>

#include "cli/cart_file_slot.h"
#include "cli/disk_file_system.h"
#include "core/cable/cable_address.h"
#include "core/cable/usb_cable_choice.h"
#include "core/settings/ini_file_settings_store.h"
#include "core/settings/setting_keys.h"

#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
#include "sim/cable/virtual_cable.h"
#ifndef _WIN32
#include "posix/file_lock.h"
#endif
#endif

namespace zorbly::cli {
namespace {

#ifdef ZORBLY_HAVE_USB_CABLE
constexpr const char* kDefaultCable = "usb";
#else
constexpr const char* kDefaultCable = "virtual";
#endif

#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
class VirtualBackend : public CableBackend {
 public:
  // The cable writes its cart file and pictures through `files`.
  VirtualBackend(std::unique_ptr<DiskFileSystem> files, std::unique_ptr<sim::VirtualCable> cable,
                 std::string cartFile)
      : files_(std::move(files)), cable_(std::move(cable)), cartFile_(std::move(cartFile)) {}
  // A download that failed or was cancelled still leaves the cart file
  // holding what the cartridge holds, a partial image included.
  ~VirtualBackend() override {
    std::string error;
    if (!finished_ && cable_->everOpened() && !cable_->SaveCartridge(error))
      std::fprintf(stderr, "zorbly: %s\n", error.c_str());
  }
  std::string Describe() const override { return "virtual console (simulated; no real console is touched)"; }
  bool Open(CableFailure& failure) override {
#ifndef _WIN32
    // Two commands on one cart file would each keep their own cartridge and
    // one's work would be lost: the second is turned away.
    if (!cartFile_.empty() && !lock_) {
      posix::FileLock::Outcome outcome;
      std::string error;
      lock_ = posix::FileLock::Take(cartFile_, outcome, error);
      if (!lock_) {
        failure.exitStatus = outcome == posix::FileLock::Outcome::kHeld ? kExitCableBusy : kExitFailed;
        failure.message = "can't use the cart file: " + error + "; nothing was sent";
        return false;
      }
    }
#endif
    return cable_->Open() == cable::CableStatus::kOk;
  }
  cable::CableChannels& channels() override { return *cable_; }
  cable::Clock& clock() override { return *cable_; }
  bool simulatedTime() const override { return true; }
  bool Finish(std::string& error) override {
    finished_ = true;
    return cable_->Finish(error);
  }

 private:
  std::unique_ptr<DiskFileSystem> files_;
  std::unique_ptr<sim::VirtualCable> cable_;
  std::string cartFile_;
#ifndef _WIN32
  std::unique_ptr<posix::FileLock> lock_;  // released after the cart file is written
#endif
  bool finished_ = false;
};
#endif

// The cable named by --cable, else ZORBLY_CABLE, else zorbly.ini of the
// current directory; empty when none names one. `source` says which.
std::string ChosenCable(const DownloadOptions& options, std::string& source) {
  source = "--cable";
  if (!options.cable.empty()) return options.cable;
  source = kCableEnvironmentVariable;
  if (const char* chosen = std::getenv(kCableEnvironmentVariable); chosen && *chosen) return chosen;
  DiskFileSystem fs;
  IniFileSettingsStore ini(fs, std::string(kSettingsFileName));
  source = std::string(kSettingsFileName) + " (" + std::string(setting::kCable.name) + ")";
  return ini.GetString(setting::kCable.name, setting::kCable.defaultValue, setting::kCable.readSize);
}

}  // namespace

std::unique_ptr<CableBackend> CreateCableBackend(const DownloadOptions& options, std::string& error) {
  std::string source;
  std::string kind = ChosenCable(options, source);
  const bool consoleOptions = !options.cart.empty() || !options.save.empty() || !options.cartFile.empty() ||
                              !options.screenshot.empty() || !options.bannerScreenshot.empty();
  if (kind.empty()) {
    // Options only the virtual console takes say which cable is meant.
    kind = consoleOptions ? "virtual" : kDefaultCable;
  } else if (error = CheckCableChoice(kind, source); !error.empty()) {
    return nullptr;
  }
  const bool tcp = kind.starts_with(cable::kTcpCablePrefix);
  if (cable::IsUsbCableWord(kind) || tcp) {
    for (const auto& [given, name] : {std::pair{&options.cart, "--cart"}, {&options.save, "--save"},
                                      {&options.cartFile, "--cart-file"}, {&options.screenshot, "--screenshot"},
                                      {&options.bannerScreenshot, "--banner-screenshot"}}) {
      if (!given->empty()) {
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
        const char* const virtualOnly = " is for the virtual console (--cable virtual)";
#else
        const char* const virtualOnly = " is for the virtual console, which this build lacks";
#endif
        error = std::string(name) + (tcp ? " belongs to the cable server (zorbly cable-server)" : virtualOnly);
        return nullptr;
      }
    }
    if (options.changeCart) {
      error = std::string("--change-cart") + (tcp ? " belongs to the cable server (zorbly cable-server)"
                                                  : " is for the virtual console (--cable virtual)");
      return nullptr;
    }
    if (tcp) return CreateTcpCableBackend(kind.substr(cable::kTcpCablePrefix.size()), error);
#ifdef ZORBLY_HAVE_USB_CABLE
    return CreateUsbCableBackend(kind, error);
#else
    error = "this build has no USB cable support; use --cable virtual";
    return nullptr;
#endif
  }
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
  sim::VirtualConsoleOptions console;
  auto files = std::make_unique<DiskFileSystem>();
  std::string cart = options.cart, save = options.save;
  if (!ResolveVirtualSlot(*files, options, cart, save, error)) return nullptr;
  if (!cart.empty()) console.cart = cart;
  if (!save.empty()) console.save = save;
  console.cartFile = options.cartFile;
  console.changeCartridge = options.changeCart;
  console.screenshotPath = options.screenshot;
  console.bannerScreenshotPath = options.bannerScreenshot;
  console.files = files.get();
  std::unique_ptr<sim::VirtualCable> cable = sim::VirtualCable::Create(console, error);
  if (!cable) return nullptr;
  return std::make_unique<VirtualBackend>(std::move(files), std::move(cable), options.cartFile);
#else
  error = "this build has no virtual console; use --cable usb";
  return nullptr;
#endif
}

int ReportCableFailure(const CableFailure& failure) {
  std::fflush(stdout);
  std::size_t start = 0;
  while (start < failure.message.size()) {
    const std::size_t end = failure.message.find('\n', start);
    const std::string line = failure.message.substr(start, end - start);
    // Indented lines continue the one before (a list of candidates).
    std::fprintf(stderr, "%s%s\n", line.starts_with("  ") ? "" : "zorbly: ", line.c_str());
    start = end == std::string::npos ? failure.message.size() : end + 1;
  }
  return failure.exitStatus;
}

int ConnectCable(CableBackend& backend) {
  CableFailure failure;
  if (!backend.Locate(failure)) return ReportCableFailure(failure);
  std::fprintf(stderr, "cable: %s\n", backend.Describe().c_str());
  std::fflush(stderr);
  if (!backend.Open(failure)) return ReportCableFailure(failure);
  return kExitOk;
}

int FailedSessionStatus(const cable::DownloadReport& report) {
  if (report.result == cable::DownloadResult::kCancelled) return kExitCancelled;
  return ExitStatusOfLink(report.linkStatus);
}

int ExitStatusOfLink(cable::CableStatus link) {
  switch (link) {
    case cable::CableStatus::kDisconnected: return kExitCableUnplugged;
    case cable::CableStatus::kHeldElsewhere: return kExitCableBusy;  // turned away by a cable server
    default: return kExitFailed;
  }
}

}  // namespace zorbly::cli
