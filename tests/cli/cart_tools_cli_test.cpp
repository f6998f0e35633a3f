// `zorbly cart dump|verify` and `zorbly save erase` as the user meets them on
// the virtual console: end to end against the cartridge file, and every bad
// input refused in one line with nothing lost.

// The virtual console is only in the simulator build, and FIFOs and links
// are POSIX: not on Windows.
#if !defined(_WIN32) && defined(ZORBLY_CLI_HAS_LOADER)

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process_runner.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
// The messages on stderr, without the progress and the instruction to
// switch the console on that go there too.
std::string Messages(const std::string& err) {
  std::string said;
  for (std::size_t at = 0, end; at < err.size(); at = end + 1) {
    end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    if (err.compare(at, 8, "zorbly: ") == 0) said += err.substr(at, end + 1 - at);
  }
  return said;
}

class CartToolsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("zorbly_cart_tools_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Run(ZORBLY_SAMPLES_TOOL, dir.string()).status, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };
  Outcome Run(const std::string& program, const std::string& args) {
    Outcome run;
    run.status = zorbly::testing::RunProcess(program, zorbly::testing::SplitArguments(args), dir, dir / "stdout.txt",
                                             dir / "stderr.txt");
    const Bytes out = ReadBytes(dir / "stdout.txt"), err = ReadBytes(dir / "stderr.txt");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    // Which cable is used comes first (tested with the cable choice); these
    // tests look at what follows.
    if (run.err.starts_with("cable: ")) run.err.erase(0, run.err.find('\n') + 1);
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return run;
  }
  Outcome Zorbly(const std::string& args) { return Run(ZORBLY_CLI_PATH, args); }

  // The sample image built and downloaded onto a kind 3 cartridge kept in cart.bin.
  void FlashSample() {
    ASSERT_EQ(Zorbly("build -o sample.gba --emulator Korvatine.GBA --titles titles.dat --settings goodFamicart.lst roms")
                  .status,
              0);
    Outcome run = Zorbly("download sample.gba --cart 3 --cart-file cart.bin");
    ASSERT_EQ(run.status, 0) << run.err;
  }

  fs::path dir;
};

TEST_F(CartToolsCliTest, DumpVerifyAndInfoReadTheCartridgeAndChangeNothing) {
  FlashSample();
  const Bytes cart = ReadBytes(dir / "cart.bin");

  Outcome dump = Zorbly("cart dump dump.bin --cart 3 --cart-file cart.bin");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(ReadBytes(dir / "dump.bin"), cart);
  EXPECT_NE(dump.out.find("every 32 KB block matched the console's check in "), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find(" of simulated link time ("), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find(" KB/s)\n"), std::string::npos) << dump.out;
  // Progress and instructions go to stderr, saying what the tool does.
  EXPECT_NE(dump.err.find("\nReading the cartridge...\ndone "), std::string::npos) << dump.err;
  EXPECT_NE(dump.err.find("\ndone " + std::to_string(cart.size()) + " of " + std::to_string(cart.size())),
            std::string::npos)
      << dump.err;
  EXPECT_EQ(dump.out.find("done "), std::string::npos) << dump.out;
  EXPECT_EQ(dump.err.find("sent "), std::string::npos) << dump.err;
  Outcome backup = Zorbly("save backup flash.sav --cart rom --save flash128k");
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.out,
            "backup memory: flash 128 KB (type 6)\nsaved 131072 bytes of flash 128 KB to flash.sav\n");
  EXPECT_NE(backup.err.find("\nReading the save...\ndone "), std::string::npos) << backup.err;
  EXPECT_NE(backup.err.find("\ndone 131072 of 131072 bytes (100%)"), std::string::npos) << backup.err;
  EXPECT_EQ(backup.err.find("sent "), std::string::npos) << backup.err;

  Outcome window = Zorbly("cart dump part.bin --from 0x08010000 --size=0x1003 --cart 3 --cart-file cart.bin");
  ASSERT_EQ(window.status, 0) << window.err;
  EXPECT_EQ(ReadBytes(dir / "part.bin"), Bytes(cart.begin() + 0x10000, cart.begin() + 0x11003));

  Outcome same = Zorbly("cart verify sample.gba --cart 3 --cart-file cart.bin");
  EXPECT_EQ(same.status, 0) << same.err;
  // The image is shorter than the chip: the match says what it leaves out.
  EXPECT_EQ(same.out,
            "the cartridge holds sample.gba at 0x08000000: all 4 erase blocks match; the file covers only 1043220 of "
            "the 8388608 bytes the cartridge holds from there, the rest was not compared\n");

  Bytes edited = ReadBytes(dir / "sample.gba");
  edited[0x50001] ^= 0x04;
  WriteBytes(dir / "edited.gba", edited);
  Outcome differs = Zorbly("cart verify edited.gba --cart 3 --cart-file cart.bin");
  EXPECT_EQ(differs.status, 1);
  EXPECT_EQ(Messages(differs.err),
            "zorbly: the cartridge differs from edited.gba at 0x08000000: 1 of 4 erase blocks differ, the first at "
            "0x08040000\n");

  Outcome info = Zorbly("cart info --cart 3 --cart-file cart.bin");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("KORVATINE     KRVE  ZB"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("14 ROMs"), std::string::npos) << info.out;

  EXPECT_EQ(ReadBytes(dir / "cart.bin"), cart) << "dump, verify and info write nothing to the cartridge";
}

