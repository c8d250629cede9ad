/*
 * Checks RegexSearch, which takes expression and subject together in Create and searches at once,
 * so the reading calls and Replace work on the stored subject. Create returns false for an invalid
 * expression; the object then has no matches but still returns the pattern text. Offsets count
 * bytes of the program text, where RegexPattern counts UTF-16 units, and an index out of range
 * gives empty text and offset -1. Copies carry subject and matches with them.
 */
#include "text/regex_search.h"

#include <gtest/gtest.h>

#include "common/code_pages.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// "[^\\w]?" skips at most one non-word character after "charset=", so both the bare and the quoted
// form of the declaration put the name into group 1.
const Text kMetaPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

TEST(RegexSearch, FindsTheCharsetDeclarationAsWritten) {
  RegexSearch re;
  const Text page = "<html><head>\r\n<META http-equiv=\"Content-Type\" "
                    "content=\"text/html; charset=UTF-8\"></head>";
  ASSERT_TRUE(re.Create(kMetaPattern, page));
  EXPECT_EQ(re.MatchCount(), 1);
  std::int32_t at = 0;
  EXPECT_EQ(re.SubMatchText(1, 1, &at), "UTF-8");
  EXPECT_EQ(at, static_cast<std::int32_t>(page.find("UTF-8")));
  EXPECT_EQ(re.SubMatchCount(), 1);
  EXPECT_EQ(re.GetPattern(), kMetaPattern);

  ASSERT_TRUE(re.Create(kMetaPattern, "<meta charset='gb2312'>"));
  EXPECT_EQ(re.SubMatchText(1, 1), "gb2312");
}

TEST(RegexSearch, InvalidPatternFailsQuietly) {
  for (const char* pattern : {"[abc", "(a", "a)", "+"}) {
    RegexSearch re;
    // The subject contains "[abc" literally, so falling back to a plain text search for that
    // pattern would show up as a match.
    EXPECT_FALSE(re.Create(pattern, "abc [abc")) << pattern;
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.MatchText(1), "");
    EXPECT_EQ(re.SubMatchText(1, 1), "");
    EXPECT_EQ(re.SubMatchCount(), 0);
    EXPECT_EQ(re.Replace("x"), "");
    EXPECT_EQ(re.GetPattern(), pattern);
  }
  RegexSearch fresh;
  EXPECT_EQ(fresh.GetPattern(), "");
  EXPECT_EQ(fresh.Replace("x"), "");
}

TEST(RegexSearch, PositionsCountBytesOfTheProgramText) {
  struct Case {
    const char* name;
    Text subject;
    Text pattern;
    std::int32_t bytes;
  };
  // In the trail byte row, 81 62 is one character, so the first "b" does not count and the match
  // is at byte 2. The literal is split because "\\x81bb" would be read as a single hex escape. The
  // invalid byte FF counts as one byte.
  const Case cases[] = {
      {"ASCII", "xyabc", "abc", 2},
      {"two-byte characters before the match", Gbk("中文abc"), "abc", 4},
      {"match of two-byte characters", Gbk("ab中文"), Gbk("文"), 4},
      {"a trail byte that looks like the letter", "\x81" "bb", "b", 2},
      {"an invalid byte before the match", "\xff" "abc", "abc", 1},
  };
  for (const Case& c : cases) {
    RegexSearch re;
    ASSERT_TRUE(re.Create(c.pattern, c.subject)) << c.name;
    std::int32_t at = 99;
    const Text text = re.MatchText(1, &at);
    EXPECT_EQ(at, c.bytes) << c.name;
    // Cutting the subject at the expected byte offset must give the matched text, which ties
    // offset and text together.
    EXPECT_EQ(text, c.subject.substr(static_cast<std::size_t>(c.bytes), c.pattern.size())) << c.name;
  }
}

TEST(RegexSearch, PositionsCountTheBytesOfFourByteCodes) {
  if (!HasGb18030()) GTEST_SKIP() << kNoGb18030;
  RegexSearch re;
  ASSERT_TRUE(re.Create("abc", Gbk("😀abc")));
  std::int32_t at = 99;
  EXPECT_EQ(re.MatchText(1, &at), "abc");
  // The same subject gives 2 in the RegexPattern test, since there the emoji counts as two units
  // instead of four bytes.
  EXPECT_EQ(at, 4);
}

