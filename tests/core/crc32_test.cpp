/*
 * Checks the CRC-32 functions. The one-shot Crc32 is checked against fixed values for three texts.
 * The running form (Crc32Start, Crc32Update, Crc32Finish) must give the same result as the
 * one-shot call when the text is fed in two pieces.
 */
#include "core/common/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zorbly {
namespace {

// Views the text's bytes without copying, so the text must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32Test, KnownValues) {
  // With no input, the result is 0.
  EXPECT_EQ(Crc32(Bytes("")), 0u);
  EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(Crc32(Bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Crc32Test, RunningFormEqualsOneShot) {
  const std::string_view text = "The quick brown fox jumps over the lazy dog";
  // On this 43-character text, split takes 0, 7, …, 42, so one case has an empty first piece.
  for (std::size_t split = 0; split <= text.size(); split += 7) {
    std::uint32_t crc = Crc32Start();
    crc = Crc32Update(crc, Bytes(text.substr(0, split)));
    crc = Crc32Update(crc, Bytes(text.substr(split)));
    EXPECT_EQ(Crc32Finish(crc), 0x414FA339u) << "split at " << split;
  }
}

}  // namespace
}  // namespace zorbly
