// The expression syntax the program's patterns are written in (JScript
// style), checked through RegexPattern on program texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_pages.h"
#include "platform/codepage.h"
#include "text/regex_engine.h"
#include "text/regex_pattern.h"

namespace qihe {
namespace {

// Builds a fresh RegexPattern for the pattern, runs it once with the global option on and collects
// the text of each match. Match indexes are one-based, so the loop runs from 1 to the count that
// Execute returns. Create's result is not looked at here.
std::vector<Text> AllMatches(const Text& pattern, const Text& subject, bool ignoreCase = true,
                             bool multiline = true) {
  RegexPattern re;
  re.Create(pattern, ignoreCase, multiline, true);
  std::vector<Text> out;
  const int n = re.Execute(subject);
  for (int i = 1; i <= n; ++i) out.push_back(re.MatchText(i));
  return out;
}

struct SyntaxCase {
  const char* name;
  Text pattern;
  Text subject;
  std::vector<Text> expected;
  // Both options default to on, as in AllMatches. A row that ends in "true, false" switches
  // multiline off, and a single trailing "false" makes letter case count.
  bool ignoreCase = true;
  bool multiline = true;
};

TEST(RegexSyntax, MatchesLikeTheScriptEngine) {
  // Some expectations follow from how the search steps. With "x*|b" on "b", x* already matches
  // empty at 0, so the b branch is not tried; the search moves to 1 and matches empty again at the
  // end. In "\\d+(?!\\d|px)" the \\d inside the lookahead stops "10px" from giving "1" after
  // backtracking. The lazy row ends after one "d", because d{1,2}? is content with its minimum.
  const SyntaxCase cases[] = {
      {"\\w stays ASCII", "\\w+", Gbk("hé wörd"), {"h", "w", "rd"}},
      {"\\s stays ASCII (no full-width space)", "\\s", Gbk("a　b c\td"), {" ", "\t"}},
      {"\\d stays ASCII", "\\d+", Gbk("１２3"), {"3"}},
      {"negated classes", "[^\\s\\d]+", "ab 12cd", {"ab", "cd"}},
      {"[\\s\\S] crosses lines", "a[\\s\\S]+?c", "a\r\nbc", {"a\r\nbc"}},
      {"dot stops at \\n only", "a.c", "a\nc a\rc", {"a\rc"}},
      {"$ before \\n only (not \\r)", "c$", "abc\r\nabc\nabc", {"c", "c"}},
      {"\\r?$ finds CRLF line ends", "c\\r?$", "abc\r\nabc", {"c\r", "c"}},
      {"^ after every \\n, also a final one", "^", "a\nb\n", {"", "", ""}},
      {"$ without multiline: end only", "a$", "a\na", {"a"}, true, false},
      {"^ without multiline: start only", "^a", "a\na", {"a"}, true, false},
      {"lazy quantifier", "<.+?>", "<a><b>", {"<a>", "<b>"}},
      {"alternation and groups", "(ab|cd)+", "abcdx cd", {"abcd", "cd"}},
      {"non-capturing group", "(?:ab)+", "ababa", {"abab"}},
      {"backreference", "(\\w)\\1", "aabcc", {"aa", "cc"}},
      {"unset backreference matches empty", "(a)?b\\1", "b", {"b"}},
      {"lookahead", "\\d+(?=px)", "10px 20em", {"10"}},
      {"negative lookahead", "\\d+(?!\\d|px)", "10px 20em", {"20"}},
      {"word boundary", "\\bcat\\b", "cat concat cat", {"cat", "cat"}},
      {"case ignored by default", "abc", "ABC abc", {"ABC", "abc"}},
      {"case beyond ASCII", Gbk("д"), Gbk("Дд"), {Gbk("Д"), Gbk("д")}},
      {"case kept", "abc", "ABC abc", {"abc"}, false},
      {"\\v is a vertical tab", "\\v", "\n\x0b", {"\x0b"}},
      {"\\xHH", "\\x41", "A", {"A"}},
      {"\\x without digits is x", "\\xz", "xz", {"xz"}},
      {"\\uHHHH", "\\u4e2d", Gbk("中文"), {Gbk("中")}},
      {"\\u without digits is u", "\\u12", "u12", {"u12"}},
      {"\\cJ control letter", "\\cJ", "a\nb", {"\n"}},
      {"undefined letter escapes are the letter", "\\e\\h\\Q\\A\\z\\K", "ehQAzK", {"ehQAzK"}},
      {"\\0 is NUL", "a\\0", std::string("a\0", 2), {std::string("a\0", 2)}},
      {"\\N without that group is octal", "(a)\\2", "a\x02", {"a\x02"}},
      {"\\8 without that group is 8", "\\8", "8", {"8"}},
      {"{ without a quantifier is literal", "a{,2}|{x}", "a{,2} {x}", {"a{,2}", "{x}"}},
      {"quantifiers", "x{2}y{1,}z{0,1}", "xxyyz xy", {"xxyyz"}},
      {"[] matches nothing", "a[]", "a", {}},
      {"[^] matches anything", "a[^]b", "a\nb", {"a\nb"}},
      {"no POSIX classes", "[[:alpha:]]", "a] :]", {"a]", ":]"}},
      {"- beside a class escape", "[\\d-z]+", "1-z", {"1-z"}},
      {"\\b in a class is backspace", "[\\b]", "b\x08", {"\x08"}},
      {"two-byte characters in classes", Gbk("[　\\t]+"), Gbk("a　\tb"), {Gbk("　\t")}},
      {"empty matches step one character", "a*", "baa", {"", "aa", ""}},
      {"after an empty match the search moves on", "x*|b", "b", {"", ""}},
      {"named groups", "(?<y>\\d{4})-\\k<y>", "2024-2024", {"2024-2024"}},
      {"lookbehind", "(?<=\\$)\\d+", "$5 6", {"5"}},
      {"lazy forms", "a+?b*?c??d{1,2}?", "aabbcdd", {"aabbcd"}},
  };
  for (const SyntaxCase& c : cases) {
    // Whole lists are compared, so an extra empty match fails a case just as a missing match does.
    EXPECT_EQ(AllMatches(c.pattern, c.subject, c.ignoreCase, c.multiline), c.expected) << c.name;
  }
}

TEST(RegexSyntax, SurrogatePairs) {
  // The emoji is not in GBK; it needs a GB18030 four-byte code, so the test is skipped where the
  // platform's conversion lacks them.
  if (!HasGb18030()) GTEST_SKIP() << kNoGb18030;
  EXPECT_EQ(AllMatches("\\ud83d\\ude00", Gbk("a😀")), std::vector<Text>{Gbk("😀")});
  // A surrogate pair is one character.
  EXPECT_EQ(AllMatches(".", Gbk("😀")), std::vector<Text>{Gbk("😀")});
}

TEST(RegexSyntax, RejectsWhatTheScriptEngineRejects) {
  // Beside unbalanced brackets and misplaced quantifiers, the list holds syntax that other regex
  // dialects accept: inline options, atomic groups, recursion and possessive quantifiers. A more
  // permissive engine would compile these.
  for (const char* pattern : {"[abc", "(abc", "abc)", "*a", "a**", "\\", "(?i)a", "(*UTF)a",
                              "(?>a)", "(?R)", "a{2,1}", "a++", "a*+", "a{2}+", "a+?+"}) {
    // Compile is called directly because RegexPattern::Create returns true even for an invalid
    // pattern. The patterns are plain ASCII, so copying each char into a char16_t gives correct
    // UTF-16.
    EXPECT_EQ(RegexEngine::Compile(std::u16string(pattern, pattern + std::char_traits<char>::length(pattern)), {}),
              nullptr)
        << pattern;
  }
}

TEST(RegexSyntax, CatastrophicPatternStopsQuietly) {
  RegexPattern re;
  // The nested quantifiers can divide a run of 40 "a" between inner and outer loop in 2^39 ways,
  // and a plain backtracking engine would try them before giving up.
  ASSERT_TRUE(re.Create("(a+)+b"));
  // A "b" further on keeps the engine from ruling the match out early.
  const Text subject = Text(40, 'a') + "!b";
  EXPECT_EQ(re.Execute(subject), 0);
  EXPECT_EQ(re.MatchText(1), "");
  // No match leaves the subject as it was, whereas an invalid pattern makes Replace return empty
  // text.
  EXPECT_EQ(re.Replace(subject, "x"), subject);
  // The object stays usable.
  EXPECT_EQ(re.Execute("aab"), 1);
}

TEST(RegexSyntax, NeverCrashesOnAnyBytes) {
  // The fixed seed gives the same patterns and subjects on each run, so a failing round can be
  // reproduced.
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned arithmetic wraps around by definition. The result is taken from bits 16 to 23,
    // since the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<unsigned char>(seed >> 16);
  };
  const char alphabet[] = "()[]{}|*+?.^$\\-,:=!<>dswbuxcDSWB0123abc";
  for (int round = 0; round < 3000; ++round) {
    Text pattern;
    Text subject;
    const int plen = next() % 12;
    for (int i = 0; i < plen; ++i) {
      const unsigned char r = next();
      // A value below 200 picks a syntax character, about 78 percent of the time; otherwise a new
      // arbitrary byte goes in, which may be a lone lead byte. The "- 1" leaves out the
      // terminating zero of the alphabet.
      pattern.push_back(r < 200 ? alphabet[r % (sizeof alphabet - 1)] : static_cast<char>(next()));
    }
    const int slen = next() % 24;
    for (int i = 0; i < slen; ++i) subject.push_back(static_cast<char>(next()));
    RegexPattern re;
    re.Create(pattern);
    const int n = re.Execute(subject);
    // The range takes in one index below the first match and one past the last, so the
    // out-of-range paths run too, even when nothing matched.
    for (int i = 0; i <= n + 1; ++i) {
      std::int32_t at = 0;
      re.MatchTextAt(i, &at);
      re.SubMatchTextAt(i, 1, &at);
    }
    // The template strings together the group, whole match, text before, text after and escaped
    // dollar forms, and ends in a lone "$".
    re.Replace(subject, "$1$&$`$'$$$");
  }
}

}  // namespace
}  // namespace qihe