TEST(RegexSearch, OptionDefaultsAndSwitches) {
  const Text subject = "a\nB\nb";
  RegexSearch re;
  ASSERT_TRUE(re.Create("^b", subject));  // case ignored, multi-line, global
  EXPECT_EQ(re.MatchCount(), 2);
  // Here true makes letter case count, the opposite sense of the second argument of
  // RegexPattern::Create. Only the line with the small "b" is left.
  ASSERT_TRUE(re.Create("^b", subject, true));
  EXPECT_EQ(re.MatchCount(), 1);
  // Without multi-line, ^ holds only at the start of the text, which is an "a".
  ASSERT_TRUE(re.Create("^b", subject, false, false));
  EXPECT_EQ(re.MatchCount(), 0);
  ASSERT_TRUE(re.Create("b", subject, false, true, false));
  EXPECT_EQ(re.MatchCount(), 1);
  // The global switch also limits Replace: just the "B" found first is replaced.
  EXPECT_EQ(re.Replace("x"), "a\nx\nb");
}

TEST(RegexSearch, QuoteMarkerStandsForADoubleQuote) {
  const Text pattern = Gbk("id=#引号(\\d+)#引号");
  RegexSearch re;
  // The last argument turns on the marker. It is replaced before compiling, so GetPattern returns
  // the expression with real quotes; without the argument, below, the marker is searched for as it
  // stands and nothing matches.
  ASSERT_TRUE(re.Create(pattern, "{id=\"42\"}", false, true, true, true));
  EXPECT_EQ(re.SubMatchText(1, 1), "42");
  EXPECT_EQ(re.GetPattern(), "id=\"(\\d+)\"");
  ASSERT_TRUE(re.Create(pattern, "{id=\"42\"}"));
  EXPECT_EQ(re.MatchCount(), 0);
}

TEST(RegexSearch, GroupsAndOutOfRangeIndexes) {
  RegexSearch re;
  const Text subject = Gbk("价格 12 元, 数量 34");
  ASSERT_TRUE(re.Create("(\\d)(\\d)|(x)", subject));
  EXPECT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.SubMatchCount(), 3);
  std::int32_t at = 0;
  EXPECT_EQ(re.MatchText(2, &at), "34");
  EXPECT_EQ(at, static_cast<std::int32_t>(subject.find("34")));
  EXPECT_EQ(re.SubMatchText(2, 2, &at), "4");
  EXPECT_EQ(at, static_cast<std::int32_t>(subject.find("34")) + 1);
  EXPECT_EQ(re.SubMatchText(2, 3, &at), "");  // took no part in the match
  // The pairs cover match 0, a match past the last, group 0, a group past the last and negative
  // indexes. Group 0 does not stand for the whole match here.
  for (auto [m, g] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, -1}}) {
    at = 7;
    EXPECT_EQ(re.SubMatchText(m, g, &at), "");
    EXPECT_EQ(at, -1);
  }
  at = 7;
  EXPECT_EQ(re.MatchText(3, &at), "");
  EXPECT_EQ(at, -1);
  EXPECT_EQ(re.MatchText(0), "");

  ASSERT_TRUE(re.Create("(x)", "abc"));
  EXPECT_EQ(re.SubMatchCount(), 0);  // read from match 1, and there is none
}

TEST(RegexSearch, GroupPositionIsSearchedWithTheExpressionsLetterCase) {
  RegexSearch re;
  // The match is "Ab" at bytes 1 and 2. The subject also has the group's letter in the other case
  // at byte 3, so a wrong hit would change the offset.
  ASSERT_TRUE(re.Create("A(b)", "xAbB"));
  std::int32_t at = 0;
  EXPECT_EQ(re.SubMatchText(1, 1, &at), "b");
  EXPECT_EQ(at, 2);
  ASSERT_TRUE(re.Create("a(B)", "xaBb", true));
  EXPECT_EQ(re.SubMatchText(1, 1, &at), "B");
  EXPECT_EQ(at, 2);
}

TEST(RegexSearch, CopiesAreIndependentValues) {
  RegexSearch re;
  ASSERT_TRUE(re.Create("(\\d+)", "a1 b22"));
  RegexSearch copy = re;
  std::unique_ptr<RegexSearch> clone = re.Clone();
  // The original gets a new expression and a new subject. Replace takes no subject argument, so
  // the results below show that the copies kept the old one.
  ASSERT_TRUE(re.Create("z", "zzz"));
  for (const RegexSearch* r : {&copy, clone.get()}) {
    EXPECT_EQ(r->MatchCount(), 2);
    EXPECT_EQ(r->SubMatchText(2, 1), "22");
    EXPECT_EQ(r->Replace("<$1>"), "a<1> b<22>");
  }
  EXPECT_EQ(re.MatchCount(), 3);
}

}  // namespace
}  // namespace qihe
