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

// The recovery count box takes whole numbers from 1 and nothing else: -1
// tells the window to refuse the split before it starts.
TEST(Numbers, RecoveryCountsAreWholeNumbersFromOne) {
  struct Case {
    const char* text;
    std::int32_t count;
  } cases[] = {
      // clang-format off
      {"1", 1},      {"3", 3},     {" 2 ", 2},   {"007", 7},    {"255", 255},
      {"0", -1},     {"00", -1},   {"", -1},     {"  ", -1},    {"-1", -1},
      {"+1", -1},    {"1.5", -1},  {"1.0", -1},  {"1e2", -1},   {"2x", -1},
      {"x", -1},     {"1 2", -1},  {"0x10", -1},
      {"99999999999", std::numeric_limits<std::int32_t>::max()},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecoveryCountFromText(c.text), c.count) << "text '" << c.text << "'";
  }
}

}  // namespace
}  // namespace qihe
