/*
 * Tests of DownloadSession, each run against a FakeCable that records every cable call as a text
 * event, together with an in-memory file system, a RecordingStatus that keeps what the user was
 * shown, and an in-memory state folder for write journals. A test builds an image and often a
 * cartridge pattern, calls DownloadImage, then checks the report, the exact event sequence, and
 * the fake console's work RAM or cartridge bytes. The fixture shares one cable, file system,
 * status and session. Tests that need another loader image, other limits or a fresh console build
 * their own session over their own objects. Event strings are compared literally, so any change in
 * the order or arguments of cable calls shows up here.
 */
#include "core/cable/download_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cable/fake_cable.h"
#include "core/io/memory_file_system.h"
#include "core/io/memory_state_folder.h"
#include "recording_status.h"
#include "remote_protocol.h"

namespace zorbly::cable {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kImagePath[] = "/out/image.gba";
// MakeImage copies 16 bytes of this from offset 160, so the string's terminator never reaches the
// image.
constexpr char kTitle[] = "NES GAMES   ZNES";  // header title and game code of the test images

// Byte i is (i * 131 + (i >> 9) + seed) cut to 8 bits: for seed 1, byte 0 is 1 and byte 1 is 132.
// The i >> 9 term shifts the pattern every 512 bytes. A different seed gives a different build
// under the same title. Images shorter than 176 bytes get no title, because the title spans bytes
// 160 to 175.
Bytes MakeImage(std::size_t size, std::uint8_t seed = 1) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9) + seed);
  if (size >= 176) std::memcpy(image.data() + 160, kTitle, 16);
  return image;
}

// A flash cartridge of `capacity` bytes filled with a pattern of its own,
// the loader's image at its start.
Bytes LoaderCartridge(std::size_t capacity) {
  Bytes cart(capacity);
  // This pattern differs from MakeImage's, so a cartridge byte that was kept can be told apart
  // from an image byte that was written.
  for (std::size_t i = 0; i < capacity; ++i) cart[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7) ^ (i >> 11));
  // 0xA0 is the same offset as the 160 that MakeImage uses. A test that clears these 16 bytes gets
  // a cartridge that does not start with the loader.
  std::memcpy(cart.data() + 0xA0, kLoaderCartridgeTitle, 16);
  return cart;
}

// The members are declared before the session because the session is built from them, and C++
// constructs members in declaration order.
class DownloadSessionTest : public ::testing::Test {
 protected:
  DownloadSessionTest() {
    cable.console.saveType = protocol::kSaveFlash64K;
    // Journals go to memory, so a test can check that a finished write leaves no journal file
    // behind.
    session.SetStateFolder(&journals);
  }

  // An empty cartridge argument gives capacity bytes of 0xFF, an erased flash. A given cartridge
  // is moved in as it is, so it may be larger or smaller than the capacity reported to the
  // session.
  void Flash(std::uint32_t kind, std::uint32_t capacity, std::uint32_t blockSize, Bytes cartridge = {}) {
    cable.console.cartKind = kind;
    cable.console.capacity = capacity;
    cable.console.blockSize = blockSize;
    cable.console.cartridge = cartridge.empty() ? Bytes(capacity, 0xFF) : std::move(cartridge);
  }

  // Only the image path is set, so every other download option keeps its default.
  DownloadReport Send(const Bytes& image) {
    fs.SetFile(kImagePath, image);
    return session.DownloadImage({kImagePath});
  }

  // Counts exact matches only, so "open failed" is not counted as "open".
  std::size_t Count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(cable.events().begin(), cable.events().end(), event));
  }
  // rfind(prefix, 0) can match only at position 0, which makes this a starts-with test.
  std::vector<std::string> EventsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& e : cable.events())
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
  }
  // The caller keeps offset plus length within the fake cartridge.
  Bytes CartridgeBytes(std::size_t offset, std::size_t length) const {
    return Bytes(cable.console.cartridge.begin() + offset, cable.console.cartridge.begin() + offset + length);
  }

  FakeCable cable;
  MemoryFileSystem fs;
  RecordingStatus status;
  Bytes loader = Bytes(42, 0xEE);  // not whole words, and never zero
  MemoryStateFolder journals;
  // The fake cable fills both of the first two places. Its NowMs therefore measures the sleeps the
  // session asks for, which the timing tests below rely on.
  DownloadSession session{cable, cable, fs, status, loader};
};

