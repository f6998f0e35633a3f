#include "core/common/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace zorbly {
namespace {

TEST(Utf8CutTest, CutsOnlyBetweenCharacters) {
  const struct {
    std::string text;
    std::size_t maxBytes;
    std::string kept;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"abc", 31, "abc"},
      {"a\u00e9b", 2, "a"},                    // two-byte letter would be cut
      {"a\u00e9b", 3, "a\u00e9"},
      {"\u30b2\u30fc", 5, "\u30b2"},           // three bytes each
      {"x\U0001F600", 4, "x"},                 // four bytes
      {"x\U0001F600", 5, "x\U0001F600"},
      {"caf\xe9 noir", 4, "caf\xe9"},          // a single-byte code page: cut exactly
      {"ab\xc3", 3, "ab\xc3"},                 // a sequence broken at the end counts byte by byte
      {"a\xc3\xc3\xa9", 3, "a\xc3"},           // a lead byte without its continuation is one byte
      {"\xa9\xa9\xa9", 2, "\xa9\xa9"},         // stray continuation bytes too
      {"\xed\xa0\x80", 2, "\xed\xa0"},         // an encoded surrogate is not well formed
      {"", 0, ""},
      {"a", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(CutAtCharacter(c.text, c.maxBytes)), c.kept) << c.text << " / " << c.maxBytes;
  }
}

}  // namespace
}  // namespace zorbly
