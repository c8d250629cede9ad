// The text scanner: cleaning, masking, splitting, paths, and the balance test.
#include "json/json_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace qihe {
namespace {

// An escaped quote becomes a backslash and two apostrophes, so each double quote left in the plain
// text opens or closes a string. Masking puts one space for each byte inside a closed string, so a
// position means the same in both texts: x,y becomes three spaces.
TEST(JsonParserLoad, CleansEscapesSpacesAndMasksStrings) {
  struct Case {
    const char* in;
    const char* plain;
    const char* masked;
  } cases[] = {
      {R"({"a" : "x,y"})", R"({"a":"x,y"})", R"({" ":"   "})"},
      {R"(["a\"b"])", R"(["a\''b"])", R"(["     "])"},
      {R"(["a\\", 1])", R"(["a\\", 1])", R"(["   ", 1])"},
      {R"(["a\\\"b"])", R"(["a\\\''b"])", R"(["       "])"},
      {"[ [ 1 ] , { } ]", "[[ 1 ],{ }]", "[[ 1 ],{ }]"},
      {R"(["open, [1])", R"(["open,[1])", R"(["open,[1])"},  // an unclosed string is not blanked
  };
  // One parser serves all cases, so each load must fully replace the texts of the one before.
  JsonParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    parser.LoadText(c.in);
    EXPECT_EQ(parser.PlainText().View(), c.plain);
    EXPECT_EQ(parser.MaskedText().View(), c.masked);
  }
}

// A comma or closing brace ends a value only when the brackets and quotes since the colon balance.
// In the fourth case the comma after [1 still has an open bracket before it and is passed over.
// Keys lose their quotes, while string values keep theirs.
TEST(JsonParserSplit, ObjectMembers) {
  struct Case {
    const char* in;
    std::vector<JsonMember> want;
  } cases[] = {
      {R"({"a":1,"b":"x"})", {{"a", "1"}, {"b", "\"x\""}}},
      {R"({ "a" : { "c" : [1,2] , "d":{}} , "b" : [ ] })",
       {{"a", R"({"c":[1,2],"d":{}})"}, {"b", "[ ]"}}},
      {R"({"k:1":2})", {{"k:1", "2"}}},  // a colon inside the key
      {R"({"a":[1,{"x":[2]}],"b":3})", {{"a", R"([1,{"x":[2]}])"}, {"b", "3"}}},
      {R"({"a":1,"b")", {{"a", "1"}}},  // a key without a colon ends the list
      {R"({"a":[1,2)", {}},             // a value that cannot be balanced is dropped
      {"{}", {}},
  };
  JsonParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The old entry must be gone afterwards, even when nothing is found.
    std::vector<JsonMember> members{{"old", "old"}};
    // The text is handed over by pointer. Without that argument the split works on the text loaded
    // last.
    const Text text = c.in;
    EXPECT_EQ(parser.SplitObject(members, &text), static_cast<std::int32_t>(c.want.size()));
    EXPECT_EQ(members, c.want);
  }
}

// Elements are trimmed at both ends. Brackets with only spaces or tabs between them give no
// element, but a single comma gives two empty ones. In [1,[2 the 1 is kept because its comma
// balances, and the rest is dropped because nothing closes it.
TEST(JsonParserSplit, ArrayElements) {
  struct Case {
    const char* in;
    std::vector<Text> want;
  } cases[] = {
      {"[1, 2 ,3]", {"1", "2", "3"}},
      {"[]", {}},
      {"[ ]", {}},
      {"[\t]", {}},
      {"[,]", {"", ""}},
      {R"([[1,2],{"a":[3,4]},"x,]"])", {"[1,2]", R"({"a":[3,4]})", "\"x,]\""}},
      {"[1,[2", {"1"}},
      {R"(["open, [1])", {}},  // after an unclosed quote no delimiter balances
      {"no brackets", {}},
  };
  JsonParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<Text> elements{"old"};
    const Text text = c.in;
    EXPECT_EQ(parser.SplitArray(elements, &text), static_cast<std::int32_t>(c.want.size()));
    EXPECT_EQ(elements, c.want);
  }
}

