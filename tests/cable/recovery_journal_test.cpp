// The recovery journal: what it keeps comes back whole, a damaged file is
// never taken for one, and it is found for its own cartridge only, also
// after the write erased or half-wrote the header it was made with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/console/recovery_journal.h"
#include "core/io/memory_state_folder.h"

namespace zorbly::console {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kLoaderTitle[] = "GBA_Loader32GL32";

// A write over a copy at 0x08010000 in the loader's 128 KB block.
RecoveryJournal Journal() {
  RecoveryJournal j;
  j.cartridge = {2, 0x800000, 0x20000, {}};
  std::memcpy(j.cartridge.header.data(), kLoaderTitle, 16);
  j.writeAddress = 0x08000000;
  j.imageAddress = 0x08010000;
  j.imageBytes = 0x6000;
  j.head = Bytes(0x10000, 0x11);
  std::memcpy(j.head.data() + 0xA0, kLoaderTitle, 16);
  j.tail = Bytes(0xA000, 0x22);
  j.imageHeader = Bytes(192, 0x33);
  j.imagePath = "/images/gäme.gba";
  j.imageFileBytes = 0x6000;
  j.imageCrc = 0xCAFEF00D;
  return j;
}

TEST(RecoveryJournalTest, WhatItKeepsComesBackWhole) {
  const RecoveryJournal j = Journal();
  const std::optional<RecoveryJournal> back = DecodeJournal(EncodeJournal(j));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cartridge.kind, 2u);
  EXPECT_EQ(back->cartridge.capacity, 0x800000u);
  EXPECT_EQ(back->cartridge.blockSize, 0x20000u);
  EXPECT_EQ(back->cartridge.header, j.cartridge.header);
  EXPECT_EQ(back->writeAddress, j.writeAddress);
  EXPECT_EQ(back->imageAddress, j.imageAddress);
  EXPECT_EQ(back->imageBytes, j.imageBytes);
  EXPECT_EQ(back->head, j.head);
  EXPECT_EQ(back->tail, j.tail);
  EXPECT_EQ(back->imageHeader, j.imageHeader);
  EXPECT_EQ(back->imagePath, j.imagePath);
  EXPECT_EQ(back->imageFileBytes, j.imageFileBytes);
  EXPECT_EQ(back->imageCrc, j.imageCrc);
  EXPECT_EQ(back->writeEnd(), 0x08020000u);
}

TEST(RecoveryJournalTest, ADamagedFileIsNoJournal) {
  const Bytes good = EncodeJournal(Journal());
  for (const std::size_t at : {std::size_t{0}, std::size_t{30}, good.size() / 2, good.size() - 1}) {
    Bytes flipped = good;
    flipped[at] ^= 0x04;
    EXPECT_FALSE(DecodeJournal(flipped)) << "bit flipped at " << at;
  }
  EXPECT_FALSE(DecodeJournal(Bytes(good.begin(), good.end() - 1))) << "cut short";
  EXPECT_FALSE(DecodeJournal(Bytes())) << "empty";
  RecoveryJournal outside = Journal();
  outside.imageAddress = 0x08010001;  // head and addresses disagree
  EXPECT_FALSE(DecodeJournal(EncodeJournal(outside)));
  RecoveryJournal past = Journal();
  past.cartridge.capacity = 0x10000;  // the write runs past the cartridge
  EXPECT_FALSE(DecodeJournal(EncodeJournal(past)));
}

TEST(RecoveryJournalTest, BelongsToItsOwnCartridgeAlsoWhenTheWriteReachedTheHeader) {
  const RecoveryJournal j = Journal();
  auto identity = [](std::uint32_t kind, std::uint32_t capacity, std::uint32_t block, const char* header,
                     std::uint8_t fill = 0) {
    CartridgeIdentity id{kind, capacity, block, {}};
    if (header) std::memcpy(id.header.data(), header, 16);
    else id.header.fill(fill);
    return id;
  };
  struct Case {
    const char* what;
    CartridgeIdentity now;
    bool mine;
  } cases[] = {
      {"as it was", identity(2, 0x800000, 0x20000, kLoaderTitle), true},
      {"header erased by the write", identity(2, 0x800000, 0x20000, nullptr, 0xFF), true},
      {"header half programmed", identity(2, 0x800000, 0x20000, "GBA_Loader32\xFF\xFF\xFF\xFF"), true},
      {"another header", identity(2, 0x800000, 0x20000, "SOME OTHER  ZOTH"), false},
      {"another kind", identity(9, 0x800000, 0x20000, kLoaderTitle), false},
      {"another capacity", identity(2, 0x1000000, 0x20000, kLoaderTitle), false},
      {"another block size", identity(2, 0x800000, 0x10000, kLoaderTitle), false},
  };
  for (const Case& c : cases) EXPECT_EQ(JournalIsFor(j, c.now), c.mine) << c.what;

  // Where the write does not reach the header, only the header as it was counts.
  RecoveryJournal far = j;
  far.writeAddress = 0x08020000;
  far.imageAddress = 0x08030000;
  EXPECT_FALSE(JournalIsFor(far, identity(2, 0x800000, 0x20000, nullptr, 0xFF)));
}

TEST(RecoveryJournalTest, TheFolderIsSearchedForThisCartridgeLeavingOthersAlone) {
  MemoryStateFolder folder;
  const RecoveryJournal mine = Journal();
  RecoveryJournal other = Journal();
  other.cartridge.kind = 3;
  ASSERT_NE(JournalName(mine), JournalName(other));
  ASSERT_TRUE(folder.Write(JournalName(other), EncodeJournal(other)));
  ASSERT_TRUE(folder.Write(JournalName(mine), EncodeJournal(mine)));
  ASSERT_TRUE(folder.Write("cartridge-broken.journal", std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_TRUE(folder.Write("notes.txt", std::vector<std::uint8_t>{1, 2, 3}));

  const JournalSearch found = FindJournalFor(folder, mine.cartridge);
  ASSERT_TRUE(found.match);
  EXPECT_EQ(found.match->name, JournalName(mine));
  EXPECT_EQ(found.others, 1u);
  EXPECT_THAT(found.damaged, ::testing::ElementsAre("cartridge-broken.journal"));
  EXPECT_THAT(DescribeJournal(*found.match, folder),
              ::testing::HasSubstr("/state/zorbly/" + JournalName(mine) + " keeps the 106496 bytes"));

  CartridgeIdentity blank{2, 0x800000, 0x20000, {}};
  blank.header.fill(0x00);
  EXPECT_FALSE(FindJournalFor(folder, blank).match);
}

}  // namespace
}  // namespace zorbly::console
