/*
 * Checks RegexPattern, which compiles an expression in Create and then applies it to whatever
 * subject it is handed. Execute stores its matches in the object, and the reading calls fetch them
 * by one-based index until the next Execute replaces them; Replace takes its own subject and
 * returns a new text. The escaping functions need no prior Create, and their output is meant to be
 * passed to it. A fixture runs four whitespace-cleaning expressions over small and very large
 * texts, and the last test shows that copies keep their own matches.
 */
#include "text/regex_pattern.h"

#include <gtest/gtest.h>

#include "common/code_pages.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

TEST(RegexPattern, EscapingSets) {
  RegexPattern re;
  struct Case {
    const char* name;
    // A pointer to member lets one table drive the four conversions, which share this signature.
    Text (RegexPattern::*op)(const Text&) const;
    Text input;
    Text expected;
  };
  // The same input goes through each conversion, so the rows differ just where the conversions do.
  // The quote is escaped in all four, but "-" only by WildcardToPattern. EscapeKeepGroups leaves
  // "|" alone as well as the parentheses.
  const Text all = "\\^$+.{}[]=()?*|\"-";
  const Case cases[] = {
      {"EscapeAll", &RegexPattern::EscapeAll, all,
       "\\\\\\^\\$\\+\\.\\{\\}\\[\\]\\=\\(\\)\\?\\*\\|\\\"-"},
      {"EscapeKeepAlternation", &RegexPattern::EscapeKeepAlternation, all,
       "\\\\\\^\\$\\+\\.\\{\\}\\[\\]\\=\\(\\)\\?\\*|\\\"-"},
      {"EscapeKeepGroups", &RegexPattern::EscapeKeepGroups, all,
       "\\\\\\^\\$\\+\\.\\{\\}\\[\\]\\=()\\?\\*|\\\"-"},
      {"WildcardToPattern", &RegexPattern::WildcardToPattern, all,
       "\\\\\\^\\$\\+\\.\\{\\}\\[\\]\\=\\(\\).?.*|\\\"\\-"},
      {"backslash and dot once each", &RegexPattern::EscapeAll, "a\\b.c", "a\\\\b\\.c"},
      {"wildcard mask", &RegexPattern::WildcardToPattern, "*.tx?", ".*\\.tx.?"},
      // "乗" is 81 5C and "亅" 81 7C in GBK: their trail bytes are no characters.
      {"two-byte characters untouched", &RegexPattern::EscapeAll, Gbk("乗亅|"), Gbk("乗亅\\|")},
  };
  // The parentheses around re.*c.op are required, because a function call binds tighter than the
  // .* operator.
  for (const Case& c : cases) EXPECT_EQ((re.*c.op)(c.input), c.expected) << c.name;
}

TEST(RegexPattern, EscapedTextMatchesItselfLiterally) {
  RegexPattern re;
  // The text mixes quantifiers, a group, a class, a replacement reference and a character whose
  // trail byte is a backslash, so one missed or surplus escape breaks the match.
  const Text literal = Gbk("a+b (c|d) [乗] $1 \\n? {2}");
  ASSERT_TRUE(re.Create(re.EscapeAll(literal)));
  EXPECT_EQ(re.Execute("x" + literal + "y"), 1);
  EXPECT_EQ(re.MatchText(1), literal);
  ASSERT_TRUE(re.Create(re.WildcardToPattern("*.zip")));
  EXPECT_EQ(re.Execute("backup.ZIP"), 1);
  // The mask became ".*\\.zip", and its escaped dot does not match the underscore. "backup.ZIP"
  // above matches because case is ignored by default.
  EXPECT_EQ(re.Execute("backup_zip"), 0);
}

TEST(RegexPattern, CreateDefaultsAndExecute) {
  RegexPattern re;
  EXPECT_EQ(re.Execute("abc"), 0);  // nothing created yet
  EXPECT_EQ(re.GetPattern(), "");
  ASSERT_TRUE(re.Create("^ab"));  // case ignored, multi-line, global
  EXPECT_EQ(re.GetPattern(), "^ab");
  // Lines one and two begin with "ab" in either case; in the third line "ab" follows an "x", so ^
  // rejects it.
  EXPECT_EQ(re.Execute("AB\nab\nxab"), 2);
  EXPECT_EQ(re.MatchText(2), "ab");
  ASSERT_TRUE(re.Create("^ab", false, true, false));
  // With case kept the "AB" line is passed over, and with global off the search ends at the first
  // "ab", so the third line is not counted.
  EXPECT_EQ(re.Execute("AB\nab\nab"), 1);
  // An Execute that finds nothing also drops the match stored by the previous call, as the next
  // two checks show.
  EXPECT_EQ(re.Execute("zzz"), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.MatchCount(), 0);
}

