// A cable server reached over TCP.

#include <memory>
#include <string>

#include "cli/cable_backend.h"
#include "cli/system_clock.h"
#include "cli/terminal_status.h"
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
      : address_(cable::FormatCableAddress(address)),
        channels_(MakeConnector(std::move(address)), clock_, [] { return TransferCancelRequested(); }) {}
  std::string Describe() const override { return "TCP cable " + address_; }
  bool Open(CableFailure& failure) override {
    if (channels_.Open() == cable::CableStatus::kOk) return true;
    failure.exitStatus = kExitCableNotFound;
    failure.message = "can't reach the cable server at tcp:" + address_ + ": " + connector_->failure() +
                      "; check that zorbly cable-server runs there (--listen " + address_ +
                      ") and nothing blocks the port; nothing was sent";
    return false;
  }
  cable::CableChannels& channels() override { return channels_; }
  cable::Clock& clock() override { return clock_; }
  bool simulatedTime() const override { return false; }

 private:
  std::unique_ptr<TcpConnector> MakeConnector(cable::CableAddress address) {
    auto connector = std::make_unique<TcpConnector>(std::move(address));
    connector_ = connector.get();
    return connector;
  }

  std::string address_;
  SystemClock clock_;
  TcpConnector* connector_ = nullptr;  // owned by channels_
  cable::StreamCableChannels channels_;
};

}  // namespace

std::unique_ptr<CableBackend> CreateTcpCableBackend(const std::string& address, std::string& error) {
  std::optional<cable::CableAddress> parsed = cable::ParseCableAddress(address, error);
  if (!parsed) return nullptr;
  return std::make_unique<TcpCableBackend>(std::move(*parsed));
}

}  // namespace zorbly::cli
