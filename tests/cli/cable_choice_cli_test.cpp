// Which cable a console command uses, and what it says about it: the line
// naming the cable before it connects, --cable over ZORBLY_CABLE over
// zorbly.ini, a cable server that can't be reached, the udev rule, and one
// command at a time on a virtual console's cart file.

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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A loopback port nothing listens on.
std::uint16_t ClosedPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

class CableChoiceCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_cable_choice_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A console program that loops on its first word.
    std::string image(4096, '\0');
    image.replace(0, 4, "\xFE\xFF\xFF\xEA");
    std::ofstream(dir / "game.gba", std::ios::binary) << image;
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  Outcome Zorbly(const std::string& args, const std::string& environment = "ZORBLY_CABLE=") {
    const std::string command = "cd '" + dir.string() + "' && " + environment + " '" + ZORBLY_CLI_PATH + "' " + args +
                                " >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / "stdout.txt"), ReadText(dir / "stderr.txt")};
  }

  fs::path dir;
};

TEST_F(CableChoiceCliTest, SaysWhichCableBeforeConnecting) {
  const Outcome run = Zorbly("download game.gba --cable virtual --cart none");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("cable: virtual console (simulated; no real console is touched)\n", 0), 0u) << run.err;
  // Options only the virtual console takes choose it when nothing else does.
  const Outcome implied = Zorbly("download game.gba --cart none");
  EXPECT_EQ(implied.status, 0) << implied.err;
  EXPECT_EQ(implied.err.rfind("cable: virtual console", 0), 0u) << implied.err;
}

TEST_F(CableChoiceCliTest, CableOptionThenEnvironmentThenSettingsFile) {
  const std::uint16_t fromIni = ClosedPort();
  std::ofstream(dir / "zorbly.ini") << "[config]\ncable=tcp:127.0.0.1:" << fromIni << "\n";
  const std::string fromEnvironment = "tcp:127.0.0.1:" + std::to_string(ClosedPort());
  struct Case {
    std::string args;
    std::string environment;
    std::string names;
  } cases[] = {
      {"download game.gba", "ZORBLY_CABLE=", "127.0.0.1:" + std::to_string(fromIni)},
      {"download game.gba", "ZORBLY_CABLE=" + fromEnvironment, fromEnvironment.substr(4)},
      {"download game.gba --cable virtual --cart none", "ZORBLY_CABLE=" + fromEnvironment, "virtual console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.environment);
    const Outcome run = Zorbly(c.args, c.environment);
    EXPECT_NE(run.err.find("cable: " + std::string(c.names == "virtual console" ? "" : "TCP cable ") + c.names),
              std::string::npos)
        << run.err;
  }
  std::ofstream(dir / "zorbly.ini") << "[config]\ncable=serial\n";
  const Outcome bad = Zorbly("download game.gba");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "zorbly: zorbly.ini (cable) takes virtual, usb, usb:VVVV:PPPP[@BUS.ADDR] or tcp:HOST:PORT, not 'serial'\n");
}

TEST_F(CableChoiceCliTest, ACableServerThatIsNotThereIsNamedWithWhatToCheck) {
  const std::string address = "127.0.0.1:" + std::to_string(ClosedPort());
  const Outcome run = Zorbly("save backup out.sav --cable tcp:" + address);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "cable: TCP cable " + address + "\nzorbly: can't reach the cable server at tcp:" + address +
                         ": connection refused; check that zorbly cable-server runs there (--listen " + address +
                         ") and nothing blocks the port; nothing was sent\n");
  EXPECT_FALSE(fs::exists(dir / "out.sav"));
}

TEST_F(CableChoiceCliTest, UdevRuleGivesTheSeatTheCable) {
  const Outcome run = Zorbly("cable udev-rule 1209:5A0B");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/etc/udev/rules.d/70-zorbly-cable.rules"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"1209\", "
                         "ATTR{idProduct}==\"5a0b\", TAG+=\"uaccess\"\n"),
            std::string::npos)
      << run.out;
  for (const char* args : {"cable udev-rule", "cable udev-rule 1209", "cable udev-rule 1209:5a0b 1:2", "cable",
                           "cable plug", "cable list now"}) {
    SCOPED_TRACE(args);
    const Outcome wrong = Zorbly(args);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_EQ(wrong.err.rfind("zorbly: ", 0), 0u) << wrong.err;
  }
}

TEST_F(CableChoiceCliTest, OneCommandAtATimeOnACartFile) {
  // A cable server holds the cart file while it runs.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t server = ::fork();
  if (server == 0) {
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(ZORBLY_CLI_PATH, ZORBLY_CLI_PATH, "cable-server", "--listen", "127.0.0.1:0", "--cart", "3", "--cart-file",
            "cart.bin", nullptr);
    ::_exit(127);
  }
  ::close(ends[1]);
  std::string log;
  char buffer[512];
  pollfd entry{ends[0], POLLIN, 0};
  while (log.find("is at tcp:") == std::string::npos && ::poll(&entry, 1, 20000) > 0) {
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    log.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_NE(log.find("is at tcp:"), std::string::npos) << log;

  const std::string held = "cart.bin is in use by another zorbly command (process " + std::to_string(server) + ")";
  const Outcome download = Zorbly("download game.gba --cart 3 --cart-file cart.bin");
  EXPECT_EQ(download.status, 5);
  EXPECT_EQ(download.err, "cable: virtual console (simulated; no real console is touched)\nzorbly: can't use the cart "
                          "file: " + held + "; nothing was sent\n");
  const Outcome second = Zorbly("cable-server --listen 127.0.0.1:0 --cart 3 --cart-file cart.bin");
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.err, "zorbly: can't serve the cart file: " + held + "\n");

  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ::close(ends[0]);
  EXPECT_FALSE(fs::exists(dir / "cart.bin.lock")) << "the lock goes with its holder";
  const Outcome after = Zorbly("download game.gba --cart 3 --cart-file cart.bin");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_FALSE(fs::exists(dir / "cart.bin.lock"));
}

}  // namespace

#endif
