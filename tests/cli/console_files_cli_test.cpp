// The files the console commands read and write, through the command line
// as a user types it: the virtual console's cart file, save backups and
// their checks, as root and as another user.

// The virtual console is in the simulator build, which Windows lacks; the
// cases use the shell and POSIX owners.
#if !defined(_WIN32) && defined(ZORBLY_CLI_HAS_LOADER)

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr uid_t kNobody = 65534;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
struct stat Lstat(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

class ConsoleFilesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_console_files_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0777);  // the other user's cases work in it too
    ASSERT_EQ(std::system(("'" + std::string(ZORBLY_SAMPLES_TOOL) + "' '" + dir.string() + "' >/dev/null").c_str()), 0);
    image = ReadBytes(dir / "Korvatine.GBA");
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  // `args` as a shell would split them, in the test folder, as root or as
  // nobody.
  Outcome Zorbly(const std::string& args, bool asNobody = false) {
    const std::string command = "'" + std::string(ZORBLY_CLI_PATH) + "' " + args;
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir.c_str()) != 0 || !std::freopen("stdout.txt", "w", stdout) ||
          !std::freopen("stderr.txt", "w", stderr)) {
        ::_exit(126);
      }
      if (asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                       ::setresuid(kNobody, kNobody, kNobody) != 0)) {
        ::_exit(125);
      }
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / "stdout.txt"), ReadText(dir / "stderr.txt")};
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return run;
  }
  static bool Root() { return ::geteuid() == 0; }

  fs::path dir;
  Bytes image;  // what the downloads send: the sample emulator image
};

// Kind 3 holds 8 MB; the image goes to its start.
constexpr std::uintmax_t kCartBytes = 8u << 20;
const std::string kDownload = "download Korvatine.GBA --cart 3 --cart-file ";

