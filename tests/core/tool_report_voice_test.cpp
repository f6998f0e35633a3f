// The window's sentences turned into the command line's clauses, and back.

#include <gtest/gtest.h>

#include "core/console/tool_report.h"

namespace {

using zorbly::console::AsClauses;
using zorbly::console::AsSentence;

TEST(MessageVoice, SentencesBecomeClausesAndBack) {
  struct Case {
    const char* sentence;
    const char* clauses;
  };
  const Case cases[] = {
      {"Download cancelled; nothing was sent.", "download cancelled; nothing was sent"},
      {"The cable stopped answering (timeout). Nothing was written. Check the cable.",
       "the cable stopped answering (timeout); nothing was written; check the cable"},
      // Capitals of a word stay; so does a number that follows a stop.
      {"USB cable gone. START and SELECT held.", "USB cable gone; START and SELECT held"},
      {"Download cancelled. 65536 of 196608 bytes reached the console.",
       "download cancelled; 65536 of 196608 bytes reached the console"},
      // A title's stops are the title's.
      {"It would overwrite \"DR. MARIO\" at 0x08018000. Nothing was written.",
       "it would overwrite \"DR. MARIO\" at 0x08018000; nothing was written"},
      {"Entries that do not fit: 8 \"Mr. Fixit\".", "entries that do not fit: 8 \"Mr. Fixit\""},
      {"A write of 4 bytes.", "a write of 4 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsClauses(c.sentence), c.clauses) << c.sentence;
  }
  EXPECT_EQ(AsSentence("download cancelled; nothing was sent"), "Download cancelled; nothing was sent.");
}

TEST(MessageVoice, QuotedProgramTextsStayAsTheyAre) {
  for (const char* text : {"Could not find Quellcord USB !!", "Output size is too big, so truncated !!"}) {
    EXPECT_EQ(AsClauses(text), text);
  }
}

}  // namespace