TEST(RegexPattern, InvalidPatternCreatesButNeverMatches) {
  RegexPattern re;
  // Create reports success even though the expression cannot be compiled, so its result does not
  // tell a caller whether matching will work. GetPattern still returns the text.
  EXPECT_TRUE(re.Create("(unbalanced"));
  EXPECT_EQ(re.GetPattern(), "(unbalanced");
  EXPECT_EQ(re.Execute("(unbalanced"), 0);
  EXPECT_EQ(re.Replace("(unbalanced", "x"), "");
  EXPECT_EQ(re.MatchText(1), "");
}

TEST(RegexPattern, FirstIndexCountsUtf16Units) {
  struct Case {
    const char* name;
    Text subject;
    std::int32_t units;
  };
  const Case cases[] = {
      {"ASCII", "12 abc", 3},
      {"two-byte characters count one each", Gbk("中文abc"), 2},
  };
  for (const Case& c : cases) {
    RegexPattern re;
    ASSERT_TRUE(re.Create("a(b)(x)?c"));
    ASSERT_EQ(re.Execute(c.subject), 1) << c.name;
    // The start value -5 is neither a valid offset nor the -1 used for a bad index, so the check
    // proves that the call wrote to it.
    std::int32_t at = -5;
    EXPECT_EQ(re.MatchTextAt(1, &at), "abc");
    EXPECT_EQ(at, c.units) << c.name;
    at = -5;
    EXPECT_EQ(re.SubMatchTextAt(1, 1, &at), "b");
    EXPECT_EQ(at, c.units) << c.name;  // the whole match's offset
    // Group 2, "(x)?", took no part in the match. It reads as empty text but still counts as a
    // group, unlike group 3 below, which does not exist and sets the offset to -1.
    EXPECT_EQ(re.SubMatchText(1, 2), "");
    EXPECT_EQ(re.SubMatchCount(), 2);
    EXPECT_EQ(re.MatchTextAt(2, &at), "");
    EXPECT_EQ(at, -1);
    EXPECT_EQ(re.SubMatchTextAt(1, 3, &at), "");
    EXPECT_EQ(at, -1);
  }
}

TEST(RegexPattern, FirstIndexCountsASurrogatePairTwo) {
  if (!HasGb18030()) GTEST_SKIP() << kNoGb18030;
  RegexPattern re;
  ASSERT_TRUE(re.Create("a(b)(x)?c"));
  ASSERT_EQ(re.Execute(Gbk("😀abc")), 1);
  std::int32_t at = -5;
  EXPECT_EQ(re.MatchTextAt(1, &at), "abc");
  // The emoji takes four bytes in the program text and is one character, but two UTF-16 units, and
  // units are what is counted here.
  EXPECT_EQ(at, 2);
}

TEST(RegexPattern, ReplacementTemplates) {
  struct Case {
    Text pattern;
    Text subject;
    Text replacement;
    Text expected;
  };
  // A two-digit reference is used when that many groups exist; otherwise the first digit is the
  // group and the second is plain text. With ten groups "$10$1$01" gives "j", "a", "a". For "x*"
  // on "abc" there is an empty match before each letter and one at the end, hence "-a-b-c-".
  const Case cases[] = {
      {"(\\w+)@(\\w+)", "me@host", "$2 at $1", "host at me"},
      {"b", "abc", "[$&]", "a[b]c"},
      {"b", "abc", "[$`]", "a[a]c"},
      {"b", "abc", "[$']", "a[c]c"},
      {"b", "abc", "$$", "a$c"},
      {"(b)", "abc", "$10", "ab0c"},            // fewer than 10 groups: $1 then "0"
      {"b", "abc", "$1$10$0$", "a$1$10$0$c"},    // no groups: every "$" stays
      {"b", "abc", "$x$", "a$x$c"},
      {"(a)(b)?", "a", "[$2]", "[]"},            // a group that took no part
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "$10$1$01", "jaa"},
      {"(\\d)", Gbk("一1二2"), "<$1>", Gbk("一<1>二<2>")},
      {"x*", "abc", "-", "-a-b-c-"},
      {Gbk("文"), Gbk("中文字"), "$`|$'", Gbk("中中|字字")},
  };
  for (const Case& c : cases) {
    RegexPattern re;
    ASSERT_TRUE(re.Create(c.pattern));
    EXPECT_EQ(re.Replace(c.subject, c.replacement), c.expected) << c.pattern << " / " << c.replacement;
  }
  RegexPattern re;
  ASSERT_TRUE(re.Create("\\s+"));
  EXPECT_EQ(re.Replace(" a  b "), "ab");  // replacement omitted: deleted
  ASSERT_TRUE(re.Create("\\s+", true, true, false));
  // With global off only the leading space is removed; the later runs stay.
  EXPECT_EQ(re.Replace(" a  b "), "a  b ");
}

