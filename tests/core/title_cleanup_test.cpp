#include "core/romlist/title_cleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace zorbly {
namespace {

struct CleanupCase {
  std::string source;
  std::string title;
};

TEST(TitleCleanupTest, DerivesTitlesFromNames) {
  const CleanupCase cases[] = {
      {"Space_Race_(E).nes", "Space Race"},
      {"Big_Game_(U)_[!].nes", "Big Game"},
      {"Version 1.2 (beta).nes", "Version 1.2"},
      {"My.Best.Game.nes", "My.Best.Game"},
      {"_Intro_.nes", "_Intro"},
      {"(Demo) Tiles.nes", "(Demo) Tiles"},
      {"Game  (U).nes", "Game "},  // only one trailing space goes
      {".nes", ""},
      {"A_very_long_file_name_that_goes_on_and_on.nes", "A very long file name that goes"},
      {"Mr.Fixit_and_the_Long_Named_Game.nes", "Mr"},  // the extension lies past 31 characters
      {"Dr. Space (U)", "Dr"},                         // database titles get the same clean-up
      {"", ""},
      {"_", "_"},
      {"(", "("},
      {"NoDot", "NoDot"},
      {"Trail_.nes", "Trail"},
      {std::string("Nul\0Tail.nes", 12), "Nul"},  // a C string ends at its NUL
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901"},
      // 31 bytes, cut at a whole character: 15 two-byte letters, not 15 and a half.
      {"\u00c9\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00ee\u00ef\u00f4\u00f6\u00fb\u00fc\u00e7\u00c0.nes",
       "\u00c9\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00ee\u00ef\u00f4\u00f6\u00fb\u00fc\u00e7"},
  };
  for (const CleanupCase& c : cases) {
    EXPECT_EQ(CleanUpTitle(c.source), c.title) << "source: " << c.source;
  }
}

}  // namespace
}  // namespace zorbly
