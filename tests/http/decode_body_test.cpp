/*
 * Feeds reply bodies to DecodeBody and compares the GBK text it returns. A table pairs each body
 * with the exact bytes expected, covering how the charset is declared, which charsets are
 * converted and what can't be. A second test throws repeatable pseudo-random bytes at the same
 * call and checks one property of the result rather than its content.
 */
#include "http/decode_body.h"

#include <gtest/gtest.h>

#include "common/under_wine.h"

#include "platform/codepage.h"

namespace qihe {
namespace {

Text Body(const std::string& bytes) { return bytes; }

std::string Utf8(const Text& gbk) { return ToNative(gbk); }

TEST(DecodeBody, CharsetCases) {
  QIHE_SKIP_UNDER_WINE("Wine's code page conversions differ from Windows' on these charsets");
  const Text chinese = Gbk("中文页面");
  // Made from the GBK text itself, so a UTF-8 body and its expected result hold the same
  // characters.
  const std::string utf8Chinese = Utf8(chinese);
  struct Case {
    const char* name;
    // A std::string rather than a char pointer, so that a body can carry a zero byte: the 7 bytes
    // of "abc\0def" go in whole.
    std::string body;
    Text expected;
  };
  // 1100 spaces put the meta tag past byte 1024, where it must be ignored and the UTF-8 come back
  // unconverted.
  const std::string late = std::string(1100, ' ');
  const Case cases[] = {
      {"utf-8 declared in a meta tag", "<meta charset=\"utf-8\">" + utf8Chinese,
       Gbk("<meta charset=\"utf-8\">") + chinese},
      {"http-equiv form, capitals",
       "<HTML><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">" + utf8Chinese,
       "<HTML><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">" + chinese},
      {"declaration after the first 1024 bytes", late + "<meta charset=utf-8>" + utf8Chinese,
       late + "<meta charset=utf-8>" + utf8Chinese},
      {"gbk left alone", "<meta charset=gbk>\x81 " + chinese, "<meta charset=gbk>\x81 " + chinese},
      {"gb2312 left alone", "<meta charset='gb2312'>\x81 " + chinese,
       "<meta charset='gb2312'>\x81 " + chinese},
      {"GBK in capitals goes through the converter", "<meta charset=GBK>\x81 " + chinese,
       "<meta charset=GBK>? " + chinese},
      {"GB2312 in capitals goes through the converter", "<meta charset=GB2312>" + chinese,
       "<meta charset=GB2312>" + chinese},
      {"big5", "<meta charset=big5>\xA4\xA4\xA4\xE5", Gbk("<meta charset=big5>中文")},
      {"iso-8859-1", "<meta charset=iso-8859-1>caf\xE9", Gbk("<meta charset=iso-8859-1>café")},
      {"characters GBK cannot hold", "<meta charset=utf-8>a\xF0\x9F\x98\x80" "b",
       "<meta charset=utf-8>a?b"},
      {"unknown charset", "<meta charset=x-bogus-42>\xE4\xB8\xAD", "<meta charset=x-bogus-42>\xE4\xB8\xAD"},
      {"no declaration (a JSON reply)", "{\"title\":\"" + utf8Chinese + "\"}",
       "{\"title\":\"" + utf8Chinese + "\"}"},
      {"a zero byte ends the text", std::string("abc\0def", 7), "abc"},
      {"empty body", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBody(Body(c.body)), c.expected) << c.name;
}

TEST(DecodeBody, AnyBytesAreSafe) {
  // Fixed, and carried on from round to round: the bodies differ between rounds but repeat in each
  // run.
  std::uint32_t seed = 7;
  for (int round = 0; round < 500; ++round) {
    std::string body = round % 2 ? "<meta charset=utf-8>" : "<meta charset=ibm-1047>";
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Bits 16 to 23, since the lowest byte of this generator repeats every 256 steps.
      body.push_back(static_cast<char>(seed >> 16));
    }
    const Text text = DecodeBody(Body(body));
    // The random bytes may include zeros; the text must end before the first.
    EXPECT_EQ(text.find('\0'), Text::npos);
  }
}

}  // namespace
}  // namespace qihe
