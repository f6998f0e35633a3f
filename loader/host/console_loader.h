// The console loader image the host uploads, generated at build time.
#ifndef ZORBLY_LOADER_HOST_CONSOLE_LOADER_H
#define ZORBLY_LOADER_HOST_CONSOLE_LOADER_H

#include <cstddef>
#include <cstdint>

namespace zorbly {

extern const std::uint8_t ConsoleLoader[];
extern const std::size_t ConsoleLoaderSize;
// Where the resident part sits in the image and how long it is.
extern const std::size_t ConsoleLoaderResidentOffset;
extern const std::size_t ConsoleLoaderResidentSize;

}  // namespace zorbly

#endif
