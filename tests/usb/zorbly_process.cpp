#include "zorbly_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

namespace zorbly::testing {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(ZORBLY_CLI_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(ZORBLY_CLI_PATH, argv.data());
  ::_exit(127);
}

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

ZorblyRun RunZorbly(const std::filesystem::path& dir, const std::vector<std::string>& args, ZorblyOptions options) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0 ||
        ::chdir(dir.c_str()) != 0)
      ::_exit(127);
    // Root keeps what the bounding set allows across exec: dropped there,
    // the program meets file modes as a user does.
    if (options.withoutOverride &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
      ::_exit(126);
    Exec(args);
  }
  ZorblyRun run;
  if (child < 0) return run;
  if (options.whileRunning) options.whileRunning(child);
  int raw = 0;
  while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  run.status = StatusOf(raw);
  run.out = ReadText(dir / "stdout.txt");
  run.err = ReadText(dir / "stderr.txt");
  return run;
}

ZorblyServer::ZorblyServer(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    ::close(ends[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<std::string> all{"cable-server"};
    all.insert(all.end(), args.begin(), args.end());
    Exec(all);
  }
  ::close(ends[1]);
  output_ = ends[0];
  // The first line names the address, port included.
  const std::string marker = " is at tcp:";
  while (!status_ && ReadSome(20000)) {
    const auto at = log_.find(marker);
    const auto end = log_.find('\n', at);
    if (at != std::string::npos && end != std::string::npos) {
      port_ = static_cast<std::uint16_t>(std::stoi(log_.substr(log_.rfind(':', end) + 1)));
      break;
    }
  }
}

ZorblyServer::~ZorblyServer() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

std::optional<int> ZorblyServer::Stop(int ms) {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  return Wait(ms);
}

std::optional<int> ZorblyServer::Wait(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (pid_ > 0 && !status_ && std::chrono::steady_clock::now() < end) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = StatusOf(raw);
      break;
    }
    if (!ReadSome(20)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  log();
  return status_;
}

const std::string& ZorblyServer::log() {
  while (ReadSome(0)) {
  }
  return log_;
}

bool ZorblyServer::ReadSome(int ms) {
  pollfd entry{output_, POLLIN, 0};
  if (::poll(&entry, 1, ms) <= 0) return false;
  char buffer[4096];
  const ssize_t count = ::read(output_, buffer, sizeof buffer);
  if (count <= 0) return false;
  log_.append(buffer, static_cast<std::size_t>(count));
  return true;
}

}  // namespace zorbly::testing
