/*
 * Checks the conversion between program text and UTF-16 little-endian bytes. TextToUtf16 adds a
 * two-byte zero terminator unless its second argument is true, and both directions stop at the
 * first zero character.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qihe {
namespace {

TEST(TextToUtf16, UnitsAndTerminator) {
  EXPECT_EQ(TextToUtf16("ab"), (Bytes{0x61, 0, 0x62, 0, 0, 0}));
  EXPECT_EQ(TextToUtf16("ab", true), (Bytes{0x61, 0, 0x62, 0}));
  EXPECT_EQ(TextToUtf16(Gbk("中")), (Bytes{0x2D, 0x4E, 0, 0}));
  // Empty text gives no bytes at all, not even the terminator.
  EXPECT_TRUE(TextToUtf16("").empty());
  EXPECT_TRUE(TextToUtf16("", true).empty());
  EXPECT_EQ(TextToUtf16(std::string("a\0b", 3)), (Bytes{0x61, 0, 0, 0}));
  EXPECT_EQ(TextToUtf16("\x81"), (Bytes{0xFD, 0xFF, 0, 0}));  // a lone lead byte
}

TEST(Utf16ToText, StopsAtTheFirstZeroUnit) {
  EXPECT_EQ(Utf16ToText(Bytes{0x61, 0, 0, 0, 0x62, 0}), "a");
  EXPECT_EQ(Utf16ToText(Bytes{0x61, 0, 0x62, 0}), "ab");       // no terminator: all of it
  EXPECT_EQ(Utf16ToText(Bytes{0x61, 0, 0x62}), "a");           // a lone last byte is no unit
  EXPECT_EQ(Utf16ToText(Bytes{0x2D, 0x4E, 0x87, 0x65}), Gbk("中文"));
  // The surrogate pair D83D DE00 is one character without a GBK code, so it becomes one "?", not
  // two.
  EXPECT_EQ(Utf16ToText(Bytes{0x3D, 0xD8, 0x00, 0xDE, 0x21, 0}), "?!");  // not in GBK
  EXPECT_EQ(Utf16ToText({}), "");
}

TEST(Utf16, RoundTrip) {
  for (const Text& text : {Gbk("混合 text，全角　空格"), Text("plain"), Gbk("乗亅")}) {
    EXPECT_EQ(Utf16ToText(TextToUtf16(text)), text);
    EXPECT_EQ(Utf16ToText(TextToUtf16(text, true)), text);
  }
}

}  // namespace
}  // namespace qihe
