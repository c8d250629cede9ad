// The per-part list beside a set: its form, and reading it as untrusted input.

#include "engine/forms/sfv_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/forms/checksum_file.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// Pins down the text form of a CRC list by sending entries through FormatSfvFile and ParseSfvFile,
// then by feeding the parser hand-written bytes. The round trip checks both the exact bytes
// written and that parsing returns the same entries in the same order. The table then separates
// input that must be accepted from input that must be refused with a fault and a line number. The
// last test covers how the list's path is derived from the checksum file's path. The tests work in
// memory and share no state.
TEST(SfvFileTest, WrittenListsReadBackAndKeepToTheFormCksfvReads) {
  const std::vector<SfvEntry> entries = {
      {"a_part1.zip", 0xCBF43926u},
      {Gbk("备份 2024_part2.zip"), 0x0000ABCDu},  // a space and letters outside ASCII
      {"a;b_part3.zip", 0},                       // ";" only opens a comment at a line's start
  };
  const Text text = FormatSfvFile(Gbk("备份.zip"), entries);
  EXPECT_EQ(text.rfind("; ", 0), 0u) << "a comment first, and no byte order mark";
  EXPECT_EQ(text.find("filename="), Text::npos);
  // The expected body starts right after the first CRLF, so the header must be exactly one line;
  // its wording past "; " is left open.
  const std::size_t body = text.find("\r\n") + 2;
  // Names in the system's own encoding; hex upper case; CRLF after each line.
  EXPECT_EQ(text.substr(body), "a_part1.zip CBF43926\r\n" +
                                   ToSystemText(Gbk("备份 2024_part2.zip")) +
                                   " 0000ABCD\r\na;b_part3.zip 00000000\r\n");
  const auto back = ParseSfvFile(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);
}

TEST(SfvFileTest, ReadsWhatOtherToolsWriteAndRefusesWhatIsNotAList) {
  const Text gbkName = Gbk("第1章_part1.txt");  // GBK bytes: not valid UTF-8
  struct Case {
    const char* name;
    // A std::string, built with an explicit length for the NUL row, keeps the bytes after an
    // embedded NUL; a plain C string would end at "a".
    std::string bytes;
    std::vector<SfvEntry> entries;  // empty: refused
    SfvFault fault;
    std::int64_t line;
  } cases[] = {
      {"LF lines, lower-case hex, comments and blank lines",
       "; made elsewhere\n;\n\na_part1.bin cbf43926\n  \na_part2.bin 0000abcd",
       {{"a_part1.bin", 0xCBF43926u}, {"a_part2.bin", 0xABCDu}},
       SfvFault::kNone,
       0},
      {"tabs and runs of spaces before the CRC",
       "a b_part1.bin \t 00000001\r\n",
       {{"a b_part1.bin", 1}},
       SfvFault::kNone,
       0},
      {"UTF-8 names",
       "\xE7\xAC\xAC"
       "1_part1.txt 00000002\r\n",
       {{Gbk("第1_part1.txt"), 2}},
       SfvFault::kNone,
       0},
      {"GBK names", gbkName + " 00000003\r\n", {{gbkName, 3}}, SfvFault::kNone, 0},
      {"a byte order mark",
       "\xEF\xBB\xBF"
       "a_part1.bin 00000004\r\n",
       {{"a_part1.bin", 4}},
       SfvFault::kNone,
       0},
      {"a CRC of seven digits", "a_part1.bin 1234567\r\n", {}, SfvFault::kBadLine, 1},
      {"a CRC of nine digits", "; c\na_part1.bin 123456789\r\n", {}, SfvFault::kBadLine, 2},
      {"a CRC that is not hex", "a_part1.bin 1234567G\r\n", {}, SfvFault::kBadLine, 1},
      {"no name", "12345678\r\n", {}, SfvFault::kBadLine, 1},
      {"only spaces before the CRC", "   12345678\r\n", {}, SfvFault::kBadName, 1},
      {"a folder", "sub/a_part1.bin 12345678\r\n", {}, SfvFault::kBadName, 1},
      {"a Windows folder",
       "ok.bin 12345678\r\nC:\\a_part1.bin 12345678\r\n",
       {},
       SfvFault::kBadName,
       2},
      {"dot dot", ".. 12345678\r\n", {}, SfvFault::kBadName, 1},
      {"a control byte", std::string("a\x01.bin 12345678\r\n"), {}, SfvFault::kBadName, 1},
      {"a NUL byte", std::string("a\0.bin 12345678\r\n", 18), {}, SfvFault::kBadName, 1},
      {"comments only", "; nothing\r\n\r\n", {}, SfvFault::kEmpty, 0},
      {"empty", "", {}, SfvFault::kEmpty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a fault and a line that no row expects together, so the parser has to overwrite
    // them: success must reset the fault to kNone, and an empty list must bring the line to 0.
    SfvError error{SfvFault::kBadLine, 99};
    const auto got = ParseSfvFile(c.bytes, &error);
    // An empty expectation can stand for refusal because a list without entries is itself refused,
    // as kEmpty.
    if (c.entries.empty()) {
      EXPECT_FALSE(got);
      EXPECT_EQ(error.fault, c.fault);
      EXPECT_EQ(error.line, c.line);
      EXPECT_FALSE(DescribeSfvError(error).empty());
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.entries);
      EXPECT_EQ(error.fault, SfvFault::kNone);
    }
  }
}

TEST(SfvFileTest, TheListSitsBesideTheChecksumFile) {
  // Just the last extension changes and the folder stays, so a.zip.crc keeps its inner .zip.
  EXPECT_EQ(SfvNameOf("/d/a/a.crc"), "/d/a/a.sfv");
  EXPECT_EQ(SfvNameOf("a.zip.crc"), "a.zip.sfv");
}

}  // namespace
}  // namespace qihe
