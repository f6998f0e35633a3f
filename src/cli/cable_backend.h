#pragma once
// The cable a download goes through: the USB boot cable where the platform
// has a backend for it, or the virtual console of the simulator build.

#include <memory>
#include <string>
#include <vector>

#include "cli/download_options.h"
#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"

namespace zorbly::cli {

class CableBackend {
 public:
  virtual ~CableBackend() = default;
  virtual cable::CableChannels& channels() = 0;
  virtual cable::Clock& clock() = 0;
  // True when the clock is the link's simulated time rather than the wall's.
  virtual bool simulatedTime() const = 0;
  // After a successful download (the virtual console runs the started
  // image, writes its screenshot and cartridge file). False with `error`.
  virtual bool Finish(std::string& error) {
    (void)error;
    return true;
  }
};

// Names the cable when no --cable option does.
inline constexpr const char* kCableEnvironmentVariable = "ZORBLY_CABLE";

// Null with `error` set when the options ask for a cable this build lacks,
// or name something the virtual console does not know.
std::unique_ptr<CableBackend> CreateCableBackend(const DownloadOptions& options, std::string& error);

// The virtual console's cartridge catalogue, one line each; empty when this
// build has no virtual console.
std::vector<std::string> VirtualCartridgeList();

// A cable server at HOST:PORT (see core/cable/cable_frame.h).
std::unique_ptr<CableBackend> CreateTcpCableBackend(const std::string& address, std::string& error);

// Provided by the platform's USB backend where there is one.
std::unique_ptr<CableBackend> CreateUsbCableBackend(std::string& error);

}  // namespace zorbly::cli
