#if !defined(_WIN32)
#include "cli/cable_server_loop.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/exit_status.h"
#include "core/cable/cable_frame.h"

namespace zorbly::cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }

// Programs turned away while another holds the cable: each is told so, then
// closed once it has gone or after a short while, having read what it sent,
// so the notice is not lost to a reset.
class TurnedAway {
 public:
  void Add(std::unique_ptr<posix::TcpStream> stream, std::uint64_t nowMs) {
    std::size_t sent = 0;
    const auto* notice = reinterpret_cast<const std::uint8_t*>(cable::frame::kTurnedAwayNotice);
    (void)stream->Send({notice, cable::frame::kTurnedAwayNoticeBytes}, 0, sent);
    stream->ShutdownSend();
    leaving_.push_back({std::move(stream), nowMs + kLingerMs});
  }
  // Drops what they sent; closes those that went or waited long enough.
  void Tend(std::uint64_t nowMs) {
    std::erase_if(leaving_, [&](Leaving& l) {
      std::uint8_t sink[512];
      std::size_t got = 0;
      cable::CableStatus status = cable::CableStatus::kOk;
      while ((status = l.stream->Receive(sink, 0, got)) == cable::CableStatus::kOk) {
      }
      return status != cable::CableStatus::kTimedOut || nowMs >= l.untilMs;
    });
  }

 private:
  static constexpr std::uint64_t kLingerMs = 2000;
  struct Leaving {
    std::unique_ptr<posix::TcpStream> stream;
    std::uint64_t untilMs;
  };
  std::vector<Leaving> leaving_;
};

void Say(const std::string& text) {
  std::printf("zorbly: %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

void CatchStopSignals() {
  stopRequested = 0;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stopRequested != 0; }

int ServeCableClients(posix::TcpListener& listener, cable::Clock& wall, ServedCable& cable,
                      const cable::FrameServerLimits& limits, bool once) {
  TurnedAway turnedAway;
  int status = kExitOk;
  while (!StopRequested()) {
    std::string peer;
    std::unique_ptr<posix::TcpStream> client = listener.Accept(200, peer);
    turnedAway.Tend(wall.NowMs());
    if (!client) continue;
    Say(peer + " plugged in");
    if (std::optional<std::string> missing = cable.PlugIn(status)) {
      client.reset();
      Say(peer + " " + *missing);
      if (once) return status;
      status = kExitOk;
      continue;
    }
    cable::CableFrameServer server(*client, cable.channels(), wall, limits);
    std::string ending = "unplugged";
    while (!StopRequested()) {
      const cable::ServeResult result = server.ServeFrame();
      if (std::optional<std::string> ended = cable.AfterFrame(result, status)) {
        ending = *ended;
        break;
      }
      // One cable, one host: while it is held, a second program is told at
      // once that another holds it. One that comes as the holder leaves is
      // the next holder.
      std::string other;
      const bool held =
          (result == cable::ServeResult::kIdle || result == cable::ServeResult::kServed) && !client->PeerClosed();
      if (std::unique_ptr<posix::TcpStream> extra = held ? listener.Accept(0, other) : nullptr) {
        Say("turned " + other + " away: the cable is plugged into " + peer);
        turnedAway.Add(std::move(extra), wall.NowMs());
      }
      turnedAway.Tend(wall.NowMs());
      if (result == cable::ServeResult::kIdle || result == cable::ServeResult::kServed) continue;
      if (result == cable::ServeResult::kRefused) {
        std::fflush(stdout);
        std::fprintf(stderr, "zorbly: refused %s: %s\n", peer.c_str(), server.refusal().c_str());
        ending = "cut off";
        status = kExitFailed;
      } else if (result == cable::ServeResult::kFailed) {
        ending = "lost";
      }
      break;
    }
    client.reset();
    cable.Unplug();
    Say(peer + " " + ending);
    if (once) return status;
    status = kExitOk;
  }
  return kExitOk;
}

}  // namespace zorbly::cli
#endif