TEST_F(DownloadSessionTest, FreshConsoleGetsTheLoaderThenTheImageInRam) {
  Bytes image = MakeImage(1000);
  DownloadReport report = Send(image);

  ASSERT_TRUE(report.ok()) << report.message;
  // Each step is a request followed by its reply read. A first read that times out shows nothing
  // stray is queued. A marker is written, read back and cleared to prove the stream is in step.
  // Variable 1 shows whether a session exists, and variable 0 is polled for boot readiness. The
  // boot upload follows, then the loader's answers, each asked twice. RamLoad 0x3E8 announces 1000
  // bytes, sent as 250 words. Variable 1 is read to confirm arrival, then cleared to end the
  // session.
  EXPECT_THAT(cable.events(),
              ElementsAre("open", "read 4 ! timed out",                                // nothing stray
                          "var-write 2 0x53C4A9E1", "read 4", "var-read 2", "read 4",  // stream in step
                          "var-write 2 0x0", "read 4",                            //
                          "var-read 1", "read 4",                                 // no session
                          "var-read 0", "read 4", "sleep 100",                    // console ready
                          "var-read 1", "read 4",                                 //
                          "boot-write 1", "sleep 50", "data 1", "boot-write 11", "data 11", "sleep 100",
                          "call LoaderInfo 0x0 0x0 0x0", "bulk-read 1", "read 4",  // each asked twice
                          "call LoaderInfo 0x0 0x0 0x0", "bulk-read 1", "read 4",  //
                          "call CartInfo 0x0 0x0 0x0", "bulk-read 3", "read 12",   //
                          "call CartInfo 0x0 0x0 0x0", "bulk-read 3", "read 12",   //
                          "call FindSlot 0x2000000 0x0 0x0", "bulk-read 1", "read 4",  // a known answer
                          "var-write 3 0x3", "read 4", "var-write 4 0x0", "read 4", "var-write 5 0x0", "read 4",
                          "var-write 6 0x0", "read 4",  //
                          "call RamLoad 0x3E8 0x0 0x0", "bulk-write 250", "data 250",  //
                          "var-read 1", "read 4",                                      // the chunk arrived
                          "var-write 1 0x0", "read 4"));
  // The announced boot length is the loader's true 42 bytes, but "boot-write 11" sends whole
  // words: 11 * 4 = 44 bytes, with the two extra bytes zero.
  EXPECT_EQ(cable.bootLength(), 42u);
  Bytes padded = loader;
  padded.resize(44, 0);
  EXPECT_EQ(cable.bootImage(), padded);
  EXPECT_EQ(cable.ramStarted(), 1000u);
  EXPECT_EQ(cable.ramImage(), image);
  EXPECT_EQ(cable.unexpectedWords(), 0u);
  EXPECT_EQ(cable.pendingReplyBytes(), 0u);
  // The waiting window covers the readiness poll. A 1000-byte image is one chunk, so progress goes
  // straight to a single position of 100.
  EXPECT_THAT(status.events, ElementsAre("show-waiting", "remove-waiting", "show-progress", "range 0 100",
                                         "show-progress", "remove-progress"));
  EXPECT_THAT(status.texts, ElementsAre("100"));
  EXPECT_TRUE(report.loaderUploaded);
  ASSERT_TRUE(report.cartridge);
  EXPECT_EQ(report.cartridge->saveType, 3u);
  EXPECT_FALSE(report.toFlash);
}

TEST_F(DownloadSessionTest, RunningLoaderIsReusedWithTheFactsKeptInTheCable) {
  Flash(protocol::kCartSharp, 0x100000, 0x10000);
  cable.StartLoaderSession();
  Bytes image = MakeImage(1000);
  DownloadReport report = Send(image);

  ASSERT_TRUE(report.ok()) << report.message;
  // A FindSlot answer shows that a loader is already running, so nothing is uploaded. The
  // cartridge facts kept in variables 4 to 6 are read twice and compared. The cartridge header at
  // 0x80000A0 is read as 16 bytes (4 words) and checked with BlockCrc. The stream is realigned
  // once more before the FlashWrite of 0x3E8 bytes. FindSlot runs again after the write, then
  // FlashEnd, and finally variable 1 is cleared.
  EXPECT_THAT(cable.events(),
              ElementsAre("open", "read 4 ! timed out",  //
                          "var-write 2 0x53C4A9E1", "read 4", "var-read 2", "read 4", "var-write 2 0x0", "read 4",
                          "var-read 1", "read 4",                                           //
                          "call FindSlot 0x2000000 0x0 0x0", "bulk-read 1", "read 4",       // it answers
                          "var-read 1", "read 4",                                           //
                          "var-read 4", "read 4", "var-read 5", "read 4", "var-read 6", "read 4",  // read twice
                          "var-read 4", "read 4", "var-read 5", "read 4", "var-read 6", "read 4",
                          "call ReadMemory 0x80000A0 0x10 0x0", "bulk-read 4", "read 16",  // the header, checked
                          "call BlockCrc 0x80000A0 0x10 0x8000", "bulk-read 1", "read 4",  //
                          "call LoaderInfo 0x0 0x0 0x0", "bulk-read 1", "read 4",  // a save in the flash?
                          "call LoaderInfo 0x0 0x0 0x0", "bulk-read 1", "read 4",  //
                          "read 4 ! timed out",                                    // stream in step
                          "var-write 2 0x53C4A9E1", "read 4", "var-read 2", "read 4", "var-write 2 0x0", "read 4",
                          "call FlashWrite 0x0 0x3E8 0x0", "bulk-write 250", "data 250",  //
                          "var-read 1", "read 4",                                         // the chunk arrived
                          "call FindSlot 0x2000000 0x0 0x0", "bulk-read 1", "read 4",     // all written
                          "call FlashEnd 0x0 0x0 0x0", "var-write 1 0x0", "read 4"));
  EXPECT_FALSE(report.loaderUploaded);
  EXPECT_EQ(CartridgeBytes(0, image.size()), image);
  EXPECT_TRUE(cable.flashEnded());
  // A cleared session variable means the next download will not take this loader for one still in
  // a session.
  EXPECT_EQ(cable.variables[1], 0u);
}

