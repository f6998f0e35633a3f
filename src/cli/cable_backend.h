#pragma once
// The cable a command talks through: the USB boot cable where the build has
// a backend for it, a cable server over TCP, or the virtual console of the
// simulator build.

#include <memory>
#include <string>
#include <vector>

#include "cli/download_options.h"
#include "cli/exit_status.h"
#include "core/cable/cable_channels.h"
#include "core/cable/clock.h"
#include "core/cable/download_session.h"

namespace zorbly::cli {

// Why a cable can't be used, in the user's words (lines without the
// "zorbly: " prefix), with the exit status that goes with it.
struct CableFailure {
  int exitStatus = kExitFailed;
  std::string message;
};

class CableBackend {
 public:
  virtual ~CableBackend() = default;
  // What is being talked to, so the user knows whether a real console is
  // touched: "virtual console (simulated; no real console is touched)",
  // "USB cable 1209:5a0b on bus 1 address 5", "TCP cable 127.0.0.1:5000".
  virtual std::string Describe() const = 0;
  // Finds the cable the choice names, before it is described. False with
  // the reason.
  virtual bool Locate(CableFailure& failure) {
    (void)failure;
    return true;
  }
  // Opens the channels, so that a cable that can't be used is reported in
  // its own words before the session starts. False with the reason.
  virtual bool Open(CableFailure& failure) = 0;

  virtual cable::CableChannels& channels() = 0;
  virtual cable::Clock& clock() = 0;
  // True when the clock is the link's simulated time rather than the wall's.
  virtual bool simulatedTime() const = 0;
  // After a successful download (the virtual console runs the started
  // image, writes its screenshot and cartridge file). False with `error`.
  // A backend dropped without it still keeps the virtual console's
  // cartridge file.
  virtual bool Finish(std::string& error) {
    (void)error;
    return true;
  }
};

// Names the cable when no --cable option does; zorbly.ini's key comes next.
inline constexpr const char* kCableEnvironmentVariable = "ZORBLY_CABLE";

// Null with `error` set when the options ask for a cable this build lacks,
// or name something the virtual console does not know.
std::unique_ptr<CableBackend> CreateCableBackend(const DownloadOptions& options, std::string& error);

// Prints the failure's lines on stderr; returns its exit status.
int ReportCableFailure(const CableFailure& failure);

// Says on stderr which cable the command uses, then opens it. kExitOk, or
// the failure's exit status once its message is printed.
int ConnectCable(CableBackend& backend);

// The exit status of a command that failed after the cable was open: a
// cable that went away has its own.
int FailedSessionStatus(const cable::DownloadReport& report);

// The virtual console's cartridge catalogue, one line each; empty when this
// build has no virtual console.
std::vector<std::string> VirtualCartridgeList();

// A cable server at HOST:PORT (see core/cable/cable_frame.h).
std::unique_ptr<CableBackend> CreateTcpCableBackend(const std::string& address, std::string& error);

// Provided by the platform's USB backend where there is one: `choice` is
// "usb" or one of its longer forms.
std::unique_ptr<CableBackend> CreateUsbCableBackend(const std::string& choice, std::string& error);

}  // namespace zorbly::cli
