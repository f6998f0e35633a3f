// `zorbly download` and `build --download` as the user meets them: argument
// errors, a cable this build lacks, and the build's image kept when the
// download after it fails.

// The shell runs these, and the virtual console they talk to is only in the
// simulator build: not on Windows.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/crc32.h"
#include "core/console/recovery_journal.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_download_cli_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string make = std::string("'") + ZORBLY_SAMPLES_TOOL + "' '" + dir.string() + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  Outcome Zorbly(const std::string& args) {
    // Recovery journals go to a state folder of the test's own.
    std::string command = "cd '" + dir.string() + "' && XDG_STATE_HOME='" + (dir / "state").string() + "' '" +
                          ZORBLY_CLI_PATH + "' " + args + " >stdout.txt 2>stderr.txt";
    int raw = std::system(command.c_str());
    Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(dir / "stdout.txt"), ReadText(dir / "stderr.txt")};
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return run;
  }

  fs::path dir;
};

#ifdef ZORBLY_CLI_HAS_LOADER

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// A console program of `size` bytes whose header title and game code are `title`.
Bytes Program(std::size_t size, const char* title, unsigned seed) {
  Bytes bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  std::memcpy(bytes.data() + 160, title, 16);
  return bytes;
}

class VirtualDownloadCliTest : public DownloadCliTest {
 protected:
  void Build() {
    ASSERT_EQ(Zorbly("build -o out.gba --emulator Korvatine.GBA --titles titles.dat --settings goodFamicart.lst roms")
                  .status,
              0);
  }
};

// The built sample image (1 MB) does not fit the console's 256 KB of work
// RAM: refused, naming the entries from the first that does not fit.
TEST_F(VirtualDownloadCliTest, OversizedImageIsRefusedNamingTheEntriesThatDoNotFit) {
  Build();
  Outcome run = Zorbly("download out.gba --cable virtual --cart none --trace trace.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("entries that do not fit: 7 \"Moon Walk Adventure\", 8 \"Mr\""), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("\"Header Only\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; nothing was written\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--truncate"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(dir / "trace.txt").find("C 00 04 02 00 FF FF"), std::string::npos) << "no RamLoad";

  Outcome truncated = Zorbly("download out.gba --cable virtual --cart none --truncate");
  EXPECT_EQ(truncated.status, 0) << truncated.err;
  EXPECT_NE(truncated.err.find("Output size is too big, so truncated !!"), std::string::npos);
  EXPECT_NE(truncated.out.find("sent 262144 bytes to work RAM"), std::string::npos) << truncated.out;
}

TEST_F(VirtualDownloadCliTest, FlashOptionsOnARamTargetSayTheyDoNotApply) {
  WriteBytes(dir / "small.gba", Program(5000, "SMALL GAME  ZSML", 1));
  Outcome run = Zorbly("download small.gba --cable virtual --cart none --verify --changed-only");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Verify does not apply"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Changed-only does not apply"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sent 5000 bytes to work RAM"), std::string::npos) << run.out;
}

TEST_F(VirtualDownloadCliTest, ChangedOnlyThatWritesNothingSaysSo) {
  WriteBytes(dir / "game.gba", Program(70000, "SOME GAME   ZSOM", 2));
  const std::string args = "download game.gba --cable virtual --cart intel-0016 --cart-file cart.bin";
  ASSERT_EQ(Zorbly(args).status, 0);
  Outcome run = Zorbly(args + " --changed-only");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("wrote 0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote nothing: the cartridge already held the image at 0x08000000"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("KB/s"), std::string::npos) << run.out;
}

TEST_F(VirtualDownloadCliTest, ImagesThatCannotBeAProgramAreRefusedBeforeTheCable) {
  WriteBytes(dir / "short.gba", Bytes(191, 0x11));
  Outcome shortRun = Zorbly("download short.gba --cable virtual --trace trace.txt");
  EXPECT_EQ(shortRun.status, 1);
  EXPECT_NE(shortRun.err.find("191 bytes"), std::string::npos) << shortRun.err;
  EXPECT_NE(shortRun.err.find("192"), std::string::npos) << shortRun.err;
  EXPECT_EQ(ReadText(dir / "trace.txt"), "") << "the cable was not touched";

  ASSERT_EQ(::mkfifo((dir / "image.fifo").c_str(), 0600), 0);
  // A FIFO nobody writes would block an open for reading for ever.
  const std::string command = "cd '" + dir.string() + "' && timeout 20 '" + ZORBLY_CLI_PATH +
                              "' download image.fifo --cable virtual 2>stderr.txt";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(ReadText(dir / "stderr.txt"), "zorbly: image.fifo is not a regular file; nothing was sent\n");
}

