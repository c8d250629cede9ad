// The one rule for names read from a set's side files: each row gives what
// every rule says of one name, so the rules' order (each takes in the one
// before) is seen at a glance.

#include <gtest/gtest.h>

#include <string>

#include "common/under_wine.h"
#include "engine/forms/outside_names.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

constexpr NameFault kOk = NameFault::kNone;
constexpr NameFault kEmpty = NameFault::kEmpty;
constexpr NameFault kPath = NameFault::kPath;
constexpr NameFault kBad = NameFault::kUnholdable;

TEST(OutsideNamesTest, EachRuleTakesInTheOnesBeforeIt) {
  struct Case {
    std::string name;
    NameFault listed, inFolder, portable;
  };
  const Case cases[] = {
      {"a.zip", kOk, kOk, kOk},
      {Gbk("备份 2024.tar.gz"), kOk, kOk, kOk},
      {"\x81\x5C.zip", kOk, kOk, kOk},  // a GBK letter whose second byte is a backslash
      {"\x81\x7C.zip", kOk, kOk, kOk},  // and one whose second byte is "|"
      {".profile", kOk, kOk, kOk},
      {".a.zip.qihe-commit", kOk, kOk, kOk},
      {"", kEmpty, kEmpty, kEmpty},
      {".", kEmpty, kEmpty, kEmpty},
      {"..", kEmpty, kEmpty, kEmpty},
      {"../a.zip", kPath, kPath, kPath},
      {"..\\a.zip", kPath, kPath, kPath},
      {"/etc/passwd", kPath, kPath, kPath},
      {"sub/a.zip", kPath, kPath, kPath},
      {"C:\\a.zip", kPath, kPath, kPath},
      {"C:a.zip", kOk, kPath, kPath},  // a drive's folder on Windows
      {"a.zip:stream", kOk, kPath, kPath},
      {"a\tb.zip", kBad, kBad, kBad},
      {std::string("a\0b", 3), kBad, kBad, kBad},
      {"a\x7F.zip", kOk, kOk, kBad},
      {"a?.zip", kOk, kOk, kBad},
      {"a.zip.", kOk, kOk, kBad},
      {"a.zip ", kOk, kOk, kBad},
      {"CON", kOk, kOk, kBad},
      {"nul.txt", kOk, kOk, kBad},
      {"com1.zip", kOk, kOk, kBad},
      {"console.zip", kOk, kOk, kOk},
      {std::string(255, 'a'), kOk, kOk, kOk},
      {std::string(256, 'a'), kOk, kOk, kBad},
      {"\xFF\xFF.zip", kOk, kOk, kBad},  // no GBK letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNative(c.name));
    EXPECT_EQ(CheckOutsideName(c.name, NameRule::kListed), c.listed);
    EXPECT_EQ(CheckOutsideName(c.name, NameRule::kInFolder), c.inFolder);
    EXPECT_EQ(CheckOutsideName(c.name, NameRule::kPortable), c.portable);
  }
  // A four-byte letter ("㐀") is stepped over whole. Whether it is portable
  // takes a GB18030 decoder that knows four-byte letters, which Wine's lacks.
  const Text fourByte = "\x81\x39\xEE\x39.zip";
  EXPECT_EQ(CheckOutsideName(fourByte, NameRule::kInFolder), kOk);
  if (!UnderWine()) {
    EXPECT_EQ(CheckOutsideName(fourByte, NameRule::kPortable), kOk);
  }
  for (NameFault fault : {kEmpty, kPath, kBad}) EXPECT_FALSE(DescribeNameFault(fault).empty());
  EXPECT_TRUE(DescribeNameFault(kOk).empty());
}

// Names as a system blind to case sees them: ASCII letters fold, the later
// bytes of a GBK letter (which may look like "A".."Z") do not.
TEST(OutsideNamesTest, FoldingLowersOnlyAsciiLetters) {
  EXPECT_EQ(FoldedName("A_PART1.ZIP"), "a_part1.zip");
  EXPECT_EQ(FoldedName(Gbk("备份.ZIP")), Gbk("备份.zip"));
  EXPECT_EQ(FoldedName("\x81\x41.ZIP"), "\x81\x41.zip");  // a letter whose second byte is "A"
  EXPECT_EQ(FoldedName("\x81\x30\x81\x41"), "\x81\x30\x81\x41");
  EXPECT_EQ(FoldedName(""), "");
}

}  // namespace
}  // namespace qihe
