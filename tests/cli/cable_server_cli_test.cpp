// `zorbly cable-server` as its users meet it: the addresses it agrees to
// listen on, frames it refuses, one program at a time, and a download from
// `zorbly download --cable tcp:` that lands on its cartridge.

// Sockets, fork and the virtual console: the simulator build on POSIX only.
#if !defined(_WIN32) && defined(ZORBLY_CLI_HAS_LOADER)

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_runner.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A running cable server whose output is read through a pipe.
class Server {
 public:
  explicit Server(const std::vector<std::string>& args) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], 1);
      ::dup2(pipeEnds[1], 2);
      ::close(pipeEnds[0]);
      std::vector<char*> argv{const_cast<char*>(ZORBLY_CLI_PATH), const_cast<char*>("cable-server")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(ZORBLY_CLI_PATH, argv.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    output_ = pipeEnds[0];
    // The first line names the address, port included.
    const std::string marker = "at tcp:";
    while (ReadSome(10000)) {
      const auto at = log_.find(marker);
      const auto end = log_.find('\n', at);
      if (at != std::string::npos && end != std::string::npos) {
        port = static_cast<std::uint16_t>(std::stoi(log_.substr(log_.rfind(':', end) + 1)));
        break;
      }
    }
  }
  ~Server() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // Exit status once the server ends within `ms`; nullopt if it does not.
  std::optional<int> Wait(int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
      // At the end of the output a read returns at once: wait anyway.
      if (!ReadSome(20)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (status_ && ReadSome(0)) {
    }
    return status_;
  }
  void Stop() { ::kill(pid_, SIGTERM); }
  const std::string& log() {
    while (ReadSome(0)) {
    }
    return log_;
  }

  std::uint16_t port = 0;

 private:
  bool ReadSome(int ms) {
    pollfd entry{output_, POLLIN, 0};
    if (::poll(&entry, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(output_, buffer, sizeof buffer);
    if (count <= 0) return false;
    log_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string log_;
  std::optional<int> status_;
};

int Connect(std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

void SendBytes(int socket, const Bytes& bytes) {
  ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What arrives within `ms`, up to `count` bytes; stops early when the server closes.
Bytes Receive(int socket, std::size_t count, int ms, bool* closed = nullptr) {
  Bytes bytes;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    std::uint8_t buffer[256];
    const ssize_t got = ::recv(socket, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
    if (got <= 0) {
      if (closed) *closed = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

class CableServerCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_cable_server_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  int Zorbly(const std::string& args, std::string* err = nullptr, const std::string& environment = "") {
    const std::string command = "cd '" + dir.string() + "' && " + environment + " '" + ZORBLY_CLI_PATH + "' " +
                                args + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    if (err) *err = ReadText(dir / "stderr.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  Bytes WriteImage(const std::string& name, std::size_t size, unsigned seed) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 29 + (i >> 9) * seed + seed);
    // The console runs what it was sent: a branch to itself costs the least.
    const std::uint8_t branchToSelf[] = {0xFE, 0xFF, 0xFF, 0xEA};
    std::copy(std::begin(branchToSelf), std::end(branchToSelf), image.begin());
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                      static_cast<std::streamsize>(image.size()));
    return image;
  }

  fs::path dir;
};

TEST_F(CableServerCliTest, ListensOnLoopbackOnlyUnlessAllowedAndRefusesBadArguments) {
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"--listen 0.0.0.0:0", "0.0.0.0 is reachable from other machines"},
      {"--listen 192.168.10.20:5000", "unless given --allow-remote"},
      {"--listen [::]:0", ":: is reachable from other machines"},
      {"--listen 127.0.0.1", "'127.0.0.1' is not HOST:PORT"},
      {"--listen 127.0.0.1:65536", "with a port from 0 to 65535"},
      {"--cart 2", "cable-server needs --listen HOST:PORT"},
      {"--listen 127.0.0.1:0 --cable tcp:127.0.0.1:5000", "cable-server serves the virtual console or a USB cable"},
      {"--listen 127.0.0.1:0 --cable usb --cart 3", "the virtual console's options are not for a USB cable"},
      {"--listen 127.0.0.1:0 --ready-after soon", "--ready-after takes milliseconds"},
      {"--listen 127.0.0.1:0 --ready-after=soon", "--ready-after takes milliseconds"},
      {"--listen --once", "--listen needs a value, not the option '--once'"},
      {"--listen=127.0.0.1:0 --once=yes", "--once takes no value"},
      {"--listen 127.0.0.1:0 --real-time=1", "--real-time takes no value"},
      {"--listen 127.0.0.1:0 --truncate", "--truncate is not an option of cable-server"},
      {"--listen 127.0.0.1:0 --trace=t.txt", "--trace is not an option of cable-server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    EXPECT_EQ(Zorbly(std::string("cable-server ") + c.args, &err), 2);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }

  // Loopback by default; any address when asked. --once ends with the first connection.
  for (const char* listen : {"127.0.0.1:0", "localhost:0", "0.0.0.0:0 --allow-remote"}) {
    SCOPED_TRACE(listen);
    std::vector<std::string> args = zorbly::testing::SplitArguments(std::string("--listen ") + listen + " --once");
    Server server(args);
    ASSERT_NE(server.port, 0) << server.log();
    const int client = Connect(server.port);
    ASSERT_GE(client, 0);
    ::close(client);
    EXPECT_EQ(server.Wait(), 0) << server.log();
    EXPECT_NE(server.log().find("unplugged"), std::string::npos) << server.log();
  }
}

TEST_F(CableServerCliTest, BadFramesCutTheConnection) {
  struct Case {
    const char* name;
    Bytes frame;
    const char* why;
  } cases[] = {
      {"unknown channel", {0x07, 0, 0, 0, 0}, "unknown channel byte 0x07"},
      {"oversized write", {0x02, 0, 0, 0, 0x40}, "a frame of 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server({"--listen", "127.0.0.1:0", "--once"});
    ASSERT_NE(server.port, 0) << server.log();
    const int client = Connect(server.port);
    ASSERT_GE(client, 0);
    SendBytes(client, c.frame);
    bool closed = false;
    EXPECT_TRUE(Receive(client, 1, 5000, &closed).empty());
    EXPECT_TRUE(closed) << "the server hangs up";
    ::close(client);
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.log().find(c.why), std::string::npos) << server.log();
  }
}

TEST_F(CableServerCliTest, OneProgramHoldsTheCableAtATime) {
  Server server({"--listen", "127.0.0.1:0"});
  ASSERT_NE(server.port, 0) << server.log();
  const int first = Connect(server.port);
  ASSERT_GE(first, 0);
  // Write variable 2, then read it back: the cable answers the first program.
  SendBytes(first, {0x00, 6, 0, 0, 0, 0x03, 0x82, 0x78, 0x56, 0x34, 0x12});
  SendBytes(first, {0x00, 2, 0, 0, 0, 0x03, 0x02, 0x01, 8, 0, 0, 0});
  EXPECT_EQ(Receive(first, 8, 5000), (Bytes{0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));

  const int second = Connect(server.port);
  ASSERT_GE(second, 0);
  bool closed = false;
  SendBytes(second, {0x00, 2, 0, 0, 0, 0x03, 0x02, 0x01, 4, 0, 0, 0});
  const Bytes told = Receive(second, 200, 5000, &closed);
  EXPECT_EQ(std::string(told.begin(), told.end()), "ZORBLY CABLE BUSY: another program holds the cable\n");
  EXPECT_TRUE(closed) << "a second program is turned away";
  ::close(second);

  // The command line says so in its own words.
  std::string err;
  EXPECT_EQ(Zorbly("save backup x.sav --cable tcp:127.0.0.1:" + std::to_string(server.port), &err), 5);
  EXPECT_EQ(err.substr(err.rfind("zorbly: ")),
            "zorbly: can't back up the save: another program holds the cable; nothing was read or written\n");
  EXPECT_FALSE(fs::exists(dir / "x.sav"));

  SendBytes(first, {0x00, 2, 0, 0, 0, 0x03, 0x02, 0x01, 4, 0, 0, 0});
  EXPECT_EQ(Receive(first, 4, 5000), (Bytes{0x78, 0x56, 0x34, 0x12})) << "the first keeps the cable";
  ::close(first);

  // Unplugged and plugged in again: the cable starts from power-on.
  const int again = Connect(server.port);
  ASSERT_GE(again, 0);
  SendBytes(again, {0x00, 2, 0, 0, 0, 0x03, 0x02, 0x01, 4, 0, 0, 0});
  EXPECT_EQ(Receive(again, 4, 5000), (Bytes{0, 0, 0, 0}));
  ::close(again);
  server.Stop();
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.log().find("turned 127.0.0.1:"), std::string::npos) << server.log();
}

TEST_F(CableServerCliTest, DownloadOverTcpLandsOnTheServersCartridge) {
  const std::string cart = (dir / "cart.bin").string();
  const Bytes first = WriteImage("first.gba", 100'003, 3);
  const Bytes second = WriteImage("second.gba", 70'000, 5);
  // Once by option, once by the environment; the cartridge file carries over.
  for (const auto& [image, bytes, how] : {std::tuple{"first.gba", &first, "option"},
                                          std::tuple{"second.gba", &second, "environment"}}) {
    SCOPED_TRACE(how);
    Server server({"--listen", "127.0.0.1:0", "--once", "--cart", "2", "--cart-file", cart});
    ASSERT_NE(server.port, 0) << server.log();
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port);
    std::string err;
    const int status = std::string(how) == "option"
                           ? Zorbly(std::string("download ") + image + " --cable " + address, &err)
                           : Zorbly(std::string("download ") + image, &err, "ZORBLY_CABLE=" + address);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(ReadText(dir / "stdout.txt").find("wrote " + std::to_string(bytes->size()) + " bytes at 0x08000000"),
              std::string::npos);
    EXPECT_EQ(server.Wait(), 0) << server.log();
    const std::string kept = ReadText(cart);
    ASSERT_GE(kept.size(), bytes->size());
    EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), kept.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  }
}

// Ctrl+C in a restore of a save over a real-time link: the command stops
// between pieces, puts back what the save held, says so and exits 130.
TEST_F(CableServerCliTest, CtrlCInASaveRestorePutsTheSaveBack) {
  const fs::path cart = dir / "cart.bin";
  Bytes held(0x10000);
  for (std::size_t i = 0; i < held.size(); ++i) held[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  std::ofstream(dir / "cart.bin.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(held.data()), static_cast<std::streamsize>(held.size()));
  std::ofstream(dir / "new.sav", std::ios::binary) << std::string(0x10000, '\x33');
  Server server({"--listen", "127.0.0.1:0", "--once", "--real-time", "--cart", "rom", "--save", "flash64k",
                 "--cart-file", cart.string()});
  ASSERT_NE(server.port, 0) << server.log();

  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0 || !std::freopen("stdout.txt", "w", stdout) ||
        !std::freopen("stderr.txt", "w", stderr)) {
      ::_exit(126);
    }
    const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port);
    ::execl(ZORBLY_CLI_PATH, ZORBLY_CLI_PATH, "save", "restore", "new.sav", "--cable", address.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The kept copy is there once the write begins.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(dir / "new-console.sav") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGINT);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  const std::string err = ReadText(dir / "stderr.txt");
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 130) << err;
  EXPECT_NE(err.find("\nzorbly: cancelled; "), std::string::npos) << err;
  EXPECT_EQ(ReadText(dir / "stdout.txt"), "backup memory: flash 64 KB (type 3)\n");
  EXPECT_EQ(server.Wait(), 0) << server.log();
  EXPECT_EQ(ReadText(dir / "cart.bin.sav"), std::string(held.begin(), held.end())) << "the save is as it was";
  EXPECT_EQ(ReadText(dir / "new-console.sav"), std::string(held.begin(), held.end()));
}

// Ctrl+C while a command waits for the console to be switched on speaks of
// the command's own work, and exits 130.
TEST_F(CableServerCliTest, CtrlCWhileConnectingSpeaksOfTheCommandsOwnWork) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"save", "backup", "game.sav"}, "zorbly: cancelled while connecting; nothing was read or written\n"},
      {{"cart", "dump", "cart.dump", "--size", "4096"}, "zorbly: cancelled while connecting; nothing was read or written\n"},
      {{"cart", "recover"}, "zorbly: recovery cancelled; nothing was written\n"},
      {{"download", "game.gba"}, "zorbly: download cancelled; nothing was sent\n"},
  };
  WriteImage("game.gba", 0x1000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fs::remove(dir / "stderr.txt");
    Server server({"--listen", "127.0.0.1:0", "--once", "--ready-after", "600000", "--save", "sram32k"});
    ASSERT_NE(server.port, 0) << server.log();
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir.c_str()) != 0 || !std::freopen("stdout.txt", "w", stdout) ||
          !std::freopen("stderr.txt", "w", stderr)) {
        ::_exit(126);
      }
      const std::string address = "tcp:127.0.0.1:" + std::to_string(server.port);
      std::vector<const char*> argv{ZORBLY_CLI_PATH};
      for (const std::string& arg : c.args) argv.push_back(arg.c_str());
      argv.push_back("--cable");
      argv.push_back(address.c_str());
      argv.push_back(nullptr);
      ::execv(ZORBLY_CLI_PATH, const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    // The instruction to switch the console on is on stderr once it waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadText(dir / "stderr.txt").find("switch it on") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGINT);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    const std::string err = ReadText(dir / "stderr.txt");
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 130) << err;
    EXPECT_EQ(err.rfind("cable: TCP cable 127.0.0.1:", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.rfind("zorbly: ")), c.said);
    EXPECT_FALSE(fs::exists(dir / "game.sav"));
    EXPECT_FALSE(fs::exists(dir / "cart.dump"));
    server.Stop();
    server.Wait();
  }
}

TEST_F(CableServerCliTest, NoServerIsAMissingCable) {
  // A port nothing listens on: a free one, closed again.
  std::uint16_t port = 0;
  {
    Server server({"--listen", "127.0.0.1:0"});
    port = server.port;
    server.Stop();
    server.Wait();
  }
  WriteImage("image.gba", 1000, 1);
  std::string err;
  EXPECT_EQ(Zorbly("download image.gba --cable tcp:127.0.0.1:" + std::to_string(port), &err), 3);
  EXPECT_NE(err.find("can't reach the cable server at tcp:127.0.0.1:" + std::to_string(port) + ": connection refused"),
            std::string::npos)
      << err;
  EXPECT_EQ(Zorbly("download image.gba --cart 2 --cable tcp:127.0.0.1:" + std::to_string(port), &err), 1);
  EXPECT_EQ(err, "zorbly: --cart belongs to the cable server (zorbly cable-server)\n");
}

}  // namespace

#endif
