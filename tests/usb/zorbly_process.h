#pragma once
// The zorbly program as these tests run it: in a folder of its own, output
// kept, under the same emulated bus (the environment is inherited), and if
// asked without root's power to override file permissions.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorbly::testing {

struct ZorblyRun {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
  std::chrono::milliseconds took{};
};

struct ZorblyOptions {
  bool withoutOverride = false;  // drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, as a normal user lacks them
  // Called with the running program's process id; the run then waits for it.
  std::function<void(pid_t)> whileRunning;
};

ZorblyRun RunZorbly(const std::filesystem::path& dir, const std::vector<std::string>& args, ZorblyOptions options = {});

// A zorbly cable-server in the background: the port it listens on, its
// output so far, and a stop (SIGTERM) that waits for it to end.
class ZorblyServer {
 public:
  ZorblyServer(const std::filesystem::path& dir, const std::vector<std::string>& args);
  ~ZorblyServer();
  ZorblyServer(const ZorblyServer&) = delete;
  ZorblyServer& operator=(const ZorblyServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The exit status once the server ends, within `ms`.
  std::optional<int> Stop(int ms = 10000);
  std::optional<int> Wait(int ms = 10000);
  const std::string& log();

 private:
  bool ReadSome(int ms);

  pid_t pid_ = -1;
  int output_ = -1;
  std::uint16_t port_ = 0;
  std::string log_;
  std::optional<int> status_;
};

}  // namespace zorbly::testing
