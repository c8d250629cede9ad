/*
 * Checks the text form of a set's checksum from both sides. FormatChecksumFile's output goes
 * through StrictRead, a second reader with its own rules, and then back through ParseChecksumFile,
 * so a mistake shared by writer and parser still shows. The later tests feed ParseChecksumFile
 * hand-written text: they settle which line names the file, which deviations in layout are
 * accepted, and which fault and field a refusal reports. File names in the results are GBK bytes,
 * while the filenameutf8 line carries the same name in UTF-8.
 */
#include "engine/forms/checksum_file.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace qihe {
namespace {

// A reader written apart from the one under test: exactly four CRLF lines,
// in order, with upper-case hex; no line but its own holds a key, since
// file managers find keys anywhere in a line.
std::map<std::string, std::string> StrictRead(const std::string& text) {
  // Every refusal returns an empty map, so a caller must check the size before it looks up a key.
  std::map<std::string, std::string> fields;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return {};  // a line without its CRLF
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  const char* keys[] = {"filename=", "filenameutf8=", "size=", "crc32="};
  if (lines.size() != 4) return {};
  // The line's position decides which key it must start with, so four good lines in another order
  // are refused too.
  for (int i = 0; i < 4; ++i) {
    if (lines[i].rfind(keys[i], 0) != 0) return {};
    fields[keys[i]] = lines[i].substr(std::string(keys[i]).size());
    for (const char* key : {"filename=", "size=", "crc32="}) {
      // The search starts at offset 1 to step over the line's own key at offset 0. On the first
      // line a name may hold "size=" or "crc32=", but a second "filename=" is refused there as on
      // the other lines.
      const std::size_t at = lines[i].find(key, 1);
      if (at != std::string::npos && !(i == 0 && std::string(key) != "filename=")) return {};
    }
  }
  // find_first_not_of gives npos for an empty string as well, so it is the length check that
  // refuses an empty or shortened crc32.
  if (fields["crc32="].find_first_not_of("0123456789ABCDEF") != std::string::npos ||
      fields["crc32="].size() != 8 ||
      fields["size="].find_first_not_of("0123456789") != std::string::npos) {
    return {};
  }
  return fields;
}

TEST(ChecksumFileTest, WrittenFilesReadBackByAnotherReader) {
  // The values sit at edges of the format. 5 << 30 is 5368709120, which no 32-bit size can hold,
  // hence the cast before the shift. 0x0000ABCD must be written with its leading zeros to reach
  // eight digits, and "a=b" must be split at the first "=" after the key, not the last.
  const SetChecksum sums[] = {
      {"backup.zip", 9, 0xCBF43926u},
      {Gbk("备份 2024.tar.gz"), std::int64_t{5} << 30, 0x0000ABCDu},  // GBK name, above 4 GiB
      {"a=b", 0, 0},                                                  // "=" inside the name
  };
  for (const SetChecksum& sum : sums) {
    const Text text = FormatChecksumFile(sum);
    const auto fields = StrictRead(text);
    // This has to stop the test on failure, because at() below throws when StrictRead has returned
    // an empty map.
    ASSERT_EQ(fields.size(), 4u) << text;
    EXPECT_EQ(fields.at("filename="), sum.fileName);
    EXPECT_EQ(fields.at("filenameutf8="), ToNative(sum.fileName));
    EXPECT_EQ(std::stoll(fields.at("size=")), sum.size);
    EXPECT_EQ(std::stoul(fields.at("crc32="), nullptr, 16), sum.crc);
    EXPECT_EQ(ParseChecksumFile(text), sum) << text;
  }
  // Pins the exact bytes, which the round trip above can't do: the order of the lines, the CRLF
  // after the last one, and no padding on the size.
  EXPECT_EQ(FormatChecksumFile({"a.zip", 9, 0xCBF43926u}),
            "filename=a.zip\r\nfilenameutf8=a.zip\r\nsize=9\r\ncrc32=CBF43926\r\n");
  // A name holding "filename=" would be taken from the later line by readers
  // that find keys anywhere: the UTF-8 line is left out.
  EXPECT_EQ(FormatChecksumFile({"filename=1.zip", 9, 0u}),
            "filename=filename=1.zip\r\nsize=9\r\ncrc32=00000000\r\n");
}

// filenameutf8= names the file when it is valid UTF-8; else filename= does,
// read as GBK. Keys are whole: a longer key that starts with another is
// another tool's.
TEST(ChecksumFileTest, TheNameComesFromTheUtf8LineWhenItIsValid) {
  const std::string gbk = Gbk("备份.zip");
  const std::string utf8 = "\xE5\xA4\x87\xE4\xBB\xBD.zip";  // 备份.zip
  struct Case {
    std::string text;
    std::string name;
  };
  // In the second case the two names disagree and the UTF-8 one wins; the third shows that the
  // order of the lines doesn't matter. Then come UTF-8 lines that are passed over: GBK bytes, an
  // empty value, and ED A0 80, which has the shape of a three-byte sequence but encodes the
  // surrogate U+D800, so it isn't valid UTF-8. The last two hold keys that merely contain a known
  // key.
  const Case cases[] = {
      {"filename=" + gbk + "\r\nsize=1\r\ncrc32=00000000\r\n", gbk},
      {"filename=??.zip\nfilenameutf8=" + utf8 + "\nsize=1\ncrc32=00000000\n", gbk},
      {"filenameutf8=" + utf8 + "\r\nfilename=x.zip\r\nsize=1\r\ncrc32=00000000\r\n", gbk},
      {"filename=" + gbk + "\nfilenameutf8=" + gbk + "\nsize=1\ncrc32=00000000\n", gbk},
      {"filename=" + gbk + "\nfilenameutf8=\nsize=1\ncrc32=00000000\n", gbk},
      {"filename=a.zip\nfilenameutf8=\xED\xA0\x80.zip\nsize=1\ncrc32=00000000\n", "a.zip"},
      {"filename=a.zip\nfilename_old=b.zip\nxfilename=c.zip\nsize=1\ncrc32=00000000\n", "a.zip"},
      {"filename=a.zip\nfilenameutf8x=b.zip\nsize=1\ncrc32=00000000\n", "a.zip"},
  };
  for (const Case& c : cases) {
    const std::optional<SetChecksum> sum = ParseChecksumFile(c.text);
    // Stops here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(sum) << c.text;
    EXPECT_EQ(sum->fileName, c.name) << c.text;
    EXPECT_EQ(sum->crc, 0u) << "crc32=00000000 is a checksum like any other";
  }
  ChecksumError error;
  // A repeat is refused even for the optional UTF-8 line, rather than letting the first or last
  // value win. The reported field is the bare key without its "=".
  EXPECT_EQ(ParseChecksumFile("filename=a\nfilenameutf8=a\nfilenameutf8=b\nsize=1\ncrc32=00000000",
                              &error),
            std::nullopt);
  EXPECT_EQ(error.fault, ChecksumFault::kRepeatedField);
  EXPECT_EQ(error.field, "filenameutf8");
}

TEST(ChecksumFileTest, ReadsWhatOtherToolsWrite) {
  const SetChecksum want{"a.zip", 1234, 0xCBF43926u};
  const char* texts[] = {
      "filename=a.zip\r\nsize=1234\r\ncrc32=CBF43926\r\n",
      "filename=a.zip\nsize=1234\ncrc32=cbf43926\n",        // LF only, lower case
      "filename=a.zip\r\nsize=1234\r\ncrc32=CbF43926",      // no line end after the last
      "crc32=CBF43926\r\nfilename=a.zip\r\nsize=1234\r\n",  // another order
      "\r\nfilename=a.zip\r\n\r\nsize=1234\r\ncrc32=CBF43926\r\n\r\n",  // blank lines
      "\xEF\xBB\xBF"
      "filename=a.zip\r\nsize=1234\r\ncrc32=CBF43926\r\n",             // byte order mark
      "filename=a.zip\r\nsize=1234\r\ncrc32=CBF43926\r\nmd5=abc\r\n",  // a field of another tool
  };
  for (const char* text : texts) {
    // The error starts with a fault in it, so the check for kNone proves that a successful parse
    // resets it and doesn't just leave it alone.
    ChecksumError error{ChecksumFault::kBadLine, "x"};
    EXPECT_EQ(ParseChecksumFile(text, &error), want) << text;
    EXPECT_EQ(error.fault, ChecksumFault::kNone) << text;
  }
}

TEST(ChecksumFileTest, RefusesMissingAndGarbledFields) {
  struct Case {
    const char* text;
    ChecksumFault fault;
    const char* field;
  };
  // Some values fail by a single step: 9223372036854775808 is 2^63, one more than a signed 64-bit
  // size holds, while "1234567G" and "0x123456" have the right eight characters but not eight hex
  // digits. A repeated size is refused even though both values agree. For kBadLine the field is
  // the line's number counted from 1, so "size 1" on the second line reports "2".
  const Case cases[] = {
      {"", ChecksumFault::kMissingField, "filename"},
      {"size=1\r\ncrc32=00000000\r\n", ChecksumFault::kMissingField, "filename"},
      {"filename=a\r\ncrc32=00000000\r\n", ChecksumFault::kMissingField, "size"},
      {"filename=a\r\nsize=1\r\n", ChecksumFault::kMissingField, "crc32"},
      {"filename=\r\nsize=1\r\ncrc32=00000000\r\n", ChecksumFault::kBadField, "filename"},
      {"filename=a\r\nsize=\r\ncrc32=00000000\r\n", ChecksumFault::kBadField, "size"},
      {"filename=a\r\nsize=-1\r\ncrc32=00000000\r\n", ChecksumFault::kBadField, "size"},
      {"filename=a\r\nsize=1 \r\ncrc32=00000000\r\n", ChecksumFault::kBadField, "size"},
      {"filename=a\r\nsize=0x10\r\ncrc32=00000000\r\n", ChecksumFault::kBadField, "size"},
      {"filename=a\r\nsize=9223372036854775808\r\ncrc32=00000000\r\n", ChecksumFault::kBadField,
       "size"},
      {"filename=a\r\nsize=1\r\ncrc32=1234567\r\n", ChecksumFault::kBadField, "crc32"},
      {"filename=a\r\nsize=1\r\ncrc32=123456789\r\n", ChecksumFault::kBadField, "crc32"},
      {"filename=a\r\nsize=1\r\ncrc32=1234567G\r\n", ChecksumFault::kBadField, "crc32"},
      {"filename=a\r\nsize=1\r\ncrc32=0x123456\r\n", ChecksumFault::kBadField, "crc32"},
      {"filename=a\r\nsize=1\r\ncrc32=\r\n", ChecksumFault::kBadField, "crc32"},
      {"filename=a\r\nsize=1\r\nsize=1\r\ncrc32=00000000\r\n", ChecksumFault::kRepeatedField,
       "size"},
      {"filename=a\r\nfilename=b\r\nsize=1\r\ncrc32=00000000\r\n", ChecksumFault::kRepeatedField,
       "filename"},
      {"filename=a\r\nsize 1\r\ncrc32=00000000\r\n", ChecksumFault::kBadLine, "2"},
      {"filename=a\r\nsize=1\r\n=x\r\ncrc32=00000000\r\n", ChecksumFault::kBadLine, "3"},
      {"\x89PNG\r\n\x1a\n", ChecksumFault::kBadLine, "1"},
  };
  for (const Case& c : cases) {
    ChecksumError error;
    EXPECT_EQ(ParseChecksumFile(c.text, &error), std::nullopt) << c.text;
    EXPECT_EQ(error.fault, c.fault) << c.text;
    EXPECT_EQ(error.field, c.field) << c.text;
    // Each of these faults must also have some text to show the user; its wording is left open
    // here.
    EXPECT_FALSE(DescribeChecksumError(error).empty());
  }
}

}  // namespace
}  // namespace qihe
