/*
 * Checks ReplaceAll, which replaces a search text from left to right and does not search its own
 * output again. A table covers the start offset, the count limit, letter case and the matching
 * unit. By default matches must begin and end at character boundaries, while MatchUnit::kByte
 * compares raw bytes, so trail bytes can match as well.
 */
#include "text/replace.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace qihe {
namespace {

struct ReplaceCase {
  const char* name;
  Text text;
  Text search;
  Text replacement;
  // A row names only the options it changes. The offset counts bytes from zero: {.from = 2} on
  // "a-b-c" skips the dash at 1 and gives "a-b+c". With .from = 1 in B0 A1 2D the start lies
  // inside a character, so the search begins at the dash.
  ReplaceOptions options;
  Text expected;
};

TEST(ReplaceAll, Cases) {
  // "\x81\x5C" is one GBK character whose trail byte is a backslash; "\x81\x30\x81\x30"
  // a GB18030 four-byte code; "\xC1\x41" a GBK character whose trail byte is "A".
  const ReplaceCase cases[] = {
      {"every occurrence", "a-b-c", "-", "+", {}, "a+b+c"},
      {"no overlaps, left to right", "aaaa", "aa", "b", {}, "bb"},
      {"replacement not searched again", "ab", "a", "aa", {}, "aab"},
      {"empty search changes nothing", "abc", "", "x", {}, "abc"},
      {"nothing found", "abc", "x", "y", {}, "abc"},
      {"from keeps the text before it", "a-b-c", "-", "+", {.from = 2}, "a-b+c"},
      {"from beyond the text", "a-b", "-", "+", {.from = 9}, "a-b"},
      {"from inside a character moves on", "\xB0\xA1-", "\xA1-", "+", {.from = 1}, "\xB0\xA1-"},
      {"count", "a-b-c-d", "-", "+", {.count = 2}, "a+b+c-d"},
      {"count zero", "a-b", "-", "+", {.count = 0}, "a-b"},
      {"exact case by default", "aAa", "a", "x", {}, "xAx"},
      {"letter case ignored", "aAa", "a", "x", {.ignoreCase = true}, "xxx"},
      {"trail byte never matches", "\x81\x5C\\x", "\\", "/", {}, "\x81\x5C/x"},
      {"four-byte code stays whole",
       "\x81\x30\x81\x30"
       "0",
       "0",
       "1",
       {},
       "\x81\x30\x81\x30"
       "1"},
      {"a match ends at a boundary", "a\xB0\xA1", "a\xB0", "x", {}, "a\xB0\xA1"},
      {"trail letter is no letter for case",
       "\xC1\x41"
       "a",
       "a",
       "x",
       {.ignoreCase = true},
       "\xC1\x41x"},
      {"bytes: trail byte matches",
       "\x81\x5C\\x",
       "\\",
       "/",
       {.unit = MatchUnit::kByte},
       "\x81/"
       "/x"},
      {"bytes: every byte folds",
       "\xC1\x41"
       "a",
       "a",
       "x",
       {.ignoreCase = true, .unit = MatchUnit::kByte},
       "\xC1xx"},
      {"bytes: header lines",
       "Set-Cookie: set-cookie:x",
       "set-cookie:",
       "",
       {.ignoreCase = true, .unit = MatchUnit::kByte},
       " x"},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement, c.options), c.expected) << c.name;
  }
}

TEST(ReplaceAll, ProgramTexts) {
  // The marker takes several bytes and the quote one, so the result shrinks; this is the same
  // marker that RegexSearch can resolve in expressions.
  EXPECT_EQ(ReplaceAll(Gbk("#引号a#引号"), Gbk("#引号"), "\""), "\"a\"");
  EXPECT_EQ(ReplaceAll(Gbk("中文中"), Gbk("中"), "z"), Gbk("z文z"));
}

}  // namespace
}  // namespace qihe
