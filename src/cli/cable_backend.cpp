#include "cli/cable_backend.h"

#include <cstdio>
#include <cstdlib>

#include "cli/cart_file_slot.h"
#include "cli/disk_file_system.h"
#include "core/cable/cable_address.h"

#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
#include "sim/cable/virtual_cable.h"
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
  VirtualBackend(std::unique_ptr<DiskFileSystem> files, std::unique_ptr<sim::VirtualCable> cable)
      : files_(std::move(files)), cable_(std::move(cable)) {}
  // A download that failed or was cancelled still leaves the cart file
  // holding what the cartridge holds, a partial image included.
  ~VirtualBackend() override {
    std::string error;
    if (!finished_ && cable_->everOpened() && !cable_->SaveCartridge(error))
      std::fprintf(stderr, "zorbly: %s\n", error.c_str());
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
  bool finished_ = false;
};
#endif

}  // namespace

std::unique_ptr<CableBackend> CreateCableBackend(const DownloadOptions& options, std::string& error) {
  std::string kind = options.cable;
  if (kind.empty()) {
    const char* chosen = std::getenv(kCableEnvironmentVariable);
    kind = chosen && *chosen ? chosen : kDefaultCable;
    error = CheckCableChoice(kind, kCableEnvironmentVariable);
    if (!error.empty()) return nullptr;
  }
  const bool tcp = kind.starts_with(cable::kTcpCablePrefix);
  if (kind == "usb" || tcp) {
    for (const auto& [given, name] : {std::pair{&options.cart, "--cart"}, {&options.save, "--save"},
                                      {&options.cartFile, "--cart-file"}, {&options.screenshot, "--screenshot"},
                                      {&options.bannerScreenshot, "--banner-screenshot"}}) {
      if (!given->empty()) {
        error = std::string(name) + (tcp ? " belongs to the cable server (zorbly cable-server)"
                                         : " is for the virtual console (--cable virtual)");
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
    return CreateUsbCableBackend(error);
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
  return std::make_unique<VirtualBackend>(std::move(files), std::move(cable));
#else
  error = "this build has no virtual console; use --cable usb";
  return nullptr;
#endif
}

std::vector<std::string> VirtualCartridgeList() {
#ifdef ZORBLY_HAVE_VIRTUAL_CABLE
  return sim::VirtualCable::CartridgeList();
#else
  return {};
#endif
}

}  // namespace zorbly::cli
