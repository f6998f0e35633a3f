// The state of a FlashWrite or FlashProgram stream, shared by the loop
// that runs it (flash_program.cpp) and the units it starts one at a time
// (flash_units.cpp).
#ifndef ZORBLY_LOADER_FLASH_STREAM_H
#define ZORBLY_LOADER_FLASH_STREAM_H

#include <stdint.h>

#include "flash_driver.h"
#include "gba_registers.h"
#include "link_port.h"

namespace zorbly::loader {

constexpr uint32_t kRingWords = GBA_EWRAM_SIZE / 4;
constexpr uint32_t kRingHalfMask = GBA_EWRAM_SIZE / 2 - 1;
constexpr uint32_t kChunkBytes = 0x4000;
constexpr uint32_t kLeadWords = 128;  // taken ahead of the unit being programmed
constexpr uint32_t kCheckSliceBytes = 0x1000;
constexpr uint32_t kLowRingWords = kLeadWords + 64;  // what the next unit needs and a margin
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A word's 16 us in system cycles, less what it takes from a look at the
// clock to the poll that takes the word.
constexpr uint32_t kWordBudget = 268 - 30;
// The longest each piece runs, in system cycles (cartridge bus 3/1 wait
// states, work RAM 2; the state machine around the pieces is Thumb code).
constexpr uint32_t kPollCycles = 100;
constexpr uint32_t kCheckCycles = 80;
constexpr uint32_t kDecideCycles = 120;  // from a chip found ready to the next piece
constexpr uint32_t kStatusReadCycles = 45;
constexpr uint32_t kRunStepCycles = 150;  // a unit's checks, up to the first status read
constexpr uint32_t kStartCycles = 70;
constexpr uint32_t kBurstCycles = 90;  // eight halfwords from the ring
constexpr uint32_t kEraseCycles = 120;

enum Phase : uint8_t { kUnits, kCheck, kErase };
enum Progress : uint8_t { kWorked, kChipBusy, kNeedData, kFinished };
enum Poll : uint8_t { kPollStatus, kPollPairStatus, kPollPairRead, kPollEqual, kPollErase };

struct Stream {
  uint32_t offset;     // cartridge offset of halfword 0
  uint32_t length;     // bytes of the call
  uint32_t halfwords;  // (length + 1) / 2
  uint32_t total;      // words of the call
  uint32_t next;       // first halfword not yet in a finished unit
  uint32_t boundary;   // halfword index of the next possible erase, or kNone
  uint32_t blockAt;    // offset of the block being checked or erased
  uint32_t checked;    // bytes of it found blank so far
  uint32_t eraseIndex;
  EraseList erases;
  volatile uint16_t* pollAt;
  uint16_t pollValue;
  Phase phase;
  Poll poll;
  bool erase;    // FlashWrite
  bool linkPaced;  // the chips program faster than the link delivers
  bool busy;     // a chip operation was started and not yet seen done
};

// Internal work RAM after the state variables; set at the start of a call.
extern Stream flashStream;

inline const volatile uint16_t* Ring() { return reinterpret_cast<const volatile uint16_t*>(GBA_EWRAM); }

// Halfword i of the data, or the erased value past its end, so that a unit
// reaching beyond the data leaves the flash there unchanged.
[[gnu::always_inline]] inline uint16_t DataAt(uint32_t i) {
  return i < flashStream.halfwords ? Ring()[i & kRingHalfMask] : 0xFFFF;
}

// Arming for a word needs a word still to come and a free ring slot: the
// ring holds the words from the unfinished unit on.
inline void SetNext(uint32_t next) {
  flashStream.next = next;
  const uint32_t ringEnd = (next >> 1) + kRingWords;
  linkStream.armLimit = ringEnd < flashStream.total ? ringEnd : flashStream.total;
}

inline void Started(volatile uint16_t* at, Poll poll) {
  flashStream.pollAt = at;
  flashStream.poll = poll;
  flashStream.busy = true;
}

// Whether to take the armed word before a piece of work that runs up to
// `cycles`: it has come in, or, where the link sets the pace, it may end
// within the piece. Where the chips set the pace they go first, and a word
// is taken once it is in.
bool LinkDue(uint32_t cycles);
// StreamTake on the write stream's link, for Thumb callers.
void TakeWord();
// Before a piece of chip work that runs up to `cycles`: takes the word
// first if the piece could overlap its end.
void MakeRoom(uint32_t cycles);
// Words a unit of `size` halfwords at `first` needs taken before it
// starts: its own and the lead after them, or all there are.
uint32_t UnitWordsNeeded(uint32_t first, uint32_t size);
// The buffer or page pairs' steady state (flash_buffer_run.cpp): units back
// to back up to the next block boundary; whether one was started.
bool BufferRun();
// The next offset, from halfword `from` on, where a 16 KB chunk of the call
// starts on a block boundary: there FlashWrite erases.
uint32_t NextBoundary(uint32_t from);
// Starts the unit of `size` halfwords at flashStream.next (the chip is
// ready and its data is in), one halfword at a time.
void StartUnit(uint32_t size);

}  // namespace zorbly::loader

#endif
