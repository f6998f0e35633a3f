/*
 * Turns an RGB image into PNG bytes and writes them out. EncodePng emits the signature, an IHDR
 * chunk, one IDAT chunk of zlib-compressed rows and an empty IEND chunk. Each row is prefixed with
 * filter byte 0. PutChunk frames every chunk with a big-endian length and a CRC. Both WritePngFile
 * overloads pass the whole encoded buffer to WriteWholeFile.
 */
#include "tools/png/png_file.h"

#include <zlib.h>

#include "core/io/std_file_system.h"
#include "core/io/whole_file.h"

namespace zorbly::png {
namespace {

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Writes the most significant byte first, so 0x01020304 becomes 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // The CRC starts at the type and leaves out the length just written.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data.
  const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// rgb must hold width*height*3 bytes, row by row, because the loop copies exactly that many.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter set 0, no interlace
  PutChunk(out, "IHDR", header);

  // Each row starts with its filter type, 0 (none).
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> raw;
  // Each row takes one filter byte plus rowBytes, so a 240-wide image gives 721 bytes per row.
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + y * rowBytes, rgb.begin() + (y + 1) * rowBytes);
  }
  // compressBound gives the largest output compress2 can produce. compress2 then sets packedSize
  // to the real length, and the resize trims the buffer to it.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

FileError WritePngFile(FileSystem& fs, const std::string& path, int width, int height,
                       std::span<const std::uint8_t> rgb) {
  return WriteWholeFile(fs, path, EncodePng(width, height, rgb));
}

bool WritePngFile(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb) {
  StdFileSystem fs;
  return WritePngFile(fs, path, width, height, rgb) == FileError::kNone;
}

}  // namespace zorbly::png
