#include "engine/checksum_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace qihe {
namespace {

// A reader written apart from the one under test: exactly three CRLF lines,
// in order, with upper-case hex.
std::map<std::string, std::string> StrictRead(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return {};  // a line without its CRLF
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  const char* keys[] = {"filename=", "size=", "crc32="};
  if (lines.size() != 3) return {};
  for (int i = 0; i < 3; ++i) {
    if (lines[i].rfind(keys[i], 0) != 0) return {};
    fields[keys[i]] = lines[i].substr(std::string(keys[i]).size());
  }
  if (fields["crc32="].find_first_not_of("0123456789ABCDEF") != std::string::npos ||
      fields["crc32="].size() != 8 ||
      fields["size="].find_first_not_of("0123456789") != std::string::npos) {
    return {};
  }
  return fields;
}

TEST(ChecksumFileTest, WrittenFilesReadBackByAnotherReader) {
  const SetChecksum sums[] = {
      {"backup.zip", 9, 0xCBF43926u},
      {Gbk("备份 2024.tar.gz"), std::int64_t{5} << 30, 0x0000ABCDu},  // GBK name, above 4 GiB
      {"a=b", 0, 0},                                                  // "=" inside the name
  };
  for (const SetChecksum& sum : sums) {
    const Text text = FormatChecksumFile(sum);
    const auto fields = StrictRead(text);
    ASSERT_EQ(fields.size(), 3u) << text;
    EXPECT_EQ(fields.at("filename="), sum.fileName);
    EXPECT_EQ(std::stoll(fields.at("size=")), sum.size);
    EXPECT_EQ(std::stoul(fields.at("crc32="), nullptr, 16), sum.crc);
    EXPECT_EQ(ParseChecksumFile(text), sum) << text;
  }
  EXPECT_EQ(FormatChecksumFile({"a.zip", 9, 0xCBF43926u}),
            "filename=a.zip\r\nsize=9\r\ncrc32=CBF43926\r\n");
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
    EXPECT_FALSE(DescribeChecksumError(error).empty());
  }
}

}  // namespace
}  // namespace qihe
