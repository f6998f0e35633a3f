// Minimal PNG output (8-bit RGB) for looking at the banner.
#ifndef ZORBLY_LOADER_BANNER_PNG_WRITER_H
#define ZORBLY_LOADER_BANNER_PNG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace zorbly::banner {

// rgb holds width * height pixels of 3 bytes, row by row. False on I/O failure.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace zorbly::banner

#endif