// Kind 1 is an object and kind 2 covers everything else: a bare word or a quoted string counts as
// an array of one element, and a blank text as an array of none.
TEST(JsonParserSplit, TopLevelKind) {
  struct Case {
    const char* in;
    std::int32_t kind;
    std::int32_t count;
  } cases[] = {
      {R"({"a":[1]})", 1, 1},
      {R"([{"a":1}])", 2, 1},
      {"word", 2, 1},
      {R"("{[")", 2, 1},  // braces inside a string do not count
      {"", 2, 0},
      {"  ", 2, 0},
  };
  JsonParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<JsonMember> members;
    std::vector<Text> elements;
    // Starting from -1, which is not a valid kind, shows that the call sets it for blank text too.
    std::int32_t kind = -1;
    EXPECT_EQ(parser.SplitTop(c.in, members, elements, kind), c.count);
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(JsonParserText, StripTrimDecode) {
  JsonParser parser;
  EXPECT_EQ(parser.StripQuotes("  \"abc\" "), "abc");
  EXPECT_EQ(parser.StripQuotes(Gbk("　\"中文\"\t")), Gbk("中文"));
  // The outer quotes go as edges. In the middle, the first quote and the space after it are
  // removed as one match, so the next quote has no space left beside it and stays.
  EXPECT_EQ(parser.StripQuotes("\"a\" \"b\""), "a\"b");  // a quote goes with its space
  EXPECT_EQ(parser.TrimSpaces(Gbk(" \t　x y　 ")), "x y");
  EXPECT_EQ(parser.TrimSpaces("\"q\""), "\"q\"");
  // DecodeQuotes changes its argument in place and also returns it; each run of a backslash and
  // two apostrophes becomes one double quote.
  Text text = R"(a\''b\''c)";
  EXPECT_EQ(parser.DecodeQuotes(text), "a\"b\"c");
  EXPECT_EQ(text, "a\"b\"c");
  // Spaces go before an opening bracket, opening brace or quote, and after a closing bracket,
  // closing brace or quote. Those just inside brackets stay, as in [ b ].
  EXPECT_EQ(parser.CompactSpaces("a [ b ] { c } \" d \" e"), "a[ b ]{ c }\"d\"e");
  EXPECT_EQ(parser.CompactSpaces(Gbk("x　\r\n\"")), "x\"");
  EXPECT_EQ(parser.ValueKind("{x"), 1);
  EXPECT_EQ(parser.ValueKind("[x"), 2);
  // Only the first byte is looked at, so a leading space hides the bracket and a text must be
  // trimmed before it is asked about.
  EXPECT_EQ(parser.ValueKind(" [x"), 0);
  EXPECT_EQ(parser.ValueKind(""), 0);
  // The position is 1-based. A result of 0 has two meanings that only the position tells apart: a
  // quote came first (position 2 here), or no token was found (-1).
  std::int32_t pos = 0;
  EXPECT_EQ(parser.FirstToken("ab[{\"", pos), 2);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(parser.FirstToken("a\"{", pos), 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(parser.FirstToken("none", pos), 0);
  EXPECT_EQ(pos, -1);
}

// SplitPath keeps the parts in the parser and GetPathParts hands them out, so the order of the two
// calls matters. A dot inside quotes does not split, and two apostrophes count as a quote, which
// lets a path be written without escapes. Two dots in a row give an empty part.
TEST(JsonParserPath, SplitPathParts) {
  struct Case {
    const char* path;
    std::vector<Text> parts;
  } cases[] = {
      {"data.[1].id", {"data", "[1]", "id"}},
      {"a.\"b.c\".d", {"a", "b.c", "d"}},
      {"a.''b.c''", {"a", "b.c"}},
      {" a . \"b\" ", {"a", "b"}},
      {"a..b", {"a", "", "b"}},
      {"solo", {"solo"}},
      {"\"open.end", {}},  // an unclosed quote swallows the rest
      {"a.\"open.end", {"a"}},
  };
  JsonParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parser.SplitPath(c.path), static_cast<std::int32_t>(c.parts.size()));
    std::vector<Text> parts{"old"};
    EXPECT_EQ(parser.GetPathParts(parts), static_cast<std::int32_t>(c.parts.size()));
    EXPECT_EQ(parts, c.parts);
  }
}

// Mode 1 puts a dot before a bracketed number unless one is there, the bracket opens the path, or
// it follows another bracket, as [12] does here. Mode 0 takes such dots out, and another mode
// gives an empty text. [x] is left alone because it holds no number.
TEST(JsonParserPath, NormalizePath) {
  struct Case {
    const char* path;
    std::int32_t mode;
    const char* want;
  } cases[] = {
      {"data[1].id", 1, "data.[1].id"},
      {"data.[1].id", 1, "data.[1].id"},
      {"a[0][12]", 1, "a.[0][12]"},
      {"[3].x", 1, "[3].x"},
      {"a.[1].b.[2]", 0, "a[1].b[2]"},
      {"a[x]", 1, "a[x]"},
      {"a[1]", 7, ""},
  };
  JsonParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parser.NormalizePath(c.path, c.mode), c.want);
  }
}

