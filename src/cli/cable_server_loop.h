#pragma once
// The client loop that `cable-server` runs for every cable it serves (the
// virtual console, a USB cable): one program holds the cable at a time;
// another that connects meanwhile is told so and closed; the frame server
// refuses a program that breaks the format or leaves too much uncollected.

#include <optional>
#include <string>

#include "core/cable/cable_channels.h"
#include "core/cable/cable_frame_server.h"
#include "posix/tcp_stream.h"

namespace zorbly::cli {

// Ctrl+C and SIGTERM end the loop (and whatever transfer asks StopRequested()).
void CatchStopSignals();
bool StopRequested();

// What differs between the cables served.
class ServedCable {
 public:
  virtual ~ServedCable() = default;
  // Makes the cable ready for a program; when there is none, the ending
  // to print (having said why), with `status` the exit status.
  virtual std::optional<std::string> PlugIn(int& status) = 0;
  virtual cable::CableChannels& channels() = 0;
  // After each frame: the ending when the cable itself ends the session.
  virtual std::optional<std::string> AfterFrame(cable::ServeResult result, int& status) = 0;
  // The program has gone.
  virtual void Unplug() {}
};

// Serves programs one at a time until stopped (after one with `once`).
// Returns the exit status: the last program's with `once`, else 0.
int ServeCableClients(posix::TcpListener& listener, cable::Clock& wall, ServedCable& cable,
                      const cable::FrameServerLimits& limits, bool once);

}  // namespace zorbly::cli