// The cartridge starts with the loader, then images at 0x60000, 0x68000 (an
// earlier copy of the one sent) and 0x70000, in 128 KB erase blocks. The
// new copy goes over the old one; the images around it stay.
TEST_F(VirtualDownloadCliTest, RewritingAnEarlierCopyKeepsTheImagesAroundIt) {
  Bytes cart(4 * 1024 * 1024, 0xFF);
  const Bytes loaderHead = Program(0x8000, "GBA_Loader32GL32", 3);
  const Bytes before = Program(0x8000, "BEFORE      ZBEF", 4);
  const Bytes oldCopy = Program(24000, "THE GAME    ZGAM", 5);
  const Bytes after = Program(0x9000, "AFTER       ZAFT", 6);
  std::copy(loaderHead.begin(), loaderHead.end(), cart.begin());
  std::copy(before.begin(), before.end(), cart.begin() + 0x60000);
  std::copy(oldCopy.begin(), oldCopy.end(), cart.begin() + 0x68000);
  std::copy(after.begin(), after.end(), cart.begin() + 0x70000);
  WriteBytes(dir / "cart.bin", cart);
  const Bytes image = Program(20000, "THE GAME    ZGAM", 7);
  WriteBytes(dir / "game.gba", image);

  Outcome run = Zorbly("download game.gba --cable virtual --cart intel-0016 --cart-file cart.bin --trace trace.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  Bytes expected = cart;
  std::copy(image.begin(), image.end(), expected.begin() + 0x68000);
  const Bytes held = ReadBytes(dir / "cart.bin");
  ASSERT_EQ(held.size(), expected.size());
  EXPECT_TRUE(held == expected) << "first difference at " << (std::mismatch(held.begin(), held.end(), expected.begin()).first - held.begin());
  EXPECT_NE(run.out.find("over the earlier copy (kept 32768 bytes in front of it and 78304 bytes behind it"),
            std::string::npos)
      << run.out;
  // The tail is read back from just behind the new image.
  EXPECT_NE(ReadText(dir / "trace.txt").find("C 00 04 06 00 FF FF 20 CE 06 08 E0 31 01 00"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "state" / "zorbly") && !fs::is_empty(dir / "state" / "zorbly"))
      << "the recovery journal goes once the write is confirmed";
}

// A console program whose header carries the boot logo's start, the fixed
// byte and a right complement, so that it is found as `cart info` finds
// images.
Bytes HeadedProgram(std::size_t size, const char* title, unsigned seed) {
  static const std::uint8_t kLogoStart[16] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A, 0xA2, 0x21,
                                              0x3D, 0x84, 0x82, 0x0A, 0x84, 0xE4, 0x09, 0xAD};
  Bytes bytes = Program(size, title, seed);
  std::fill(bytes.begin() + 4, bytes.begin() + 0xA0, std::uint8_t{0});
  std::fill(bytes.begin() + 0xB0, bytes.begin() + 0xC0, std::uint8_t{0});
  std::memcpy(bytes.data() + 4, kLogoStart, 16);
  bytes[0xB2] = 0x96;
  std::uint8_t sum = 0;
  for (std::size_t i = 0xA0; i < 0xBD; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  bytes[0xBD] = static_cast<std::uint8_t>(-(sum + 0x19));
  return bytes;
}

// A 4 MB cartridge with 128 KB erase blocks: the loader, an earlier copy of
// "THE GAME" at 0x10000 and "NEXT GAME" right behind it at 0x18000.
Bytes LoaderCartridge() {
  Bytes cart(4 * 1024 * 1024, 0xFF);
  const std::pair<std::uint32_t, Bytes> placed[] = {{0, HeadedProgram(0xA000, "GBA_Loader32GL32", 3)},
                                                    {0x10000, HeadedProgram(0x6000, "THE GAME    ZGAM", 4)},
                                                    {0x18000, HeadedProgram(0xA000, "NEXT GAME   ZNXT", 5)}};
  for (const auto& [at, bytes] : placed) std::copy(bytes.begin(), bytes.end(), cart.begin() + at);
  return cart;
}

// Writes that would lose the user's images are refused, naming them, unless
// the command line says to go ahead.
TEST_F(VirtualDownloadCliTest, WritesThatWouldEraseImagesAreRefusedUnlessAsked) {
  const Bytes cart = LoaderCartridge();
  const std::string cable = " --cable virtual --cart intel-0016 --cart-file cart.bin";
  struct Case {
    const char* name;
    Bytes image;
    const char* option;
    std::vector<std::string> named;
    std::uint32_t at;  // where the image goes when allowed
  } cases[] = {
      {"longer than its earlier copy", HeadedProgram(0xA000, "THE GAME    ZGAM", 6), "--overwrite-next",
       {"\"NEXT GAME\" at 0x08018000"}, 0x10000},
      {"no earlier copy", HeadedProgram(0x9000, "NEW GAME    ZNEW", 7), "--replace-cartridge",
       {"the loader", "\"THE GAME\" at 0x08010000", "\"NEXT GAME\" at 0x08018000"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "cart.bin", cart);
    WriteBytes(dir / "game.gba", c.image);
    Outcome refused = Zorbly("download game.gba" + cable);
    EXPECT_EQ(refused.status, 1);
    for (const std::string& name : c.named) EXPECT_NE(refused.err.find(name), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("; nothing was written\n"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(std::string("zorbly: ") + c.option), std::string::npos) << refused.err;
    EXPECT_TRUE(ReadBytes(dir / "cart.bin") == cart);

    Outcome allowed = Zorbly("download game.gba" + cable + " " + c.option);
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    const Bytes held = ReadBytes(dir / "cart.bin");
    EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), held.begin() + c.at));
    if (c.at != 0) {
      EXPECT_TRUE(std::equal(cart.begin(), cart.begin() + c.at, held.begin())) << "the loader stays";
    }
  }
}