// This finds values straight from the text, with no node table built. An index past the end, or a
// further part below a plain value, gives an empty text. With the last argument true, [0] names
// the first element.
TEST(JsonParserPath, FindByPathWithoutATable) {
  JsonParser parser;
  const Text doc = R"({"data":[{"id":"7","t":"a\"b"},[5,6]]})";
  EXPECT_EQ(parser.FindByPath(doc, "data.[1].id"), "7");
  EXPECT_EQ(parser.FindByPath(doc, "data.[1].t"), "a\"b");
  EXPECT_EQ(parser.FindByPath(doc, "data.[0].id", true), "7");
  EXPECT_EQ(parser.FindByPath(doc, "data.[2].[2]"), "6");
  EXPECT_EQ(parser.FindByPath(doc, "data.[3]"), "");
  EXPECT_EQ(parser.FindByPath(doc, "data.[1].id.deeper"), "");
  // An empty path returns the whole document after space compaction: the space after the colon
  // stays because no quote or bracket touches it.
  EXPECT_EQ(parser.FindByPath("{ \"a\" : 1 }", ""), "{\"a\": 1 }");
  EXPECT_EQ(parser.FindByPath("[1,2]", "[2]"), "2");
}

TEST(JsonParserMisc, CutBetweenAndListBlocks) {
  // In the marks, two apostrophes stand for one double quote. The fourth argument turns that off,
  // so the next case looks for real apostrophes.
  EXPECT_EQ(CutBetween("a\"bc\"d", "''", "''"), "bc");
  EXPECT_EQ(CutBetween("a''bc''d", "''", "''", true), "bc");
  // An empty first mark means the start of the text and an empty second mark means its end. A mark
  // that is given but not found makes the whole result empty.
  EXPECT_EQ(CutBetween("abc", "", "b"), "a");
  EXPECT_EQ(CutBetween("abc", "b", ""), "c");
  EXPECT_EQ(CutBetween("abc", "x", ""), "");
  EXPECT_EQ(CutBetween("abc", "a", "x"), "");
  JsonParser parser;
  parser.ListBlocks(R"({"a":{"b":1}} [1])");  // keeps nothing; must simply run
  parser.LoadText(R"(["a", "b"])");
  // Positions are 1-based and both ends are left out, so 1 and 5 give bytes 2 to 4; the third
  // argument true takes the ends in. Positions outside the text are cut to it, as -10 and 100
  // show.
  EXPECT_EQ(parser.Slice(1, 5), "\"a\"");
  EXPECT_EQ(parser.Slice(2, 4, true), "\"a\"");
  EXPECT_EQ(parser.Slice(-10, 3), "[\"");
  EXPECT_EQ(parser.Slice(8, 100), "]");
  EXPECT_EQ(parser.Slice(5, 5), "");
  // The ends are left out here too: bytes 2 to 4 hold two quotes, bytes 2 to 3 only one.
  EXPECT_TRUE(parser.HasEvenQuotes(1, 5));
  EXPECT_FALSE(parser.HasEvenQuotes(1, 4));
}

// Counts each of the five characters directly in the masked text.
bool DirectBalance(const std::string_view masked, std::int32_t start, std::int32_t end) {
  // -1 stands for a position that was not found, and such a range never counts as balanced.
  if (start == -1 || end == -1) return false;
  std::int64_t open = 0, close = 0, openSq = 0, closeSq = 0, quotes = 0;
  // Only bytes strictly between the two positions count, and a range reaching outside the text is
  // cut to it.
  for (std::int64_t i = std::max<std::int64_t>(start + 1, 1);
       i < end && i <= static_cast<std::int64_t>(masked.size()); ++i) {
    const char c = masked[static_cast<std::size_t>(i - 1)];
    open += c == '{';
    close += c == '}';
    openSq += c == '[';
    closeSq += c == ']';
    quotes += c == '"';
  }
  // Only the totals are compared, not the order, so }{ counts as balanced. An empty or reversed
  // range counts nothing and is balanced as well.
  return open == close && openSq == closeSq && quotes % 2 == 0;
}