TEST_F(CartToolsCliTest, SaveEraseKeepsWhatTheSaveHeld) {
  ASSERT_EQ(Zorbly("cart info --cart rom --save flash64k --cart-file rom.bin").status, 0);
  Bytes save(0x10000);
  for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<std::uint8_t>(i * 7 + 1);
  WriteBytes(dir / "rom.bin.sav", save);

  Outcome erase = Zorbly("save erase --cart rom --save flash64k --cart-file rom.bin");
  ASSERT_EQ(erase.status, 0) << erase.err;
  EXPECT_NE(erase.out.find("console-save-before-erase.sav"), std::string::npos) << erase.out;
  EXPECT_EQ(ReadBytes(dir / "console-save-before-erase.sav"), save);
  EXPECT_EQ(ReadBytes(dir / "rom.bin.sav"), Bytes(0x10000, 0xFF));

  WriteBytes(dir / "rom.bin.sav", save);
  Outcome bare = Zorbly("save erase --no-backup --cart rom --save flash64k --cart-file rom.bin");
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_FALSE(fs::exists(dir / "console-save-before-erase-2.sav"));
  EXPECT_EQ(ReadBytes(dir / "rom.bin.sav"), Bytes(0x10000, 0xFF));
}

TEST_F(CartToolsCliTest, BadInputsAreOneLineAndLoseNothing) {
  FlashSample();
  const Bytes cart = ReadBytes(dir / "cart.bin");
  fs::create_directories(dir / "folder");
  WriteBytes(dir / "existing.bin", Bytes{1, 2, 3});
  WriteBytes(dir / "locked.bin", Bytes{4, 5, 6});
  ASSERT_EQ(::chmod((dir / "locked.bin").c_str(), 0444), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(Zorbly("cart info --cart rom --save sram32k --cart-file rom.bin").status, 0);
  const Bytes save(0x8000, 0x42);
  WriteBytes(dir / "rom.bin.sav", save);
  // The kept copy would land behind a link that leads nowhere.
  fs::create_symlink(dir / "missing" / "x.sav", dir / "console-save-before-erase.sav");

  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"cart dump", 2, "cart dump needs the FILE to write"},
      {"cart dump a.bin b.bin", 2, "cart dump writes one FILE"},
      {"cart dump a.bin --size lots", 2, "--size takes a number"},
      {"cart dump a.bin --no-backup", 2, "unknown option '--no-backup'"},
      {"cart dump a.bin --from --size 16", 2, "--from needs a value, not the option '--size'"},
      {"cart dump a.bin --size=", 2, "--size needs a value"},
      {"cart dump a.bin --force=yes", 2, "--force takes no value"},
      {"cart verify a.gba --truncate", 2, "--truncate belongs to download"},
      {"save erase --no-backup=1", 2, "--no-backup takes no value"},
      {"cart dump existing.bin --cart 3 --cart-file cart.bin", 1, "can't write existing.bin: it already exists (give --force"},
      {"cart dump folder --cart 3 --cart-file cart.bin", 1, "can't write folder: is a directory; the console was not touched"},
      {"cart dump fifo --cart 3 --cart-file cart.bin", 1, "can't write fifo: it already exists"},
      {"cart dump locked.bin --force --cart 3 --cart-file cart.bin", 1,
       "can't write the dump locked.bin: is read-only; the console was not touched"},
      {"cart dump new.bin --cart rom", 1,
       "can't dump the cartridge: the size of a ROM cartridge can't be trusted; give the size to read (--size BYTES"},
      {"cart verify", 2, "cart verify needs the IMAGE"},
      {"cart verify missing.gba --cart 3 --cart-file cart.bin", 1, "can't read missing.gba: no such file"},
      {"cart verify folder --cart 3 --cart-file cart.bin", 1, "can't read folder: is a directory"},
      {"cart verify fifo --cart 3 --cart-file cart.bin", 1, "can't read fifo: not a regular file"},
      {"cart verify existing.bin --trace existing.bin --cart 3 --cart-file cart.bin", 1,
       "the --trace file existing.bin is the same file as the image"},
      {"cart verify existing.bin --cable tcp:127.0.0.1:1", 3, "can't reach the cable server at tcp:127.0.0.1:1"},
      {"save erase now", 2, "save erase takes no FILE"},
      {"save erase --cart rom --save sram32k --cart-file rom.bin", 1,
       "can't keep the console's save in console-save-before-erase.sav: the folder does not exist; the console was "
       "not touched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome run = Zorbly(c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string said = Messages(run.err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << run.err;
    EXPECT_EQ(said.rfind(std::string("zorbly: ") + c.says, 0), 0u) << run.err;
  }
  EXPECT_EQ(ReadBytes(dir / "cart.bin"), cart);
  EXPECT_EQ(ReadBytes(dir / "existing.bin"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadBytes(dir / "locked.bin"), (Bytes{4, 5, 6}));
  EXPECT_EQ(ReadBytes(dir / "rom.bin.sav"), save) << "a save is not erased when its copy can't be kept";
  for (const char* made : {"a.bin", "new.bin"}) EXPECT_FALSE(fs::exists(dir / made)) << made;
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".zorbly-", 0), std::string::npos) << "temporary file left";
  }
}

}  // namespace

#endif
