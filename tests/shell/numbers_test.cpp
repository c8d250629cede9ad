#include "shell/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qihe {
namespace {

TEST(Numbers, TextsConvertToTheNumberTheyStartWith) {
  struct Case {
    const char* text;
    std::int32_t count;
  } cases[] = {
      // clang-format off
      {"10", 10},     {" 12", 12},  {"12 ", 12},   {"\t7", 7},     {"1.5", 1},   {"1.99", 1},
      {"-3", -3},     {"-1.5", -1}, {"+4", 4},     {"1e3", 1000},  {"1E2", 100}, {".5", 0},
      {"12abc", 12},  {"abc", 0},   {"", 0},       {" ", 0},       {"-", 0},     {"0x10", 0},
      {"inf", 0},     {"nan", 0},   {"- 3", 0},    {"1e", 1},      {"1e-400", 0},
      {"99999999999", std::numeric_limits<std::int32_t>::max()},
      {"-1e300", std::numeric_limits<std::int32_t>::min()},
      {"1e999", std::numeric_limits<std::int32_t>::max()},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountFromText(c.text), c.count) << "text '" << c.text << "'";
  }
}

TEST(Numbers, SizesTruncateBeforeTheUnitAndComputeInSixtyFourBits) {
  struct Case {
    const char* text;
    int unit;
    std::int64_t bytes;
  } cases[] = {
      {"10", 0, 10},
      {"10", 1, 10240},
      {"10", 2, 10485760},
      {"1.5", 2, 1048576},
      {"1.5", 1, 1024},
      {"300", 2, 314572800},
      {"2048", 2, 2147483648},
      {"4096", 2, 4294967296},
      {"4194304", 1, 4294967296},
      {"7", -1, 7},  // nothing selected counts as bytes
      {"7", 3, 7},
      {"abc", 2, 0},
      {"-3", 1, -3072},
      {"1e300", 2, std::numeric_limits<std::int64_t>::max()},
      {"-1e300", 2, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeFromText(c.text, c.unit), c.bytes) << "text '" << c.text << "' unit " << c.unit;
  }
}

// The command line's check on top of TextToNumber: the whole text must be the
// number, in plain decimal notation, so "1e3" is refused there while the
// window reads it as 1000.
TEST(Numbers, PlainDecimalsAreTheNumberAndNothingElse) {
  for (const char* text : {"0", "12", "-3", "1.5", "1.", ".5", "-.5", "007", "2147483648"}) {
    EXPECT_TRUE(IsPlainDecimal(text)) << "text '" << text << "'";
  }
  for (const char* text : {"", "-", ".", "-.", "1e3", "1E2", "+4", " 12", "12 ", "12abc", "0x10",
                           "inf", "nan", "1.2.3", "--1", "1-", "\t7"}) {
    EXPECT_FALSE(IsPlainDecimal(text)) << "text '" << text << "'";
  }
}

}  // namespace
}  // namespace qihe
