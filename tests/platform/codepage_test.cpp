#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "common/code_pages.h"

namespace qihe {
namespace {

TEST(CodePage, ConvertersByNameDecodeAndEncode) {
  struct Case {
    const char* converter;
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"windows-936", "\xD6\xD0\xCE\xC4", u"中文"},
      {"windows-936", "\x80", u"\u20AC"},  // the euro sign of code page 936
      {"GB18030", "\xD6\xD0", u"中"},
      {"UTF-8", "\xE4\xB8\xAD\xF0\x9F\x98\x80", u"中😀"},
      {"windows-1252", "caf\xE9 \x80", u"café €"},
      {"ibm-437", "\x82\xE1", u"éß"},  // DOS
      {"ibm-37", "\xC1\xF1", u"A1"},   // EBCDIC
      {"ISO-8859-5", "\xBF\xE0", u"Пр"},
      {"UTF-16LE", std::string("a\0\x2D\x4E", 4), u"a中"},
      {"UTF-16BE", std::string("\0a\x4E\x2D", 4), u"a中"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(DecodeWith(c.converter, c.bytes, &ok), c.units) << c.converter;
    EXPECT_TRUE(ok) << c.converter;
    ok = false;
    EXPECT_EQ(EncodeWith(c.converter, c.units, '?', &ok), c.bytes) << c.converter;
    EXPECT_TRUE(ok) << c.converter;
  }
}

TEST(CodePage, InvalidInputAndUnknownNames) {
  // Bytes that are no character become U+FFFD; letters the target lacks
  // become the substitute.
  EXPECT_EQ(DecodeWith("UTF-8",
                       "a\xFF"
                       "b"),
            u"a\uFFFDb");
  EXPECT_EQ(DecodeWith("windows-936", "a\x81"), u"a\uFFFD");  // a lead byte at the end
  EXPECT_EQ(EncodeWith("windows-936", u"a\u0E01b", '#'), "a#b");
  EXPECT_EQ(EncodeWith("windows-1252", u"\u4E2D", '?'), "?");
  for (const char* name : {"", "no-such-page", "windows-12345"}) {
    bool ok = true;
    EXPECT_EQ(DecodeWith(name, "abc", &ok), u"") << name;
    EXPECT_FALSE(ok) << name;
    ok = true;
    EXPECT_EQ(EncodeWith(name, u"abc", '?', &ok), "") << name;
    EXPECT_FALSE(ok) << name;
  }
  bool ok = false;
  EXPECT_EQ(DecodeWith("windows-936", "", &ok), u"");  // empty input, known page
  EXPECT_TRUE(ok);
}

TEST(CodePage, NamesCrossThePathBoundary) {
  // Program texts are GBK; native names are UTF-8.
  const std::string utf8 = "\xE5\x88\x86\xE5\x89\xB2 backup.2024.zip";  // 分割 backup.2024.zip
  const Text text = FromNative(utf8);
  EXPECT_EQ(text, "\xB7\xD6\xB8\xEE backup.2024.zip");
  EXPECT_EQ(ToNative(text), utf8);
  EXPECT_EQ(Gbk("分割"), "\xB7\xD6\xB8\xEE");
}

TEST(CodePage, NamesOutsideGbkCrossThePathBoundary) {
  // Without code page 54936 "GB18030" stands for GBK's 936 here.
  if (!HasGb18030()) GTEST_SKIP() << kNoGb18030;
  const std::string utf8 = "\xF0\xA0\x80\x80\xE2\x82\xAC.txt";  // U+20000, the euro sign
  const Text text = FromNative(utf8);
  EXPECT_EQ(text, "\x95\x32\x82\x36\xA2\xE3.txt");
  EXPECT_EQ(ToNative(text), utf8);
}

}  // namespace
}  // namespace qihe
