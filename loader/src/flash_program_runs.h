// Program runs in assembly (flash_program_runs.S): units started back to
// back from the work-RAM ring while the link keeps coming in.
#ifndef ZORBLY_LOADER_FLASH_PROGRAM_RUNS_H
#define ZORBLY_LOADER_FLASH_PROGRAM_RUNS_H

#include <stdint.h>

#include "link_port.h"

namespace zorbly::loader {

// The fields are read and written by flash_program_runs.S.
struct ProgramRun {
  uint32_t next;    // halfword index of the first unit; on return, of the first not started
  uint32_t end;     // units end at or before this halfword index
  uint32_t base;    // cartridge address of halfword 0
  uint32_t total;   // words of the call
  volatile uint16_t* busyAt;  // on return: where the last unit started is polled, or null
  uint32_t busyValue;         // and what it programs
};

// Kinds 4 and 7: word program 0x40, one halfword a unit.
void ProgramWords(ProgramRun& run, LinkStream& link);
// Kinds 5 and 6: unlock cycles and 0xA0, one halfword a unit.
void ProgramWordsSequence(ProgramRun& run, LinkStream& link);
// Kind 8: word program on both chips of a pair at once; next and the
// address of halfword next word-aligned.
void ProgramWordPairs(ProgramRun& run, LinkStream& link);
// Kind 2: 16-halfword write buffers; the address of halfword next on a
// 32-byte boundary, next even.
void ProgramBuffers(ProgramRun& run, LinkStream& link);

}  // namespace zorbly::loader

#endif
