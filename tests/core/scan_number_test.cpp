#include "core/common/scan_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zorbly {
namespace {

struct ScanCase {
  std::string_view text;
  std::optional<std::uint32_t> value;  // nullopt: no number
  std::size_t length;
};

TEST(ScanNumberTest, HexReadsLikePercentX) {
  const std::vector<ScanCase> cases = {
      {"1a2B", 0x1A2B, 4},
      {"0x1F", 0x1F, 4},
      {"0XcafeBABE", 0xCAFEBABE, 10},
      {" \t ff|", 0xFF, 5},
      {"12g4", 0x12, 2},
      {"0xg", 0, 1},  // no digits after 0x: the number is the 0
      {"-1", 0xFFFFFFFF, 2},
      {"123456789", 0x23456789, 9},  // beyond 32 bits: the low 32 bits
      {"", std::nullopt, 0},
      {"g1", std::nullopt, 0},
      {"- 1", std::nullopt, 0},
  };
  for (const ScanCase& c : cases) {
    const auto scanned = ScanHex(c.text);
    ASSERT_EQ(scanned.has_value(), c.value.has_value()) << c.text;
    if (!scanned) continue;
    EXPECT_EQ(scanned->value, *c.value) << c.text;
    EXPECT_EQ(scanned->length, c.length) << c.text;
  }
}

TEST(ScanNumberTest, IntReadsLikePercentI) {
  const std::vector<ScanCase> cases = {
      {"10", 10, 2},
      {"0x20", 32, 4},
      {"010", 8, 3},
      {"08", 0, 1},
      {"-5|", static_cast<std::uint32_t>(-5), 2},
      {"+7", 7, 2},
      {" 12", 12, 3},
      {"0", 0, 1},
      {"2147483648", 0x80000000u, 10},
      {"4294967297", 1, 10},
      {"-0x10", static_cast<std::uint32_t>(-16), 5},
      {"x", std::nullopt, 0},
      {"|1", std::nullopt, 0},
  };
  for (const ScanCase& c : cases) {
    const auto scanned = ScanInt(c.text);
    ASSERT_EQ(scanned.has_value(), c.value.has_value()) << c.text;
    if (!scanned) continue;
    EXPECT_EQ(scanned->value, *c.value) << c.text;
    EXPECT_EQ(scanned->length, c.length) << c.text;
  }
}

}  // namespace
}  // namespace zorbly