// The four expressions of the JSON text scanner, set up the same way.
class JsonScannerPatterns : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* stored[] = {"[\\s　]+''|''[\\s　]+|^[ 　''\\t]+|[ 　''\\t]+$", "[\\s　]+(\\[|{|'')",
                            "(\\]|}|'')[\\s　]+", "^[ 　\\t]+|[ 　\\t]+$"};
    for (int i = 0; i < 4; ++i) {
      RegexPattern helper;
      Text pattern = Gbk(stored[i]);
      // The stored expressions write a double quote as two apostrophes. Searching from the start
      // each time still ends, because the inserted quote never forms a new pair. An apostrophe is
      // 0x27, below the range of GBK trail bytes, so the byte search cannot hit half a character.
      for (std::size_t at; (at = pattern.find("''")) != Text::npos;) pattern.replace(at, 2, "\"");
      ASSERT_TRUE(expr[i].Create(pattern));
    }
  }
  RegexPattern expr[4];
};

TEST_F(JsonScannerPatterns, CleanJsonTexts) {
  // The quotes go together with the spaces: the first alternative takes the two spaces and the
  // opening quote, the second takes the closing quote and the space after it.
  EXPECT_EQ(expr[0].Replace(Gbk("  \"abc\" ")), "abc");
  // $1 puts back the bracket that the match consumed. The space before ":" stays, since a colon is
  // not among the characters the group accepts.
  EXPECT_EQ(expr[1].Replace(Gbk("a :\n  {x} 　[y]"), "$1"), Gbk("a :{x}[y]"));
  EXPECT_EQ(expr[2].Replace(Gbk("{\"a\"  : 1}  ,"), "$1"), Gbk("{\"a\": 1},"));
  // The tab before "\\r\\n" survives because $ holds before \\n only, and "\\r" is not in the
  // class. The spaces after "x" are at the end of the text and go.
  EXPECT_EQ(expr[3].Replace(Gbk("\t　 中 文 \t\r\nx  "), ""), Gbk("中 文 \t\r\nx"));
}

TEST_F(JsonScannerPatterns, TenMegabyteSubject) {
  Text big;
  const Text chunk = Gbk("{ \"名字\" : \"值 value\" ,\r\n  [ 1, 2 ]\t}  ");
  while (big.size() < 10 * 1024 * 1024) big += chunk;
  // A text of nothing but spaces is the hard case for the two bracket expressions: a naive search
  // would rescan the rest from each position without finding a bracket.
  const Text spaced(10 * 1024 * 1024, ' ');
  for (RegexPattern& re : expr) {
    // The first and last expressions have no groups, so here "$1" goes in as plain text; the check
    // below on spaces therefore passes them an empty replacement.
    const Text out = re.Replace(big, "$1");
    EXPECT_FALSE(out.empty());
    EXPECT_LE(out.size(), big.size());
    // Only the edge expressions take all of it (and they have no groups).
    const bool edges = &re == &expr[0] || &re == &expr[3];
    EXPECT_EQ(re.Replace(spaced, edges ? "" : "$1"), edges ? "" : spaced);
  }
  RegexPattern block;
  ASSERT_TRUE(block.Create("{[\\s\\S]+}"));
  ASSERT_EQ(block.Execute(big), 1);
  // The text begins with "{" and the quantifier is greedy, so a single match runs from offset 0 to
  // the last "}".
  EXPECT_EQ(block.MatchText(1).size(), big.rfind('}') + 1);
}

TEST(RegexPattern, CopiesShareNothingMutable) {
  RegexPattern re;
  ASSERT_TRUE(re.Create("(\\d)"));
  ASSERT_EQ(re.Execute("a1b2"), 2);
  RegexPattern copy = re;
  std::unique_ptr<RegexPattern> clone = re.Clone();
  // Running the original again replaces its own matches; the copy and the clone must still show
  // the two found before.
  EXPECT_EQ(re.Execute("9"), 1);
  for (const RegexPattern* r : {&copy, clone.get()}) {
    EXPECT_EQ(r->MatchCount(), 2);
    EXPECT_EQ(r->SubMatchText(2, 1), "2");
    EXPECT_EQ(r->Replace("x7", "<$1>"), "x<7>");
  }
  // Assigning an empty object takes the expression away from the copy, so Replace returns empty
  // text, while the original keeps its match.
  copy = RegexPattern();
  EXPECT_EQ(copy.Replace("x7", "y"), "");
  EXPECT_EQ(re.MatchText(1), "9");
}

}  // namespace
}  // namespace qihe