// Two polls that are not ready plus the ready one give three reads of variable 0. Each is followed
// by a 100 ms sleep, and one more sleep follows the upload, as the first test's event list shows.
TEST_F(DownloadSessionTest, ConsoleIsPolledEvery100MsUntilReady) {
  cable.console.readyAfterPolls = 2;
  ASSERT_TRUE(Send(MakeImage(200)).ok());
  EXPECT_EQ(Count("var-read 0"), 3u);
  EXPECT_EQ(Count("sleep 100"), 3u + 1u);  // and the pause after the upload
}

// Each pass uses a fresh cable with 1, 2 or 5 stray words queued before anything is sent. A save
// type of 3 in the report proves the answers were not read one or more words late.
TEST_F(DownloadSessionTest, StrayWordsAreDroppedBeforeAnyAnswerIsTrusted) {
  for (std::size_t strays : {1u, 2u, 5u}) {
    SCOPED_TRACE(strays);
    FakeCable fresh;
    fresh.console = cable.console;
    fresh.console.cartKind = protocol::kCartNone;
    // Each stray word is distinct (0xDEAD0000 + i), so none can pass for a repeat of another.
    for (std::uint32_t i = 0; i < strays; ++i) fresh.QueueReplyWord(0xDEAD0000 + i);
    DownloadSession s(fresh, fresh, fs, status, loader);
    Bytes image = MakeImage(5000);
    fs.SetFile(kImagePath, image);
    DownloadReport report = s.DownloadImage({kImagePath});
    ASSERT_TRUE(report.ok()) << report.message;
    ASSERT_TRUE(report.cartridge);
    EXPECT_EQ(report.cartridge->saveType, 3u) << "answers read in step";
    EXPECT_EQ(fresh.ramImage(), image);
    EXPECT_EQ(fresh.pendingReplyBytes(), 0u);
  }
}

// The stray word is dropped first. The running loader is still found, and the boot readiness poll
// on variable 0 never runs, since it would never succeed here.
TEST_F(DownloadSessionTest, StrayWordInFrontOfARunningLoaderStillReusesIt) {
  Flash(protocol::kCartSharp, 0x100000, 0x10000);
  cable.StartLoaderSession();
  cable.console.readyAfterPolls = std::nullopt;  // a running loader never shows boot readiness
  cable.QueueReplyWord(0x12345678);
  DownloadReport report = Send(MakeImage(1000));
  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_FALSE(report.loaderUploaded);
  EXPECT_EQ(Count("var-read 0"), 0u);
}

// With 50 strays and a limit of 10 words, realignment fails before the boot upload starts, so no
// "boot-write 1" appears.
TEST_F(DownloadSessionTest, RealignmentGivesUpAfterItsBound) {
  for (int i = 0; i < 50; ++i) cable.QueueReplyWord(0xDEAD0000 + i);
  DownloadSession s(cable, cable, fs, status, loader, SessionLimits{.realignWords = 10});
  fs.SetFile(kImagePath, MakeImage(200));
  DownloadReport report = s.DownloadImage({kImagePath});
  EXPECT_EQ(report.result, DownloadResult::kCableNotAnswering);
  EXPECT_EQ(Count("boot-write 1"), 0u);
}

// Polling goes on at 100 ms steps until at least 60 s of the fake clock have passed, and ends
// within one further second. The session variable is still cleared on the way out.
TEST_F(DownloadSessionTest, ConsoleThatNeverGetsReadyEndsWithWhatToDo) {
  cable.console.readyAfterPolls = std::nullopt;
  DownloadReport report = Send(MakeImage(200));

  EXPECT_EQ(report.result, DownloadResult::kConsoleNotReady);
  EXPECT_THAT(report.message, HasSubstr("Switch the console on while holding START and SELECT"));
  EXPECT_GE(cable.NowMs(), 60000u);
  EXPECT_LT(cable.NowMs(), 61000u);
  EXPECT_EQ(cable.events().back(), "read 4");
  EXPECT_EQ(cable.events()[cable.events().size() - 2], "var-write 1 0x0");
  ASSERT_EQ(status.messages.size(), 1u);
  EXPECT_EQ(status.messages[0].caption, "Zorbly for Quellcord");
  EXPECT_FALSE(status.waitingShown);
  EXPECT_FALSE(status.progressShown);

  // The same session works on the next call, so a failed wait leaves nothing behind that blocks a
  // retry.
  cable.console.readyAfterPolls = 0;  // switched on properly this time
  EXPECT_TRUE(Send(MakeImage(200)).ok());
}

TEST_F(DownloadSessionTest, WaitForTheConsoleCanBeCancelled) {
  cable.console.readyAfterPolls = std::nullopt;
  status.cancelAtPoll = 3;
  DownloadReport report = Send(MakeImage(200));
  EXPECT_EQ(report.result, DownloadResult::kCancelled);
  // 300 ms on the fake clock means three 100 ms waits passed before the cancel ended the download.
  EXPECT_EQ(cable.NowMs(), 300u);
  EXPECT_THAT(report.message, HasSubstr("nothing was sent"));
}

