// A cable server reached over TCP.

#include <memory>
#include <string>

#include "cli/cable_backend.h"
#include "cli/system_clock.h"
#include "core/cable/cable_address.h"
#include "core/cable/stream_cable_channels.h"
#ifdef _WIN32
#include "win32/platform/tcp_stream.h"
#else
#include "posix/tcp_stream.h"
#endif

namespace zorbly::cli {
namespace {

#ifdef _WIN32
using TcpConnector = win32::TcpConnector;
#else
using TcpConnector = posix::TcpConnector;
#endif

class TcpCableBackend : public CableBackend {
 public:
  explicit TcpCableBackend(cable::CableAddress address)
      : channels_(std::make_unique<TcpConnector>(std::move(address)), clock_) {}
  cable::CableChannels& channels() override { return channels_; }
  cable::Clock& clock() override { return clock_; }
  bool simulatedTime() const override { return false; }

 private:
  SystemClock clock_;
  // Connects when the download opens the channels, so a server that is not
  // there is reported like a missing cable.
  cable::StreamCableChannels channels_;
};

}  // namespace

std::unique_ptr<CableBackend> CreateTcpCableBackend(const std::string& address, std::string& error) {
  std::optional<cable::CableAddress> parsed = cable::ParseCableAddress(address, error);
  if (!parsed) return nullptr;
  return std::make_unique<TcpCableBackend>(std::move(*parsed));
}

}  // namespace zorbly::cli