// A write cut short after the erase of the loader's block: the cartridge
// reads erased there, and the recovery journal keeps what was on it. The
// same download again, or `cart recover`, finishes the write and puts the
// loader and the next image's start back; another image is refused until
// then.
TEST_F(VirtualDownloadCliTest, AnInterruptedWriteIsFinishedByTheSameDownloadOrCartRecover) {
  const Bytes cart = LoaderCartridge();
  const Bytes image = HeadedProgram(0x6000, "THE GAME    ZGAM", 8);
  Bytes expected = cart;
  std::copy(image.begin(), image.end(), expected.begin() + 0x10000);
  Bytes cutShort = cart;
  std::fill(cutShort.begin(), cutShort.begin() + 0x20000, std::uint8_t{0xFF});

  zorbly::console::RecoveryJournal journal;
  journal.cartridge = {2, 0x400000, 0x20000, {}};
  std::copy(cart.begin() + 0xA0, cart.begin() + 0xB0, journal.cartridge.header.begin());
  journal.writeAddress = 0x08000000;
  journal.imageAddress = 0x08010000;
  journal.imageBytes = 0x6000;
  journal.head.assign(cart.begin(), cart.begin() + 0x10000);
  journal.tail.assign(cart.begin() + 0x16000, cart.begin() + 0x20000);
  journal.imageHeader.assign(image.begin(), image.begin() + 192);
  journal.imagePath = (dir / "game.gba").string();
  journal.imageFileBytes = image.size();
  journal.imageCrc = zorbly::Crc32(image);
  const fs::path journalPath = dir / "state" / "zorbly" / zorbly::console::JournalName(journal);
  const std::string cable = " --cable virtual --cart intel-0016 --cart-file cart.bin";

  struct Case {
    const char* name;
    const char* command;
    bool imageKept;  // the image file still holds what the write was sending
  } cases[] = {
      {"the same download", "download game.gba", true},
      {"cart recover", "cart recover --verify", true},
      {"cart recover, image gone", "cart recover", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "cart.bin", cutShort);
    if (c.imageKept) WriteBytes(dir / "game.gba", image);
    else fs::remove(dir / "game.gba");
    fs::create_directories(journalPath.parent_path());
    WriteBytes(journalPath, zorbly::console::EncodeJournal(journal));

    WriteBytes(dir / "other.gba", HeadedProgram(0x6000, "OTHER GAME  ZOTH", 9));
    Outcome other = Zorbly("download other.gba" + cable);
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("was interrupted"), std::string::npos) << other.err;
    EXPECT_NE(other.err.find("cart recover"), std::string::npos) << other.err;
    EXPECT_TRUE(ReadBytes(dir / "cart.bin") == cutShort);

    Outcome run = Zorbly(std::string(c.command) + cable);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("finished the interrupted write"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(journalPath));
    const Bytes held = ReadBytes(dir / "cart.bin");
    if (c.imageKept) {
      EXPECT_TRUE(held == expected);
    } else {
      // The kept bytes and the image's header are back; the rest of its
      // place is erased until it is downloaded again.
      Bytes headerOnly = expected;
      std::fill(headerOnly.begin() + 0x10000 + 192, headerOnly.begin() + 0x16000, std::uint8_t{0xFF});
      EXPECT_TRUE(held == headerOnly);
      EXPECT_NE(run.out.find("Download the image again"), std::string::npos) << run.out;
    }
  }
  Outcome nothing = Zorbly("cart recover" + cable);
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("zorbly: there is no recovery journal for the cartridge in the slot; nothing was written"), std::string::npos)
      << nothing.err;
}