// FailOpens(1) fails only the first open. The failed attempt logs nothing but "open failed", and
// the second Send opens the cable normally.
TEST_F(DownloadSessionTest, MissingCableIsReportedAndLookedForAgainNextTime) {
  cable.FailOpens(1);
  DownloadReport report = Send(MakeImage(200));

  EXPECT_EQ(report.result, DownloadResult::kCableNotFound);
  ASSERT_EQ(status.messages.size(), 1u);
  EXPECT_EQ(status.messages[0],
            (BuildMessage{"Could not find Quellcord USB !!", "Zorbly for Quellcord", MessageIcon::kError}));
  EXPECT_THAT(cable.events(), ElementsAre("open failed"));
  EXPECT_FALSE(status.waitingShown);

  EXPECT_TRUE(Send(MakeImage(200)).ok());
  EXPECT_EQ(Count("open"), 1u);
}

// Without a flash cartridge the image goes to work RAM, whatever a ROM reports as its own size.
// 300000 bytes are cut to 262144 (0x40000), which is exactly 8 chunks of 8192 words (32768 bytes
// each), so the cut falls on whole chunks.
TEST(DownloadRamTargetTest, ImagesLargerThanWorkRamAreTruncatedToWholeChunks) {
  for (std::uint32_t kind : {protocol::kCartNone, protocol::kCartRom}) {
    SCOPED_TRACE(kind);
    FakeCable cable;
    cable.console.cartKind = kind;
    // A ROM's own size does not count.
    cable.console.capacity = kind == protocol::kCartRom ? 0x800000 : 0;
    MemoryFileSystem fs;
    RecordingStatus status;
    Bytes loader(40, 0xEE);
    Bytes image = MakeImage(300000);
    fs.SetFile(kImagePath, image);
    DownloadSession session(cable, cable, fs, status, loader);
    DownloadReport report = session.DownloadImage({kImagePath});

    ASSERT_TRUE(report.ok()) << report.message;
    ASSERT_EQ(status.messages.size(), 1u);
    EXPECT_EQ(status.messages[0],
              (BuildMessage{"Output size is too big, so truncated !!", "Zorbly for Quellcord", MessageIcon::kNone}));
    EXPECT_TRUE(report.truncated);
    auto sent = std::count(cable.events().begin(), cable.events().end(), "bulk-write 8192");
    EXPECT_EQ(sent, 8);
    EXPECT_EQ(std::count(cable.events().begin(), cable.events().end(), "call RamLoad 0x40000 0x0 0x0"), 1);
    EXPECT_EQ(std::count(cable.events().begin(), cable.events().end(), "call FlashEnd 0x0 0x0 0x0"), 0);
    EXPECT_EQ(cable.ramImage(), Bytes(image.begin(), image.begin() + 262144));
  }
}

TEST_F(DownloadSessionTest, PadBytesOfTheLastWordAreZero) {
  // The loader passes through the same buffer first and leaves its bytes
  // behind the image's end.
  DownloadSession s(cable, cable, fs, status, Bytes(2000, 0xEE));
  Bytes image = MakeImage(1001);
  fs.SetFile(kImagePath, image);
  ASSERT_TRUE(s.DownloadImage({kImagePath}).ok());
  // 1001 bytes round up to 251 words, which is 1004 bytes in RAM.
  ASSERT_EQ(cable.ramImage().size(), 1004u);
  EXPECT_EQ(Bytes(cable.ramImage().begin(), cable.ramImage().begin() + 1001), image);
  // The three pad bytes must be zero, not the 0xEE left in the buffer by the 2000-byte loader.
  EXPECT_THAT(Bytes(cable.ramImage().begin() + 1001, cable.ramImage().end()), ElementsAre(0, 0, 0));
  EXPECT_EQ(Count("call RamLoad 0x3E9 0x0 0x0"), 1u) << "announced with its exact length";
}

