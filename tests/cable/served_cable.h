#pragma once
// A client's channels to a cable server in front of a fake cable, over
// memory: whatever the client sent is served when it waits for an answer.

#include <memory>

#include "core/cable/cable_frame_server.h"
#include "core/cable/fake_byte_stream.h"
#include "core/cable/fake_cable.h"
#include "core/cable/stream_cable_channels.h"

namespace zorbly::cable {

struct ServedCable {
  ServedCable() {
    auto connector = std::make_unique<FakeStreamConnector>();
    auto stream = std::make_unique<FakeByteStream>(clock);
    toServer = stream.get();
    connector->streams.push_back(std::move(stream));
    client = std::make_unique<StreamCableChannels>(std::move(connector), clock);
    toServer->onStarved = [this] {
      clientSide.Queue(toServer->sent);
      toServer->sent.clear();
      while (server.ServeFrame() == ServeResult::kServed) {
      }
      toServer->Queue(clientSide.sent);
      clientSide.sent.clear();
    };
  }

  ManualClock clock;
  ManualClock serverClock;
  FakeCable cable;
  FakeByteStream clientSide{serverClock};
  CableFrameServer server{clientSide, cable, serverClock};
  FakeByteStream* toServer;
  std::unique_ptr<StreamCableChannels> client;
};

}  // namespace zorbly::cable
