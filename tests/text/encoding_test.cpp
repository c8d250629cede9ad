/*
 * Checks conversion between code-page text and little-endian UTF-16 bytes, and search-and-replace
 * in GBK text. The first tests build their UTF-16 by hand, so a converter fault cannot hide in
 * both sides of a comparison; the round trips then rely on the UTF-8 direction for their input. An
 * unknown code page gives an empty result while converting empty text still gives a two-byte
 * terminator, and on Windows the round trips use that difference to detect an absent page.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <iostream>

#include "common/code_pages.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// Writes each unit low byte first, so U+4E2D becomes 2D 4E. The terminator is one zero unit, two
// bytes; pass false to test input that simply ends.
Bytes Utf16Bytes(std::u16string_view units, bool terminator = true) {
  Bytes out;
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  if (terminator) out.insert(out.end(), {0, 0});
  return out;
}

TEST(CodePageToUtf16, UnitsAndTerminator) {
  EXPECT_EQ(CodePageToUtf16("abc"), Utf16Bytes(u"abc"));
  // Three units and the terminator, two bytes each.
  EXPECT_EQ(CodePageToUtf16("abc").size(), 8u);
  EXPECT_EQ(CodePageToUtf16("\xE4\xB8\xAD"), Utf16Bytes(u"\u4E2D"));  // UTF-8 by default
  EXPECT_EQ(CodePageToUtf16(Gbk("中"), 936), Utf16Bytes(u"\u4E2D"));
  EXPECT_EQ(CodePageToUtf16(Gbk("中"), 0), Utf16Bytes(u"\u4E2D"));
  EXPECT_EQ(CodePageToUtf16(""), Utf16Bytes(u""));
  // The explicit length keeps the bytes after the zero in the input; a bare literal would already
  // be cut there and prove nothing.
  EXPECT_EQ(CodePageToUtf16(std::string("a\0b", 3)), Utf16Bytes(u"a"));  // ends at a zero byte
  // The literal is split because "b" is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(CodePageToUtf16("a\xFF" "b"), Utf16Bytes(u"a\uFFFDb"));       // invalid UTF-8
}

TEST(CodePageToUtf16, UnknownCodePageGivesNothing) {
  for (int cp : {12345, -1, 99999, 2}) {
    EXPECT_TRUE(CodePageToUtf16("abc", cp).empty()) << cp;
    EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(u"abc"), cp), "") << cp;
    EXPECT_EQ(CodePageConverterName(cp), "") << cp;
  }
}

TEST(Utf16ToCodePage, ConvertsUpToTheFirstZeroUnit) {
  EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(u"\u4E2Dx")), Gbk("中x"));  // code page 0 by default
  EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(std::u16string_view(u"a\0b", 3))), "a");
  EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(u"ab", false), 65001), "ab");  // no terminator
  EXPECT_EQ(Utf16ToCodePage({}), "");
  EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(u"\u20AC\u00E9"), 1252), "\x80\xE9");
  // Characters the code page cannot hold become "?".
  EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(u"a\u0E01b"), 936), "a?b");
  // One "?" per character, not one per UTF-8 or UTF-16 byte.
  EXPECT_EQ(Utf16ToCodePage(Utf16Bytes(u"\u4E2D"), 20127), "?");
}

TEST(CodePages, RoundTripThroughEachCodePage) {
  struct Case {
    int codePage;
    const char* utf8;
  };
  const Case cases[] = {
      {0, "程序文本"},        {936, "中文，标点。"},
      {65001, "UTF-8 😀 é"},  {950, "繁體中文"},         {932, "日本語テキスト"},
      {949, "한국어"},        {1250, "Łódź"},            {1251, "Привет"},
      {1252, "café €"},       {1253, "Ελληνικά"},        {1254, "Türkçe"},
      {1255, "שלום"},         {1256, "مرحبا"},           {1257, "Ąžuolas"},
      {1258, "Đà ơi"},         {874, "ภาษาไทย"},          {20127, "plain ASCII"},
      {28591, "Latin-1 ñ"},   {28592, "Čeština"},        {28595, "Кириллица"},
      {28605, "Euro €"},      {20866, "КОИ-8"},          {21866, "Українська"},
      {51932, "日本語"},      {51949, "한국어"},          {50220, "日本語"},
      {52936, "简体中文"},     {866, "DOS Кириллица"},    {437, "DOS ü"},
      {850, "DOS é"},         {10000, "Mac é"},          {65000, "UTF-7 中"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (CodePageToUtf16("a", c.codePage).empty()) {  // Wine lacks a few (51949, 50220, 52936)
      std::cout << "[ SKIPPED  ] this system has no code page " << c.codePage << "\n";
      continue;
    }
#endif
    const Bytes utf16 = CodePageToUtf16(c.utf8, 65001);
    const Text encoded = Utf16ToCodePage(utf16, c.codePage);
    EXPECT_FALSE(encoded.empty()) << c.codePage;
    // A "?" marks a character the page could not hold. New samples must therefore contain no
    // question mark, nor encode to a byte 0x3F, which a 7-bit double-byte encoding such as 50220
    // can produce inside a character.
    EXPECT_EQ(encoded.find('?'), Text::npos) << c.codePage;
    EXPECT_EQ(CodePageToUtf16(encoded, c.codePage), utf16) << c.codePage;
  }
  EXPECT_EQ(CodePageConverterName(1200), "UTF-16LE");
  EXPECT_EQ(CodePageConverterName(1201), "UTF-16BE");
  EXPECT_EQ(CodePageConverterName(0), "windows-936");
}

TEST(CodePages, RoundTripThroughGb18030) {
  if (!HasGb18030()) GTEST_SKIP() << kNoGb18030;
  const Bytes utf16 = CodePageToUtf16("中文😀", 65001);
  const Text encoded = Utf16ToCodePage(utf16, 54936);
  // Two bytes each for the Chinese characters, then four for the emoji, which is a surrogate pair
  // in UTF-16.
  EXPECT_EQ(encoded, "\xD6\xD0\xCE\xC4\x94\x39\xFC\x36");
  EXPECT_EQ(CodePageToUtf16(encoded, 54936), utf16);
}

TEST(Utf8ToGbk, ConvertsThroughUtf16) {
  EXPECT_EQ(Utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), Gbk("中文"));
  EXPECT_EQ(Utf8ToGbk("plain {\"a\":1}"), "plain {\"a\":1}");
  EXPECT_EQ(Utf8ToGbk(""), "");
  // The surrogate pair gives a single "?", not one per unit.
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");  // no room for it in GBK
  EXPECT_EQ(Utf8ToGbk("a\xC3" "b"), "a?b");              // invalid UTF-8
}

TEST(ReplacePairs, Table) {
  struct Case {
    const char* name;
    Text text;
    // Limit for each pair separately; nullopt means no limit. With 1, "a-a-a" becomes "b-a-a" and
    // then "b+a-a".
    std::optional<std::int32_t> count;
    // Counted from 1, with 0 also accepted as the beginning: 3 in "aXaXa" starts at the second
    // "a".
    std::int32_t start;
    bool caseSensitive;
    std::vector<Text> pairs;
    Text expected;
  };
  // The two-byte cases pick characters whose second GBK byte looks like ASCII: 乗 is 81 5C, ending
  // in a backslash, and 乥 is 81 62, ending in "b". A bytewise search would corrupt them.
  const Case cases[] = {
      {"escaped slashes", "http:\\/\\/a\\/b", std::nullopt, 0, false, {"\\/", "/"}, "http://a/b"},
      {"count 1 per pair", "a-a-a", 1, 1, false, {"a", "b", "-", "+"}, "b+a-a"},
      {"count 0 replaces nothing", "aaa", 0, 1, false, {"a", "b"}, "aaa"},
      {"start keeps the text before it", "aXaXa", std::nullopt, 3, false, {"a", "b"}, "aXbXb"},
      {"start past the end", "abc", std::nullopt, 9, false, {"a", "b"}, "abc"},
      {"letter case ignored by default", "AbA", std::nullopt, 1, false, {"a", "x"}, "xbx"},
      {"letter case kept", "AbA", std::nullopt, 1, true, {"a", "x"}, "AbA"},
      {"later pairs see earlier results", "abc", std::nullopt, 1, false, {"a", "b", "b", "c"},
       "ccc"},
      {"five pairs in order", "1", std::nullopt, 1, false,
       {"1", "2", "2", "3", "3", "4", "4", "5", "5", "6"}, "6"},
      {"empty search changes nothing", "abc", std::nullopt, 1, false, {"", "x", "b", "B"}, "aBc"},
      {"no overlap, no rescan", "aaaa", std::nullopt, 1, false, {"aa", "a"}, "aa"},
      {"two-byte characters are whole", Gbk("乗\\"), std::nullopt, 1, false, {"\\", "/"},
       Gbk("乗/")},
      {"letters inside two-byte characters", Gbk("乥b"), std::nullopt, 1, false, {"B", "x"},
       Gbk("乥x")},
      {"Chinese search", Gbk("你好，世界"), std::nullopt, 1, false, {Gbk("世界"), "World"},
       Gbk("你好，World")},
  };
  for (const Case& c : cases) {
    std::vector<Text> p = c.pairs;
    // Pads to five pairs with empty texts, which are harmless because an empty search changes
    // nothing. A case with more than ten entries would silently lose the rest.
    p.resize(10);
    EXPECT_EQ(ReplacePairs(c.text, c.count, c.start, c.caseSensitive, p[0], p[1], p[2], p[3], p[4],
                           p[5], p[6], p[7], p[8], p[9]),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace qihe