TEST(JsonParserBalance, FastTestAgreesWithDirectCount) {
  std::mt19937 rng(20261213);
  const char alphabet[] = "{}[]\",: a\\";
  JsonParser parser;
  for (int round = 0; round < 300; ++round) {
    Text text;
    const int length = 1 + static_cast<int>(rng() % 120);
    // The size of the array includes the closing zero byte, and taking one off keeps it out of the
    // draw.
    for (int i = 0; i < length; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
    parser.LoadText(text);
    const std::string_view masked = parser.MaskedText().View();
    const auto size = static_cast<std::int32_t>(masked.size());
    // Growing ends from one start (the scanner's pattern), then random pairs.
    const std::int32_t start = static_cast<std::int32_t>(rng() % (size + 2)) - 1;
    // The end starts at the start itself and runs two past the text in steps of 1 to 4, so empty
    // ranges and ends beyond the text are both tried.
    for (std::int32_t end = start; end <= size + 2; end += 1 + static_cast<int>(rng() % 4)) {
      ASSERT_EQ(parser.IsBalanced(start, end), DirectBalance(masked, start, end))
          << text << " " << start << ".." << end;
    }
    for (int q = 0; q < 40; ++q) {
      // Both values run from -1 to size + 1 and are drawn independently, so the end may lie before
      // the start. These jumps follow the growing ends on the same text, so an answer must not
      // depend on which range was asked before.
      const std::int32_t s = static_cast<std::int32_t>(rng() % (size + 3)) - 1;
      const std::int32_t e = static_cast<std::int32_t>(rng() % (size + 3)) - 1;
      ASSERT_EQ(parser.IsBalanced(s, e), DirectBalance(masked, s, e))
          << text << " " << s << ".." << e;
    }
  }
}

// The original loads a new text after both copies were made. The splits without a text argument
// read each parser's own loaded text, hence 2, 2 and 1.
TEST(JsonParserCopy, CopiesCarryTheirOwnBuffers) {
  JsonParser parser;
  parser.LoadText("[1,2]");
  JsonParser copy = parser;
  std::unique_ptr<JsonParser> clone = parser.Clone();
  parser.LoadText("[3]");
  std::vector<Text> elements;
  EXPECT_EQ(copy.SplitArray(elements), 2);
  EXPECT_EQ(clone->SplitArray(elements), 2);
  EXPECT_EQ(parser.SplitArray(elements), 1);
  EXPECT_EQ(copy.StripQuotes(" \"x\" "), "x");  // the copied expressions work
}

}  // namespace
}  // namespace qihe