TEST_F(ConsoleFilesCliTest, CartFileIsWrittenLikeEveryOtherFile) {
  // A folder or a read-only file is refused before the console is touched.
  fs::create_directories(dir / "folder");
  Bytes kept(kCartBytes, 0x5A);
  WriteBytes(dir / "locked.bin", kept);
  ::chmod((dir / "locked.bin").c_str(), 0444);
  const struct {
    std::string file;
    std::string error;
  } refused[] = {
      {"folder", "zorbly: can't write the --cart-file folder: is a directory; nothing was sent\n"},
      {"locked.bin", "zorbly: can't write the --cart-file locked.bin: is read-only; nothing was sent\n"},
      {"no/such/cart.bin", "zorbly: can't write the --cart-file no/such/cart.bin: the folder does not exist; nothing was sent\n"},
  };
  for (const auto& c : refused) {
    Outcome run = Zorbly(kDownload + c.file);
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "") << c.file;
  }
  EXPECT_EQ(ReadBytes(dir / "locked.bin"), kept);
  EXPECT_EQ(Lstat(dir / "locked.bin").st_mode & 07777, 0444u);

  // Through a link: the link stays, its file gets the cartridge, mode kept.
  fs::create_directories(dir / "real");
  WriteBytes(dir / "real" / "cart.bin", Bytes(kCartBytes, 0xFF));
  ::chmod((dir / "real" / "cart.bin").c_str(), 0640);
  fs::create_symlink("real/cart.bin", dir / "link.bin");
  Outcome run = Zorbly(kDownload + "link.bin");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  const Bytes cart = ReadBytes(dir / "real" / "cart.bin");
  ASSERT_EQ(cart.size(), kCartBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), cart.begin()));
  EXPECT_EQ(Lstat(dir / "real" / "cart.bin").st_mode & 07777, 0640u);

  if (!Root()) GTEST_SKIP() << "the owner cases need root";
  // Another user's cart file stays theirs.
  ASSERT_EQ(::chown((dir / "real" / "cart.bin").c_str(), kNobody, kNobody), 0);
  run = Zorbly(kDownload + "link.bin --save sram32k --change-cart");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lstat(dir / "real" / "cart.bin").st_uid, kNobody);
  EXPECT_EQ(Lstat(dir / "real" / "cart.bin").st_gid, kNobody);
  EXPECT_EQ(Lstat(dir / "real" / "cart.bin").st_mode & 07777, 0640u);
  EXPECT_EQ(fs::file_size(dir / "link.bin.sav"), 0x8000u);  // beside the name given

  // That user may not write root's file, nor into root's folder.
  fs::create_directories(dir / "roots");
  ::chmod((dir / "roots").c_str(), 0755);
  WriteBytes(dir / "roots" / "cart.bin", Bytes(kCartBytes, 0x11));
  ::chmod((dir / "roots" / "cart.bin").c_str(), 0644);
  run = Zorbly(kDownload + "roots/cart.bin", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zorbly: can't write the --cart-file roots/cart.bin: permission denied; nothing was sent\n");
  run = Zorbly(kDownload + "roots/new.bin", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zorbly: can't write the --cart-file roots/new.bin: permission denied; nothing was sent\n");
  EXPECT_EQ(ReadBytes(dir / "roots" / "cart.bin"), Bytes(kCartBytes, 0x11));
  EXPECT_FALSE(fs::exists(dir / "roots" / "new.bin"));
}

// Ctrl+C stops the download between chunks; the cart file then holds the
// partial image the cartridge holds, so the next run can see and finish it.
TEST_F(ConsoleFilesCliTest, CancelledDownloadKeepsTheCartridgeInTheCartFile) {
  Bytes big(1 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
  WriteBytes(dir / "big.gba", big);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0 || !std::freopen("stdout.txt", "w", stdout) ||
        !std::freopen("stderr.txt", "w", stderr)) {
      ::_exit(126);
    }
    ::execl(ZORBLY_CLI_PATH, "zorbly", "download", "big.gba", "--cart", "3", "--cart-file", "cart.bin",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Interrupted once the first chunks are on the cartridge.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadText(dir / "stderr.txt").find("sent ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child, SIGINT);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw)) << "stopped by the signal, not by the program";
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  EXPECT_NE(ReadText(dir / "stderr.txt").find("cancelled"), std::string::npos) << ReadText(dir / "stderr.txt");

  const Bytes cart = ReadBytes(dir / "cart.bin");
  ASSERT_EQ(cart.size(), kCartBytes);
  const std::size_t chunk = 32 * 1024;  // the first progress line comes after one
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + chunk, cart.begin()));
  EXPECT_FALSE(std::equal(big.begin(), big.end(), cart.begin())) << "the whole image was sent before the cancel";
}

TEST_F(ConsoleFilesCliTest, SaveBackupNeverReplacesAFileUnasked) {
  WriteBytes(dir / "keep.sav", Bytes(0x8000, 0x42));
  Outcome run = Zorbly("save backup keep.sav --save sram32k");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zorbly: can't write keep.sav: it already exists (give --force"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");  // the console was not asked
  EXPECT_EQ(ReadBytes(dir / "keep.sav"), Bytes(0x8000, 0x42));

  run = Zorbly("save backup --force keep.sav --save sram32k");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir / "keep.sav"), 0x8000u);
  EXPECT_NE(ReadBytes(dir / "keep.sav"), Bytes(0x8000, 0x42));

  run = Zorbly("save backup fresh.sav --save eeprom512");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir / "fresh.sav"), 512u);

  run = Zorbly("save restore --force keep.sav");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--force belongs to save backup"), std::string::npos) << run.err;
}

// restore and verify judge the file before the cable is touched, and tell
// its real size.
TEST_F(ConsoleFilesCliTest, SaveFilesAreCheckedBeforeTheCable) {
  fs::create_directories(dir / "folder.sav");
  WriteBytes(dir / "odd.sav", Bytes(0x8001, 1));
  {
    std::ofstream(dir / "huge.sav").close();
    fs::resize_file(dir / "huge.sav", 40u << 20);
    std::ofstream(dir / "4g.sav").close();
    fs::resize_file(dir / "4g.sav", std::uintmax_t{1} << 32);
  }
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {"save restore missing.sav", "zorbly: can't read missing.sav: no such file; the console was not touched\n"},
      {"save verify folder.sav", "zorbly: can't read folder.sav: is a directory; the console was not touched\n"},
      {"save restore odd.sav", "zorbly: can't restore the save: odd.sav holds 32769 bytes, which is no backup memory's size"},
      {"save verify huge.sav", "zorbly: can't verify the save: huge.sav holds 41943040 bytes, which is no backup memory's size"},
      {"save verify 4g.sav", "zorbly: can't verify the save: 4g.sav holds 4294967296 bytes, which is no backup memory's size"},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly(c.args + " --save sram32k --trace trace.txt");
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_FALSE(fs::exists(dir / "trace.txt")) << "the cable was opened: " << c.args;
  }

  // A file of a size some backup memory has, but not this one's: the
  // console is asked, and nothing is written to it.
  WriteBytes(dir / "small.sav", Bytes(512, 3));
  Outcome run = Zorbly("save restore small.sav --save sram32k");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\nzorbly: can't restore the save: small.sav holds 512 bytes, too small for the console's SRAM "
                         "32 KB, which holds 32768; nothing was written\n"),
            std::string::npos)
      << run.err;
}

