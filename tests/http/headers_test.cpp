#include "http/headers.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "text/replace.h"

namespace qihe {
namespace {

struct MarkerCase {
  const char* text;
  const char* marker;
  std::int32_t start;
  bool ignoreCase;
  const char* before;
  const char* after;
};

TEST(Markers, BeforeAndAfterInBothDirections) {
  const MarkerCase cases[] = {
      {"Set-Cookie: a=1; path=/", ": ", 0, false, "Set-Cookie", "a=1; path=/"},
      {"a: b: c", ": ", 0, false, "a", "c"},         // before: first; after: last
      {"a: b: c", ": ", -1, false, "a: b", "b: c"},  // directions swap
      {"a: b: c", ": ", 3, false, "a: b", "b: c"},   // forwards from 3; backwards from L-3
      {"a: b: c", ": ", -3, false, "a", "c"},        // backwards from L-3; forwards from 3
      {"abc", "x", 0, false, "", ""},                // absent: empty, not the whole text
      {"abc", "", 0, false, "", ""},
      {"", ":", 0, false, "", ""},
      {"Key=VALUE=x", "value=", 0, true, "Key=", "x"},
      {"Key=VALUE=x", "value=", 0, false, "", ""},
      {"a:b", ":", 99, false, "", ""},  // start beyond the end
      {"a:b", ":", -99, false, "", ""},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.marker + " / " + std::to_string(c.start));
    EXPECT_EQ(TextBeforeMarker(c.text, c.marker, c.start, c.ignoreCase), c.before);
    EXPECT_EQ(TextAfterMarker(c.text, c.marker, c.start, c.ignoreCase), c.after);
  }
}

TEST(Markers, Between) {
  const Text quote = Gbk("#引号");
  struct Case {
    Text text, left, right;
    std::int32_t start;
    bool ignoreCase;
    Text expected;
  } cases[] = {
      {"Set-Cookie: sid=9; path=/", "Set-Cookie:", ";", 0, false, " sid=9"},
      {"Set-Cookie: sid=9", "Set-Cookie:", ";", 0, false, ""},    // right marker missing
      {"x;Set-Cookie: sid=9", "Set-Cookie:", ";", 0, false, ""},  // only before the left one
      {"<input value=\"42\">", "value=" + quote, quote, 0, false, "42"},
      {"a[1] b[2]", "[", "]", 0, false, "1"},
      {"a[1] b[2]", "[", "]", 4, false, "2"},
      {"A<X>b<x>", "<x>", "<", 0, true, "b"},
      {"A<X>b<x>", "<x>", "<", 0, false, ""},
      {"ab", "", "b", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected);
  }
}

TEST(HeaderBlock, Normalise) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type: text/html\r\nbad line\r\naccept: */*",
       "Content-Type: text/html\r\nAccept: */*"},
      {"", ""},
      {"accept: x", "Accept: x"},
      {"accept: x\r\n", "Accept: x"},
      {"x-REQUESTED-with: y", "X-REQUESTED-With: y"},
      {"user-agent:a:b-c", "User-Agent:a:b-c"},  // only the name changes
      {"\r\n\r\na: 1\r\n\r\nb: 2\r\n", "A: 1\r\nB: 2"},
      {"no colon\r\nstill none", ""},
      {": empty name", ": empty name"},
      {"1st-x: v", "1st-X: v"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(NormaliseHeaderBlock(in), out);
  }
  EXPECT_EQ(CapitaliseFirst(""), "");
  EXPECT_EQ(CapitaliseFirst("abc"), "Abc");
  EXPECT_EQ(CapitaliseFirst(Gbk("中")), Gbk("中"));
}

TEST(HeaderBlock, GetHeaderValue) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Connection: keep-alive", "Connection", "keep-alive"},
      {"connection: keep-alive", "Connection", ""},
      {"A: 1\r\nConnection: close\r\nConnection: keep-alive", "Connection", "close"},
      {"ConnectionX: y\r\nConnection: z", "Connection",
       ""},                      // the first line that begins so decides
      {"X: a: X: b", "X", "b"},  // last marker in the line
      {"A: 1", "B", ""},
  };
  for (const auto& [block, name, value] : cases) {
    SCOPED_TRACE(block);
    EXPECT_EQ(GetHeaderValue(block, name), value);
  }
}

TEST(Cookies, Helpers) {
  EXPECT_EQ(CookieName(" sid = 1"), "sid");
  EXPECT_EQ(CookieName(" flag "), "flag");
  EXPECT_TRUE(HasCookieName({"a=1", " b=2"}, "b"));
  EXPECT_FALSE(HasCookieName({"a=1"}, "A"));
  EXPECT_EQ(FindItem({"a", "b", "a"}, "a"), 1);
  EXPECT_EQ(FindItem({"a", "b"}, "b"), 2);
  EXPECT_EQ(FindItem({"a"}, "c"), -1);
  EXPECT_EQ(RemoveDuplicateItems("a; b; a", "; "), "a; b");
  EXPECT_EQ(RemoveDuplicateItems("a; ; b; ", "; "), "a; b");  // empty items dropped
  EXPECT_EQ(RemoveDuplicateItems("", "; "), "");
  EXPECT_EQ(RemoveDuplicateItems("x|y|x|z", "|"), "x|y|z");
}

TEST(Cookies, MergeWritesBothArguments) {
  struct Case {
    const char* sent;
    const char* received;
    const char* merged;
    const char* receivedAfter;
  } cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3; c=4"},
      {"a=1; b=2", "b=deleted", "a=1", "b=deleted"},
      {"", "x=1; y=deleted; x=1", "x=1", "x=1; y=deleted; x=1"},
      {"a=1; ", "", "a=1", ""},
      {"  a=1;  ", " b=2; ", "b=2; a=1", "b=2; "},  // trimmed, ";" completed to "; "
      {"a=1", "a=1", "a=1", "a=1"},
      {"a=1; a=1; b", "", "a=1; b", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sent) + " + " + c.received);
    Text sent = c.sent;
    Text received = c.received;
    EXPECT_EQ(MergeCookies(sent, received), c.merged);
    EXPECT_EQ(sent, c.merged);
    EXPECT_EQ(received, c.receivedAfter);
  }
}

TEST(HeaderText, SplitDropsEmptyItems) {
  EXPECT_EQ(SplitText("a\r\n\r\nb\r\n", "\r\n"), (std::vector<Text>{"a", "b"}));
  EXPECT_EQ(SplitText("", "; "), std::vector<Text>{});
  EXPECT_EQ(SplitText("; ; ", "; "), std::vector<Text>{});
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(ReplaceAll("Set-Cookie: set-cookie:x", "set-cookie:", "",
                       {.ignoreCase = true, .unit = MatchUnit::kByte}),
            " x");
}

}  // namespace
}  // namespace qihe
