// The packed integer column against a plain vector, through widening and the
// values kept beside the column.
#include "json/packed_ints.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace qihe {
namespace {

// The sizes are compared first so that the loop never asks the column for an entry it lacks.
// ASSERT leaves only this helper, so the calling test goes on after a mismatch.
void ExpectSame(const PackedInts& column, const std::vector<std::int32_t>& want) {
  ASSERT_EQ(column.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(column.Get(i), want[i]) << "entry " << i;
}

TEST(PackedInts, RandomEditsMatchAPlainVector) {
  // Mostly small values, some at the edges of each width and some large.
  const std::int32_t edges[] = {0,      1,      -1,     127,    -127,      -128,      128,
                                32767,  -32767, -32768, 32768,  INT32_MAX, INT32_MIN, 5000000};
  // The fixed seed replays the same edits in every run, so a failing round can be repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    PackedInts column;
    std::vector<std::int32_t> want;
    const int bigShare = round % 4;  // 0: none, up to 3 in 8 large
    for (int step = 0; step < 400; ++step) {
      const auto value = static_cast<int>(rng() % 8) < bigShare
                             ? edges[rng() % std::size(edges)]
                             : static_cast<std::int32_t>(rng() % 200) - 100;
      // May equal the size, so that inserts and erases are tried at the very end too; only Set
      // needs the guard below.
      const auto at = want.empty() ? 0 : static_cast<std::size_t>(rng() % (want.size() + 1));
      switch (rng() % 6) {
        case 0:
        case 1:
          column.PushBack(value);
          want.push_back(value);
          break;
        case 2: {
          const std::size_t count = 1 + rng() % 3;
          column.Insert(at, count, value);
          want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), count, value);
          break;
        }
        case 3:
          if (at < want.size()) {
            column.Set(at, value);
            want[at] = value;
          }
          break;
        case 4: {
          // Clamped to the end: with 5 entries, at 4 and a draw of 3, to is 5 and one entry goes.
          // A draw of 0 gives an empty range, which must leave the column as it was.
          const std::size_t to = std::min(want.size(), at + rng() % 4);
          column.Erase(at, to);
          if (at < to) {
            want.erase(want.begin() + static_cast<std::ptrdiff_t>(at),
                       want.begin() + static_cast<std::ptrdiff_t>(to));
          }
          break;
        }
        default:
          ExpectSame(column, want);
      }
    }
    ExpectSame(column, want);
  }
}

TEST(PackedInts, WidensOnlyWhenLargeValuesAreMany) {
  PackedInts column;
  column.Reserve(100000);
  column.PushBack(1000000);  // one large value: kept beside the column
  for (int i = 0; i < 100000; ++i) column.PushBack(i % 100);
  EXPECT_EQ(column.width(), 1);
  EXPECT_EQ(column.Get(0), 1000000);
  PackedInts counting;
  // Entry i - 1 holds i. Of the 100000 values 67233 exceed 32767, too many to keep beside the
  // column, so it ends four bytes wide. Entry 126 holds 127, the last value that fits a signed
  // byte.
  for (int i = 1; i <= 100000; ++i) counting.PushBack(i);
  EXPECT_EQ(counting.width(), 4);
  EXPECT_EQ(counting.Get(99999), 100000);
  EXPECT_EQ(counting.Get(126), 127);
}

}  // namespace
}  // namespace qihe
