// The recovery code as a set's recovery parts use it: the tables of a set's
// groups joined into one pass, and any row of a code, data or recovery,
// made again from k others.

#include "engine/recovery/recovery_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qihe {
namespace {

using Row = std::vector<std::uint8_t>;

constexpr std::size_t kLength = 37;

// `count` rows of kLength bytes that differ with `seed`.
std::vector<Row> RowsOf(int count, int seed) {
  std::vector<Row> rows(static_cast<std::size_t>(count), Row(kLength));
  for (int r = 0; r < count; ++r) {
    for (std::size_t i = 0; i < kLength; ++i) {
      rows[static_cast<std::size_t>(r)][i] = static_cast<std::uint8_t>(seed * 13 + r * 31 + i * 7);
    }
  }
  return rows;
}

// `tables` applied to `in`, giving tables.outputs rows.
std::vector<Row> Applied(const CodeTables& tables, std::vector<Row> in) {
  std::vector<Row> out(static_cast<std::size_t>(tables.outputs), Row(kLength));
  std::vector<std::uint8_t*> from, to;
  for (Row& r : in) from.push_back(r.data());
  for (Row& r : out) to.push_back(r.data());
  tables.Apply(kLength, from.data(), to.data());
  return out;
}

TEST(RecoveryCodeTest, JoinedTablesCodeEachGroupOnItsOwnRows) {
  // Five parts in two interleaved groups: {0, 2, 4} and {1, 3}, two
  // recovery rows each, the pass's outputs interleaved the same way.
  const std::vector<Row> parts = RowsOf(5, 1);
  const RecoveryCode first(3, 2), second(2, 2);
  CodeTables joined;
  joined.Join(first.EncodeTables(), {0, 2, 4}, {0, 2});
  joined.Join(second.EncodeTables(), {1, 3}, {1, 3});
  EXPECT_EQ(joined.inputs, 5);
  ASSERT_EQ(joined.outputs, 4);
  const std::vector<Row> out = Applied(joined, parts);
  const std::vector<Row> a = Applied(first.EncodeTables(), {parts[0], parts[2], parts[4]});
  const std::vector<Row> b = Applied(second.EncodeTables(), {parts[1], parts[3]});
  EXPECT_EQ(out, (std::vector<Row>{a[0], b[0], a[1], b[1]}));
}

TEST(RecoveryCodeTest, AnyRowIsMadeAgainFromKOthers) {
  const RecoveryCode code(3, 3);
  std::vector<Row> rows = RowsOf(3, 2);
  for (const Row& r : Applied(code.EncodeTables(), rows)) rows.push_back(r);
  const struct Case {
    const char* name;
    std::vector<int> have;
    std::vector<int> made;
  } cases[] = {
      {"a data row from the others and a recovery row", {0, 1, 3}, {2}},
      {"a recovery row from the data rows", {0, 1, 2}, {5}},
      {"a data row and the unused recovery rows", {0, 2, 4}, {1, 3, 5}},
      {"every data row from the recovery rows", {3, 4, 5}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeTables tables;
    ASSERT_TRUE(code.DecodeTables(c.have, c.made, &tables));
    std::vector<Row> have, expected;
    for (const int r : c.have) have.push_back(rows[static_cast<std::size_t>(r)]);
    for (const int r : c.made) expected.push_back(rows[static_cast<std::size_t>(r)]);
    EXPECT_EQ(Applied(tables, have), expected);
  }
  CodeTables none;
  EXPECT_FALSE(code.DecodeTables(std::vector<int>{0, 1, 1}, std::vector<int>{2}, &none));
  EXPECT_FALSE(code.DecodeTables(std::vector<int>{0, 1, 2}, std::vector<int>{6}, &none));
}

}  // namespace
}  // namespace qihe