#endif

TEST_F(DownloadCliTest, BadArgumentsAreRefusedWithTheirReason) {
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"download", "download needs the IMAGE to send"},
      {"download a.gba b.gba", "download sends one IMAGE at a time"},
      {"download a.gba --cable serial", "--cable takes virtual, usb, usb:VVVV:PPPP[@BUS.ADDR] or tcp:HOST:PORT, not 'serial'"},
      {"download a.gba --cable usb:1209", "--cable: '1209' is not VVVV:PPPP"},
      {"download a.gba --cable usb:1209:5a0b@1", "--cable: '1' is not BUS.ADDR"},
      {"download a.gba --cable tcp:127.0.0.1", "--cable: '127.0.0.1' is not HOST:PORT"},
      {"download a.gba --cable tcp:localhost:0", "--cable: a cable server's port is never 0"},
      {"download a.gba --trace", "--trace needs a value"},
      {"download a.gba --titles titles.dat", "unknown option '--titles' for download"},
      {"build -o out.gba --cart 3 roms", "--cart is a download option: build takes it only with --download"},
      {"crc --cable usb roms", "unknown option '--cable' for crc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, 2);
    std::string firstLine = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(firstLine.rfind(std::string("zorbly: ") + c.error, 0), 0u) << firstLine;
    EXPECT_FALSE(fs::exists(dir / "out.gba"));
  }
}

#ifdef ZORBLY_CLI_HAS_USB
// A test machine has no cable: the program looks for one and says so.
TEST_F(DownloadCliTest, UsbCableThatIsNotThereIsNamedAndNothingIsSent) {
  Outcome run = Zorbly("download Korvatine.GBA --cable usb --trace trace.txt");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err.rfind("zorbly: Could not find Quellcord USB !!\nzorbly: no USB device with the cable's layout", 0), 0u)
      << run.err;
  EXPECT_FALSE(fs::exists(dir / "trace.txt"));
}
#else
TEST_F(DownloadCliTest, UsbCableOnABuildWithoutItIsAOneLineError) {
  Outcome run = Zorbly("download Korvatine.GBA --cable usb --trace trace.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zorbly: this build has no USB cable support; use --cable virtual\n");
  EXPECT_FALSE(fs::exists(dir / "trace.txt"));
}
#endif

TEST_F(DownloadCliTest, VirtualConsoleOptionsAreRefusedForTheUsbCable) {
  Outcome run = Zorbly("download Korvatine.GBA --cable usb --screenshot shot.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zorbly: --screenshot is for the virtual console (--cable virtual)\n");
}

TEST_F(DownloadCliTest, FailedDownloadAfterABuildKeepsTheImageAndFails) {
  // Port 1 of the loopback: no cable server there.
  Outcome run = Zorbly("build -o out/sample.gba --emulator Korvatine.GBA --titles titles.dat "
                       "--settings goodFamicart.lst roms --download --cable tcp:127.0.0.1:1");
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(fs::exists(dir / "out/sample.gba"));
  EXPECT_NE(run.out.find("out/sample.gba"), std::string::npos) << "the build's report comes first";
  const std::string last = "; nothing was sent\n";
  ASSERT_GE(run.err.size(), last.size());
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
}

TEST_F(DownloadCliTest, MissingImageIsReportedBeforeAnythingIsSent) {
  Outcome run = Zorbly("download nothing-here.gba");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace

#endif