TEST_F(ConsoleFilesCliTest, SaveListShowsEveryType) {
  Outcome run = Zorbly("download --save list");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"none        type 0", "sram32k     type 1", "sram128k    type 2", "eeprom512   type 4",
                           "cartflash   type 7"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // Every name it shows is one --save takes.
  run = Zorbly("save backup x.sav --save sram128k");
  EXPECT_EQ(run.status, 0) << run.err;
  run = Zorbly("save backup y.sav --save sram129k");
  EXPECT_EQ(run.status, 2);  // a wrong command line
  EXPECT_NE(run.err.find("--save list shows them"), std::string::npos) << run.err;
}

TEST_F(ConsoleFilesCliTest, OptionValueThatIsAnOptionIsAUsageError) {
  Outcome run = Zorbly("download Korvatine.GBA --trace --verify --cart 3");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("zorbly: --trace needs a value, not the option '--verify'", 0), 0u) << run.err;
  EXPECT_FALSE(fs::exists(dir / "--verify"));
  run = Zorbly("save backup x.sav --cart-file --save sram32k");
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(fs::exists(dir / "x.sav"));

  run = Zorbly("download Korvatine.GBA --cart=3 --trace=--odd");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(fs::file_size(dir / "--odd"), 0u);
}

// A file the command writes (trace, cart file, pictures, backup) is never
// one it reads, nor another it writes, however it is spelt.
TEST_F(ConsoleFilesCliTest, WrittenFilesAreNeverTheFilesRead) {
  fs::create_symlink("Korvatine.GBA", dir / "image-link");
  WriteBytes(dir / "game.sav", Bytes(0x8000, 9));
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {"download Korvatine.GBA --trace image-link",
       "zorbly: the --trace file image-link is the same file as the image Korvatine.GBA; nothing was sent\n"},
      {"download Korvatine.GBA --cart-file ./Korvatine.GBA",
       "zorbly: the --cart-file ./Korvatine.GBA is the same file as the image Korvatine.GBA; nothing was sent\n"},
      {"build -o out.gba --emulator Korvatine.GBA roms/_Intro_.nes --download --screenshot roms/_Intro_.nes",
       "zorbly: the --screenshot roms/_Intro_.nes is the same file as the ROM "},
      {"save restore game.sav --save sram32k --trace game.sav",
       "zorbly: the --trace file game.sav is the same file as the save file game.sav; the console was not touched\n"},
  };
  for (const auto& c : cases) {
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
  }
  EXPECT_EQ(ReadBytes(dir / "Korvatine.GBA"), image);
  EXPECT_EQ(ReadBytes(dir / "game.sav"), Bytes(0x8000, 9));
  EXPECT_FALSE(fs::exists(dir / "out.gba"));
}

TEST_F(ConsoleFilesCliTest, PicturesGoThroughTheSameFileRules) {
  WriteBytes(dir / "shot.png", Bytes{1, 2, 3});
  ::chmod((dir / "shot.png").c_str(), 0444);
  Outcome run = Zorbly("download Korvatine.GBA --screenshot shot.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("can't write the --screenshot shot.png: is read-only; nothing was sent"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(dir / "shot.png"), (Bytes{1, 2, 3}));

  run = Zorbly("cart info --png map.png --cart 3");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "map.png").at(1), 'P');
}

}  // namespace

#endif
