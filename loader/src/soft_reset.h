// BIOS restart of the console.
#ifndef ZORBLY_LOADER_SOFT_RESET_H
#define ZORBLY_LOADER_SOFT_RESET_H

#include <stdint.h>

namespace zorbly::loader {

// Writes the boot-flag byte, resets the stack to 0x03007F00 and calls the
// BIOS SoftReset: a non-zero flag starts the image at 0x02000000, zero the
// cartridge.
[[noreturn]] void SoftReset(uint32_t bootFlag);

}  // namespace zorbly::loader

#endif