namespace qihe {
namespace {

// The scanner's four expressions, run directly: what its shortcuts must match.
struct Expressions {
  // The patterns hold a full-width space, so they are turned into GBK to match the bytes of the
  // texts they run on.
  Expressions() {
    quoteEdge.Create(Gbk(R"([\s　]+"|"[\s　]+|^[ 　"\t]+|[ 　"\t]+$)"));
    edgeSpace.Create(Gbk(R"(^[ 　\t]+|[ 　\t]+$)"));
    spaceBefore.Create(Gbk(R"([\s　]+(\[|{|"))"));
    spaceAfter.Create(Gbk(R"((\]|}|")[\s　]+)"));
  }
  Text Compact(const Text& text) const {
    // The spaces before a mark are removed first, then those after one. $1 puts the bracket or
    // quote back, so only the spaces disappear.
    return spaceAfter.Replace(spaceBefore.Replace(text, "$1"), "$1");
  }
  RegexPattern quoteEdge;
  RegexPattern edgeSpace;
  RegexPattern spaceBefore;
  RegexPattern spaceAfter;
};

// Up to six pieces drawn at random.
Text RandomText(std::mt19937& rng, const std::vector<Text>& pieces) {
  Text text;
  // A length of 0 is possible, so the empty text is tried too.
  const int length = static_cast<int>(rng() % 7);
  for (int i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
  return text;
}

// StripQuotes, TrimSpaces and CompactSpaces answer common shapes without
// running their expressions; on any text they must give what the expressions give.
TEST(JsonParserText, ShortcutsAgreeWithTheExpressions) {
  const Expressions x;
  const std::vector<Text> pieces = {" ",  "\t", "\"", "a",       "b",       "\n", "\r", "\v",
                                    "\f", "[",  "}",  Gbk("　"), Gbk("中"), ",",  "\\"};
  std::mt19937 rng(11);
  JsonParser parser;
  for (int round = 0; round < 20000; ++round) {
    Text text = RandomText(rng, pieces);
    // Wrapping every third text in quotes makes quoted strings, with spaces inside or outside
    // their edges, turn up often.
    if (round % 3 == 0) text = "\"" + text + "\"";
    ASSERT_EQ(parser.StripQuotes(text), x.quoteEdge.Replace(text)) << "[" << text << "]";
    ASSERT_EQ(parser.TrimSpaces(text), x.edgeSpace.Replace(text)) << "[" << text << "]";
    ASSERT_EQ(parser.CompactSpaces(text), x.Compact(text)) << "[" << text << "]";
  }
}

// Elements and keys are kept as stretches of the loaded text where trimming
// only takes their ends; they must read exactly as the expressions give them.
TEST(JsonParserText, SplitPiecesAgreeWithTheExpressions) {
  const Expressions x;
  // No piece holds a quote, comma, colon or bracket, so the array has at most one element and the
  // first colon in the object is the one after the key.
  const std::vector<Text> pieces = {" ", "\t", "a", "b", "\n", "\r", Gbk("　"), Gbk("中"), "\x81"};
  std::mt19937 rng(12);
  JsonParser parser;
  for (int round = 0; round < 5000; ++round) {
    const Text text = RandomText(rng, pieces);
    parser.LoadText("[" + text + "]");
    // The expected value is cut from the loaded text, not from the drawn one, because loading has
    // already dropped some spaces. Leaving out position 1 and the last position removes the two
    // brackets.
    const Text inner = parser.Slice(1, parser.PlainText().Length());
    std::vector<Text> elements;
    parser.SplitArray(elements);
    const Text element = x.edgeSpace.Replace(inner);
    // A text that trims to nothing gives no element at all, not one empty element.
    if (element.empty()) {
      ASSERT_TRUE(elements.empty()) << "[" << text << "]";
    } else {
      ASSERT_EQ(elements, std::vector<Text>{element}) << "[" << text << "]";
    }
    const Text key = round % 2 ? "\"" + text + "\"" : text;
    parser.LoadText("{" + key + ":1}");
    const Text loaded(parser.PlainText().View());
    const std::size_t colon = loaded.find(':');
    std::vector<JsonMember> members;
    parser.SplitObject(members);
    ASSERT_EQ(members.size(), 1u) << "[" << key << "]";
    // The colon's index is 0-based and the brace is at 0, so the key is colon - 1 bytes long: in
    // {"ab":1} the colon is at 5 and the key with its quotes takes bytes 1 to 4. An empty key
    // still counts as a member.
    EXPECT_EQ(members[0].key, x.quoteEdge.Replace(loaded.substr(1, colon - 1))) << "[" << key << "]";
  }
}

// The space expressions run over a long text piece by piece; the pieces must
// give what one run over the whole text gives, also around double-byte and
// four-byte characters and stray bytes.
TEST(JsonParserText, LongTextsCompactAsAWhole) {
  const Expressions x;
  // The comma is listed three times to make it frequent. Other pieces end in a lone lead byte or
  // are half of a four-byte character, so what they mean depends on the piece drawn next.
  const std::vector<Text> pieces = {" ",  "\t", "\n", "\"", "[",         "]",  "{",      "}",
                                    ",",  ",",   ",",   "a",  Gbk("　"), "\xA1", "\x81\x30", "\x81,",
                                    "0", Gbk("中"), "\x81\x30\x81\x30", "\xFF", "\x80"};
  std::mt19937 rng(13);
  JsonParser parser;
  // Each text grows to at least 716,800 bytes, so three rounds are enough to put many different
  // byte pairs next to each other.
  for (int round = 0; round < 3; ++round) {
    Text text;
    while (text.size() < (700u << 10)) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(parser.CompactSpaces(text), x.Compact(text));
  }
}

}  // namespace
}  // namespace qihe