// Every flash kind is written from its start unless it starts with the
// loader; then an earlier copy is written over in place, and without one the
// loader and the images behind it are erased only when the user says so.
TEST_F(DownloadSessionTest, FlashCartridgesAreWrittenFromTheirStartUnlessTheyStartWithTheLoader) {
  // kFromStart writes at offset 0, kInPlace writes over the planted copy at 0x100000, and kRefused
  // writes nothing after the user says no.
  enum class Where { kFromStart, kInPlace, kRefused };
  struct Case {
    const char* what;
    std::uint32_t kind;
    bool loaderAtStart;
    bool copyPresent;
    bool replace;  // the answer to "erase the loader and its images?"
    Where where;
  } cases[] = {
      {"kind 4 without the loader", protocol::kCartSharp, false, true, false, Where::kFromStart},
      {"kind 3 without the loader", protocol::kCartIntelPair, false, true, false, Where::kFromStart},
      {"kind 2 with the loader and no copy", protocol::kCartIntelSingle, true, false, false, Where::kRefused},
      {"kind 9 with the loader and no copy, replaced", protocol::kCartPagePair, true, false, true, Where::kFromStart},
      {"kind 5 with the loader and a copy", protocol::kCartCommandSet1M, true, true, false, Where::kInPlace},
      {"kind 4 with the loader and a copy", protocol::kCartSharp, true, true, false, Where::kInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCable cable;
    Bytes cart = LoaderCartridge(0x400000);
    // Clearing the 16 title bytes at 0xA0 makes the cartridge not start with the loader.
    if (!c.loaderAtStart) std::memset(cart.data() + 0xA0, 0, 16);
    Bytes image = MakeImage(70000);
    // The first 1024 bytes of the image include its title at 160, which is enough for the slot
    // search to take them as an earlier copy.
    if (c.copyPresent) std::memcpy(cart.data() + 0x100000, image.data(), 1024);
    cable.console = {.cartKind = c.kind, .capacity = 0x400000, .blockSize = 0x20000, .cartridge = cart};
    MemoryFileSystem fs;
    RecordingStatus status;
    fs.SetFile(kImagePath, image);
    DownloadSession session(cable, cable, fs, status, Bytes(40, 0xEE));
    MemoryStateFolder journals;
    session.SetStateFolder(&journals);
    std::vector<DownloadQuestion> asked;
    // Every question the session asks is recorded, and each is answered with the case's replace
    // flag.
    DownloadReport report = session.DownloadImage(
        {.imagePath = kImagePath, .ask = [&](DownloadQuestion question, const std::string&) {
           asked.push_back(question);
           return c.replace;
         }});

    const auto& events = cable.events();
    // The cartridge header is read exactly once in every case, the refused one included.
    EXPECT_EQ(std::count(events.begin(), events.end(), "call ReadMemory 0x80000A0 0x10 0x0"), 1);
    if (c.where == Where::kRefused) {
      EXPECT_EQ(report.result, DownloadResult::kRefused);
      EXPECT_THAT(asked, ElementsAre(DownloadQuestion::kReplaceCartridge));
      EXPECT_TRUE(cable.flashWriteOffsets().empty());
      EXPECT_TRUE(cable.console.cartridge == cart);
      continue;
    }
    ASSERT_TRUE(report.ok()) << report.message;
    EXPECT_TRUE(cable.flashEnded());
    const std::uint32_t at = c.where == Where::kInPlace ? 0x100000 : 0;
    EXPECT_EQ(report.earlierCopyFound, c.where == Where::kInPlace);
    EXPECT_EQ(cable.flashWriteOffsets(), std::vector<std::uint32_t>{at});
    // The whole 70000-byte image must be in place, not only its first chunk.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), cable.console.cartridge.begin() + at));
    if (c.where == Where::kInPlace) {
      EXPECT_TRUE(std::equal(cart.begin(), cart.begin() + 0x100000, cable.console.cartridge.begin()))
          << "the loader and what lies in front of the copy stay";
    }
  }
}

// An earlier copy of the image is rewritten in place; the parts of its
// erase blocks in front of it and behind the new image are read back and
// sent with it, so they are kept.
TEST(DownloadEarlierCopyTest, CopyIsWrittenOverInPlaceKeepingItsBlock) {
  struct Case {
    std::uint32_t blockSize;
    // The earlier copy is planted at this offset and the new image is written over it.
    std::uint32_t copyAt;  // offset of the earlier copy in cartridge space
    // prefix is copyAt modulo blockSize, for example 0x68000 % 0x20000 = 0x8000, and 0x78000 %
    // 0x40000 = 0x38000. It counts the kept bytes between the start of the erase block and the
    // copy.
    std::uint32_t prefix;
  } cases[] = {
      {0x20000, 0x68000, 0x8000},
      {0x20000, 0x60000, 0},
      {0x40000, 0x78000, 0x38000},
      {0x40000, 0x48000, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copyAt);
    Bytes image = MakeImage(75536);
    Bytes cart = LoaderCartridge(0x400000);
    // At 50000 bytes the older build is shorter than the new image, so the new image covers it
    // completely.
    Bytes older = MakeImage(50000, 9);  // an older build with the same title
    std::copy(older.begin(), older.end(), cart.begin() + c.copyAt);
    FakeCable cable;
    cable.console = {.cartKind = protocol::kCartIntelPair, .capacity = 0x400000, .blockSize = c.blockSize,
                     .cartridge = cart};
    MemoryFileSystem fs;
    RecordingStatus status;
    fs.SetFile(kImagePath, image);
    DownloadSession session(cable, cable, fs, status, Bytes(40, 0xEE));
    MemoryStateFolder journals;
    session.SetStateFolder(&journals);
    DownloadReport report = session.DownloadImage({kImagePath});

    ASSERT_TRUE(report.ok()) << report.message;
    EXPECT_TRUE(report.earlierCopyFound);
    EXPECT_EQ(report.prefixBytes, c.prefix);
    EXPECT_EQ(report.writeAddress, 0x08000000 + c.copyAt - c.prefix);
    const std::uint32_t start = c.copyAt - c.prefix;
    const std::uint32_t end = c.copyAt + static_cast<std::uint32_t>(image.size());
    // Rounds the image end up to a block boundary. For copyAt 0x68000, 75536 bytes (0x12710) end
    // at 0x7A710, which rounds up to 0x80000, leaving a tail of 0x58F0 bytes.
    const std::uint32_t blockEnd = (end + c.blockSize - 1) & ~(c.blockSize - 1);
    EXPECT_EQ(report.tailBytes, blockEnd - end);
    char text[64];
    // For the first case this is FlashWrite at 0x60000 with length 0x20000: the whole erase block.
    std::snprintf(text, sizeof text, "call FlashWrite 0x%X 0x%X 0x0", start, blockEnd - start);
    EXPECT_EQ(std::count(cable.events().begin(), cable.events().end(), text), 1);
    // The kept bytes in front in pieces of at most 128 KB, then the chunks
    // of the image and the kept bytes behind it, each confirmed.
    std::vector<std::string> writes;
    // Collects the bulk writes from the FlashWrite call up to the FindSlot that follows it.
    bool writing = false;
    for (const std::string& e : cable.events()) {
      if (e == text) writing = true;
      if (writing && e.rfind("bulk-write", 0) == 0) writes.push_back(e);
      if (writing && e.rfind("call FindSlot", 0) == 0) break;
    }
    std::vector<std::string> expectedWrites;
    // Kept prefix bytes go in pieces of at most 0x20000 bytes, counted in words. A prefix of
    // 0x38000 gives 32768 words, then 24576 words.
    for (std::uint32_t left = c.prefix; left > 0; left -= std::min(left, 0x20000u))
      expectedWrites.push_back("bulk-write " + std::to_string(std::min(left, 0x20000u) / 4));
    // The image and the kept tail follow in 32 KB chunks. For the first case, 0x20000 - 0x8000 =
    // 0x18000 bytes make three writes of 8192 words.
    for (std::uint32_t left = blockEnd - start - c.prefix; left > 0; left -= std::min(left, 0x8000u))
      expectedWrites.push_back("bulk-write " + std::to_string(std::min(left, 0x8000u) / 4));
    EXPECT_EQ(writes, expectedWrites);

    Bytes expected = cart;
    std::copy(image.begin(), image.end(), expected.begin() + c.copyAt);
    EXPECT_TRUE(cable.console.cartridge == expected) << "only the image's bytes changed";
    EXPECT_EQ(cable.unexpectedWords(), 0u);
  }
}

// The copy sits at 0xE0000 in a 1 MB cartridge, which leaves 0x20000 bytes of room. The
// 262144-byte image is cut to that room and written as one block, with no write past the end.
TEST(DownloadEarlierCopyTest, CopyNearTheEndIsCutToTheRoomAfterIt) {
  Bytes image = MakeImage(262144);
  Bytes cart = LoaderCartridge(0x100000);
  std::copy(image.begin(), image.begin() + 4096, cart.begin() + 0xE0000);
  FakeCable cable;
  cable.console = {.cartKind = protocol::kCartIntelSingle, .capacity = 0x100000, .blockSize = 0x20000,
                   .cartridge = cart};
  MemoryFileSystem fs;
  RecordingStatus status;
  fs.SetFile(kImagePath, image);
  DownloadSession session(cable, cable, fs, status, Bytes(40, 0xEE));
  MemoryStateFolder journals;
  session.SetStateFolder(&journals);
  DownloadReport report = session.DownloadImage({kImagePath});

  ASSERT_TRUE(report.ok()) << report.message;
  EXPECT_TRUE(report.truncated);
  ASSERT_EQ(status.messages.size(), 1u);
  EXPECT_EQ(status.messages[0].text, "Output size is too big, so truncated !!");
  EXPECT_EQ(std::count(cable.events().begin(), cable.events().end(), "call FlashWrite 0xE0000 0x20000 0x0"), 1);
  EXPECT_EQ(cable.flashOverrun(), 0u);
  EXPECT_EQ(cable.unexpectedWords(), 0u);
}

TEST(DownloadEarlierCopyTest, SlotAnswersPastTheCartridgeAreNoCopy) {
  // A cartridge mirrored past its capacity would answer a slot beyond it:
  // the loader's cartridge holds no copy, and is replaced only when asked.
  for (std::uint32_t copyAt : {0x100000u, 0x180000u}) {
    SCOPED_TRACE(copyAt);
    Bytes image = MakeImage(40000);
    Bytes cart = LoaderCartridge(0x200000);
    std::copy(image.begin(), image.begin() + 4096, cart.begin() + copyAt);
    FakeCable cable;
    cable.console = {.cartKind = protocol::kCartIntelSingle, .capacity = 0x100000, .blockSize = 0x20000,
                     .cartridge = cart};
    MemoryFileSystem fs;
    RecordingStatus status;
    fs.SetFile(kImagePath, image);
    DownloadSession session(cable, cable, fs, status, Bytes(40, 0xEE));
    MemoryStateFolder journals;
    session.SetStateFolder(&journals);
    DownloadReport report = session.DownloadImage(
        {.imagePath = kImagePath, .ask = [](DownloadQuestion question, const std::string&) {
           // Only the question about replacing the cartridge is answered yes. That answer lets the
           // write go to offset 0.
           return question == DownloadQuestion::kReplaceCartridge;
         }});
    ASSERT_TRUE(report.ok()) << report.message;
    EXPECT_FALSE(report.earlierCopyFound);
    EXPECT_EQ(cable.flashWriteOffsets(), std::vector<std::uint32_t>{0});
  }
}

TEST_F(DownloadSessionTest, ProgressShowsThreeAfterTheFirstMegabyteChunkAndEndsAtOneHundred) {
  Flash(protocol::kCartSharp, 0x400000, 0x20000);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stream;
  struct StreamStatus : RecordingStatus {
    std::vector<std::pair<std::uint64_t, std::uint64_t>>* log;
    // Records each raw (sent, total) pair next to the percentages that RecordingStatus keeps.
    void StreamProgress(std::uint64_t sent, std::uint64_t total) override { log->emplace_back(sent, total); }
  } streamStatus;
  streamStatus.log = &stream;
  fs.SetFile(kImagePath, MakeImage(1048576));
  DownloadSession s(cable, cable, fs, streamStatus, loader);
  ASSERT_TRUE(s.DownloadImage({kImagePath}).ok());

  // 1048576 bytes make 32 chunks of 32768 bytes. The first chunk shows 32768 * 100 / 1048576 =
  // 3.125, cut to 3, and the text is padded to three characters.
  ASSERT_EQ(streamStatus.positions.size(), 32u);
  EXPECT_EQ(streamStatus.positions.front(), 3);
  EXPECT_EQ(streamStatus.texts.front(), "  3");
  EXPECT_EQ(streamStatus.positions.back(), 100);
  EXPECT_EQ(streamStatus.texts.back(), "100");
  EXPECT_TRUE(std::is_sorted(streamStatus.positions.begin(), streamStatus.positions.end()));
  ASSERT_EQ(stream.size(), 32u);
  EXPECT_EQ(stream.front(), (std::pair<std::uint64_t, std::uint64_t>{32768, 1048576}));
  EXPECT_EQ(stream.back(), (std::pair<std::uint64_t, std::uint64_t>{1048576, 1048576}));
}

TEST_F(DownloadSessionTest, UnreadableImageSendsNothingAndSaysSo) {
  cable.StartLoaderSession();
  // The cable is never opened, and the running loader's marker in variable 1 is left alone.
  DownloadReport report = session.DownloadImage({"/no/such.gba"});
  EXPECT_EQ(report.result, DownloadResult::kFileUnreadable);
  EXPECT_THAT(report.message, HasSubstr("/no/such.gba"));
  EXPECT_THAT(report.message, HasSubstr("nothing was sent"));
  EXPECT_TRUE(cable.events().empty()) << "the cable is not touched";
  EXPECT_EQ(cable.variables[1], protocol::kSessionMarker) << "the running loader stays usable";
}

// A file that claims more bytes than it yields: a read gives nothing before
// the announced length is reached.
class ShortFileSystem : public MemoryFileSystem {
 public:
  std::unique_ptr<InputFile> OpenRead(const std::string& path) override {
    struct Short : InputFile {
      std::unique_ptr<InputFile> inner;
      std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override { return inner->Read(buffer); }
      bool SeekTo(std::uint64_t position) override { return inner->SeekTo(position); }
      // Reports 100000 bytes more than the inner file holds, while reads still pass through, so
      // reading ends short of the announced size.
      std::optional<std::uint64_t> Size() override { return *inner->Size() + 100000; }
    };
    auto inner = MemoryFileSystem::OpenRead(path);
    // A missing file stays missing, with no wrapper around it.
    if (!inner) return nullptr;
    auto file = std::make_unique<Short>();
    file->inner = std::move(inner);
    return file;
  }
};

// The image is read whole before the cable is touched: a file that fails
// part way, or yields less than its size, sends nothing.
TEST(DownloadFileTest, ReadFailuresPartWaySendNothing) {
  // One pass fails reads after 70000 bytes. The other gives a file that is shorter than its
  // reported size.
  for (bool shrinks : {false, true}) {
    SCOPED_TRACE(shrinks);
    FakeCable cable;
    cable.console = {.cartKind = protocol::kCartSharp, .capacity = 0x400000, .blockSize = 0x20000,
                     .cartridge = Bytes(0x400000, 0xFF)};
    std::unique_ptr<MemoryFileSystem> fs =
        shrinks ? std::make_unique<ShortFileSystem>() : std::make_unique<MemoryFileSystem>();
    RecordingStatus status;
    fs->SetFile(kImagePath, MakeImage(100000));
    if (!shrinks) fs->FailReadsAfter(kImagePath, 70000);
    DownloadSession session(cable, cable, *fs, status, Bytes(40, 0xEE));
    DownloadReport report = session.DownloadImage({kImagePath});

    EXPECT_EQ(report.result, DownloadResult::kFileReadFailed);
    EXPECT_THAT(report.message, HasSubstr("nothing was sent"));
    EXPECT_TRUE(cable.events().empty());
    // The file is read before any progress is shown, so the progress window never opens.
    EXPECT_FALSE(status.progressShown);
  }
}

TEST_F(DownloadSessionTest, CancelBetweenChunksStopsAndTellsTheUserToRestartTheConsole) {
  Flash(protocol::kCartSharp, 0x400000, 0x20000);
  status.cancelAtPoll = 3;  // before the announce, before chunk 2: no; before chunk 3: yes
  DownloadReport report = Send(MakeImage(200000));

  EXPECT_EQ(report.result, DownloadResult::kCancelled);
  // Two chunks of 8192 words, 32768 bytes each, reached the console before the cancel.
  EXPECT_EQ(report.bytesSent, 65536u);
  EXPECT_EQ(Count("bulk-write 8192"), 2u);
  EXPECT_FALSE(cable.flashEnded());
  EXPECT_EQ(cable.events()[cable.events().size() - 2], "var-write 1 0x0");
  ASSERT_EQ(status.messages.size(), 1u);
  EXPECT_THAT(status.messages[0].text, HasSubstr("65536 of 200000 bytes reached the console."));
  // The named range is the first erase block of 0x20000 bytes, which holds the 65536 bytes sent.
  EXPECT_THAT(status.messages[0].text,
              HasSubstr("The cartridge from 0x08000000 to 0x0801FFFF may be erased or half-written."));
  EXPECT_THAT(status.messages[0].text, HasSubstr("Switch the console off, then on again"));
  EXPECT_FALSE(status.progressShown);
}

TEST_F(DownloadSessionTest, UnusableLoaderImageSendsNothing) {
  Bytes empty;
  // An empty loader image is refused before the cable sees any event.
  DownloadSession s(cable, cable, fs, status, empty);
  fs.SetFile(kImagePath, MakeImage(200));
  EXPECT_EQ(s.DownloadImage({kImagePath}).result, DownloadResult::kLoaderUnusable);
  EXPECT_TRUE(cable.events().empty());
}

// Whatever transfer fails, the download ends with a message, both windows
// gone, the session variable cleared, and the next download (after the
// console is switched off and on) works.
TEST(DownloadFaultTest, EveryFailedTransferEndsCleanlyAndTheNextDownloadWorks) {
  Bytes image = MakeImage(75536);
  Bytes cart = LoaderCartridge(0x400000);
  // A planted copy at 0x68000 makes every run an in-place write, so a cut write needs the kept
  // bytes around the image restored.
  std::copy(image.begin(), image.begin() + 4096, cart.begin() + 0x68000);
  FakeConsole console{.saveType = 1, .cartKind = protocol::kCartIntelPair, .capacity = 0x400000,
                      .blockSize = 0x20000, .cartridge = cart, .readyAfterPolls = 1};
  Bytes expected = cart;
  std::copy(image.begin(), image.end(), expected.begin() + 0x68000);
  Bytes loader(40, 0xEE);

  std::size_t transfers = 0;
  // The index skips open and sleep events, so it counts only transfers.
  std::vector<std::size_t> quietReads;  // reads that find the stream empty, as they should
  {
    FakeCable cable;
    cable.console = console;
    MemoryFileSystem fs;
    RecordingStatus status;
    fs.SetFile(kImagePath, image);
    DownloadSession session(cable, cable, fs, status, loader);
    MemoryStateFolder journals;
    session.SetStateFolder(&journals);
    ASSERT_TRUE(session.DownloadImage({kImagePath}).ok());
    transfers = cable.transferCount();
    std::size_t index = 0;
    for (const std::string& e : cable.events()) {
      if (e == "read 4 ! timed out") quietReads.push_back(index);
      if (e.rfind("open", 0) != 0 && e.rfind("sleep", 0) != 0) ++index;
    }
  }
  // The clean run must have more than 40 transfers, so that the loop below injects a fault at each
  // of them.
  ASSERT_GT(transfers, 40u);
  ASSERT_EQ(quietReads.size(), 2u) << "when connecting, and before the write";

  for (CableStatus fault : {CableStatus::kTimedOut, CableStatus::kDisconnected}) {
    for (std::size_t at = 0; at < transfers; ++at) {
      SCOPED_TRACE(std::string(CableStatusName(fault)) + " at transfer " + std::to_string(at));
      FakeCable cable;
      cable.console = console;
      MemoryFileSystem fs;
      RecordingStatus status;
      fs.SetFile(kImagePath, image);
      DownloadSession session(cable, cable, fs, status, loader);
      MemoryStateFolder journals;
      session.SetStateFolder(&journals);
      bool unplugged = fault == CableStatus::kDisconnected;
      // A timeout injected at a read that times out anyway would change nothing, so those places
      // are skipped for timeouts. Unplugging is still tried there.
      if (!unplugged && std::count(quietReads.begin(), quietReads.end(), at)) continue;
      cable.FailTransfer(at, fault, unplugged);
      DownloadReport report = session.DownloadImage({kImagePath});

      ASSERT_EQ(report.result, DownloadResult::kCableNotAnswering);
      EXPECT_EQ(report.linkStatus, fault);
      ASSERT_EQ(status.messages.size(), 1u);
      EXPECT_THAT(status.messages[0].text, HasSubstr("The cable stopped answering"));
      EXPECT_FALSE(status.waitingShown);
      EXPECT_FALSE(status.progressShown);
      EXPECT_EQ(cable.unexpectedWords(), 0u);
      if (unplugged) {
        // After an unplug, the failing transfer is the last one attempted.
        EXPECT_EQ(cable.transferCount(), at + 1) << "nothing more is tried on an unplugged cable";
      } else {
        // After a timeout, the session variable is still cleared on the cable.
        EXPECT_EQ(cable.variables[1], 0u);
      }

      cable.ClearFaults();
      // The fault is cleared, the console is power-cycled and variable 1 is zeroed, together
      // standing for switching the console off and on.
      cable.PowerCycle();
      cable.variables[1] = 0;
      DownloadReport again = session.DownloadImage({kImagePath});
      ASSERT_TRUE(again.ok()) << again.message;
      // A cut write erased the image's block; the journal brought back what
      // lay around the image there.
      EXPECT_TRUE(cable.console.cartridge == expected);
      // A journal left by the failed run is exactly when the next download reports finishing an
      // interrupted write. In both cases no journal file remains afterwards.
      EXPECT_EQ(again.finishedInterruptedWrite, !report.journalPath.empty());
      EXPECT_TRUE(journals.files().empty());
    }
  }
}

}  // namespace
}  // namespace zorbly::cable
