// The flat node table: levels, child counts, ordinals and the level walk.
#include "json/json_node_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qihe {
namespace {

// Row i of an expected list describes record i + 1. Levels start at 1 for a top-level record, and
// the ordinal is the 1-based place among the records that share a parent.
struct Shape {
  const char* name;
  int level;
  int childCount;
  int ordinal;
};

// The count is asserted first, so want[i - 1] never reads past the list. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void ExpectShape(const JsonNodeTable& table, const std::vector<Shape>& want) {
  ASSERT_EQ(table.GetCount(), static_cast<int>(want.size()));
  for (int i = 1; i <= table.GetCount(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(table.GetName(i), want[i - 1].name);
    EXPECT_EQ(table.GetLevel(i), want[i - 1].level);
    EXPECT_EQ(table.GetChildCount(i), want[i - 1].childCount);
    EXPECT_EQ(table.GetOrdinal(i), want[i - 1].ordinal);
  }
}

// {"a":{"x":1},"b":2} as the reader adds it.
class NodeTableTest : public ::testing::Test {
 protected:
  // AddNode answers with the new record's number, and parent 0 means the top level. The records
  // lie in document order, so "b" comes after the whole subtree of "a" and gets number 4, though
  // it is only the second child of record 1.
  void SetUp() override {
    ASSERT_EQ(table.AddNode(0, "JSON", 1, R"({"a":{"x":1},"b":2})"), 1);
    ASSERT_EQ(table.AddNode(1, "a", 1, R"({"x":1})"), 2);
    ASSERT_EQ(table.AddNode(2, "x", 0, "1"), 3);
    ASSERT_EQ(table.AddNode(1, "b", 0, "2"), 4);
  }
  JsonNodeTable table;
};

// SubtreeEnd gives the first record after the subtree: "a" covers records 2 and 3, so the answer
// is 4. It is -1 when the subtree runs to the end of the table, as it does for the root and for
// the last record.
TEST_F(NodeTableTest, LoadOrderGivesLevelsCountsAndOrdinals) {
  ExpectShape(table, {{"JSON", 1, 2, 1}, {"a", 2, 1, 1}, {"x", 3, 0, 1}, {"b", 2, 0, 2}});
  EXPECT_EQ(table.GetParent(3), 2);
  EXPECT_EQ(table.GetParent(2), 1);
  EXPECT_EQ(table.GetParent(1), 0);
  EXPECT_EQ(table.GetParent(4), 1);
  EXPECT_EQ(table.SubtreeEnd(2), 4);
  EXPECT_EQ(table.SubtreeEnd(1), -1);
  EXPECT_EQ(table.SubtreeEnd(4), -1);
}

// The last argument is the record just before the first one scanned, so passing a parent's number
// starts at its first child. From record 1 at level 2 the walk sees 2, skips 3, which is deeper,
// and reaches 4. That is why "x" is not found at level 2.
TEST_F(NodeTableTest, LevelWalkJumpsOverDeeperRecords) {
  EXPECT_EQ(table.FindChild(2, "b", 1), 4);
  EXPECT_EQ(table.FindChild(2, "x", 1), -1);
  EXPECT_EQ(table.FindChild(3, "x", 2), 3);
  EXPECT_EQ(table.FindChild(2, "B", 1), -1);  // names compare case-sensitively
  // A scan that starts inside a's subtree ends where that subtree ends.
  EXPECT_EQ(table.FindChild(3, "x", 3), -1);
  EXPECT_EQ(table.NthAtLevel(2, 2, 1), 4);
  EXPECT_EQ(table.NthAtLevel(2, 3, 1), -1);
  // The leftover 99 shows that ListAtLevel replaces the list's contents and does not append to
  // them.
  std::vector<int> list{99};
  table.ListAtLevel(2, list, 1);
  EXPECT_EQ(list, (std::vector<int>{2, 4}));
  table.ListAtLevel(2, list, -5);       // a negative start scans from the beginning
  EXPECT_EQ(list, std::vector<int>{});  // record 1 is at level 1: the subtree ends at once
}

// The new child goes in after "x" at number 4, and "b" moves from 4 to 5. Record numbers held from
// before an insertion may therefore point at another record afterwards.
TEST_F(NodeTableTest, AppendUnderParentGoesAfterItsSubtree) {
  EXPECT_EQ(table.AddNode(2, "y", 0, "3"), 4);
  ExpectShape(table,
              {{"JSON", 1, 2, 1}, {"a", 2, 2, 1}, {"x", 3, 0, 1}, {"y", 3, 0, 2}, {"b", 2, 0, 2}});
  EXPECT_EQ(table.FindChild(2, "b", 1), 5);
}

TEST_F(NodeTableTest, InsertAtPositionRenumbersSiblings) {
  // The fifth argument is the 1-based place among the parent's children; left out or 0, it
  // appends. Place 1 puts "w" at record 3, and "x" moves to record 4 with ordinal 2.
  EXPECT_EQ(table.AddNode(2, "w", 0, "0", 1), 3);
  ExpectShape(table,
              {{"JSON", 1, 2, 1}, {"a", 2, 2, 1}, {"w", 3, 0, 1}, {"x", 3, 0, 2}, {"b", 2, 0, 2}});
  // Position beyond the children appends.
  EXPECT_EQ(table.AddNode(1, "c", 0, "", 7), 6);
  // Record 1 already has "a" and "b", so "c" becomes third: the ordinal comes from the real place,
  // not from the 7 asked for.
  EXPECT_EQ(table.GetOrdinal(6), 3);
  // Top level: a second root before the first.
  EXPECT_EQ(table.AddNode(0, "T", 0, "", 1), 1);
  EXPECT_EQ(table.GetOrdinal(1), 1);
  EXPECT_EQ(table.GetOrdinal(2), 2);
  // "T" took record 1 and pushed the six older records to 2 through 7, so "U" lands at 8. Its
  // ordinal is 3, since only "T", "JSON" and "U" are at the top level.
  EXPECT_EQ(table.AddNode(0, "U"), 8);
  EXPECT_EQ(table.GetOrdinal(8), 3);
}

TEST_F(NodeTableTest, BatchInsertWithRelevel) {
  // With a batch given, its records go in and the name and value arguments are not used. The final
  // true replaces their level 9 by the parent's level plus one, here 3. The answer is the number
  // of the first record inserted, and the child count of "a" grows by two.
  std::vector<JsonNode> batch(2);
  batch[0].name = "p";
  batch[1].name = "q";
  batch[0].level = batch[1].level = 9;
  EXPECT_EQ(table.AddNode(2, "", 0, "", 0, &batch, true), 4);
  ExpectShape(table, {{"JSON", 1, 2, 1},
                      {"a", 2, 3, 1},
                      {"x", 3, 0, 1},
                      {"p", 3, 0, 2},
                      {"q", 3, 0, 3},
                      {"b", 2, 0, 2}});
  std::vector<JsonNode> shifted(1);
  shifted[0].level = 2;
  // A third argument shifts each level by that amount and the 7 plays no part: 2 - 1 = 1. Without
  // it, the level is set to 7 outright.
  table.SetLevels(shifted, 7, -1);
  EXPECT_EQ(shifted[0].level, 1);
  table.SetLevels(shifted, 7);
  EXPECT_EQ(shifted[0].level, 7);
}

TEST_F(NodeTableTest, OutOfRangeAnswers) {
  // The table has four records, so 5 is the first number past the end. Reads answer "" or -1 and
  // setters answer false.
  for (int bad : {0, -1, 5, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(table.GetName(bad), "");
    EXPECT_EQ(table.GetValue(bad), "");
    EXPECT_EQ(table.GetType(bad), -1);
    EXPECT_EQ(table.GetLevel(bad), -1);
    EXPECT_EQ(table.GetParent(bad), -1);
    EXPECT_EQ(table.GetChildCount(bad), -1);
    EXPECT_FALSE(table.HasChildren(bad));
    EXPECT_FALSE(table.SetName(bad, "n"));
    EXPECT_FALSE(table.SetValue(bad, "v"));
    EXPECT_FALSE(table.SetType(bad, 2));
    EXPECT_EQ(table.SubtreeEnd(bad), -1);
    table.RemoveNode(bad, 1);
  }
  // None of the removals with a bad number took a record away.
  EXPECT_EQ(table.GetCount(), 4);
  EXPECT_EQ(table.FindParentAt(99, 3), 4);  // the level stands in: nearest level-2 record above
  // A level-1 record has no level above it to search for, so the answer is 0, the same number
  // AddNode takes for the top level.
  EXPECT_EQ(table.FindParentAt(99, 1), 0);
  EXPECT_TRUE(table.SetType(4, 2));
  EXPECT_EQ(table.GetType(4), 2);
}

TEST_F(NodeTableTest, RemoveKeepsCountsUsableForTheWalk) {
  // The second argument 1 renumbers the siblings that stay: "b" moves up to record 2 and its
  // ordinal drops from 2 to 1. The parent's child count goes down with or without that argument,
  // as the next removal shows.
  table.RemoveNode(2, 1);  // a and x go; b becomes the first child
  ExpectShape(table, {{"JSON", 1, 1, 1}, {"b", 2, 0, 1}});
  EXPECT_EQ(table.FindChild(2, "b", 1), 2);
  table.RemoveNode(2, 0);  // the last child, without renumbering
  ExpectShape(table, {{"JSON", 1, 0, 1}});
  table.Clear();
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.AddNode(0, "JSON"), 1);
  EXPECT_EQ(table.GetOrdinal(1), 1);  // the top count started again
}

TEST_F(NodeTableTest, CopiesAreIndependent) {
  JsonNodeTable copy = table;
  std::unique_ptr<JsonNodeTable> clone = table.Clone();
  // Both edits come after the copy and the clone were made, so a shared record would show up as
  // "changed" or as a fifth record.
  table.SetValue(3, "changed");
  table.AddNode(1, "c");
  EXPECT_EQ(copy.GetValue(3), "1");
  EXPECT_EQ(clone->GetValue(3), "1");
  EXPECT_EQ(copy.GetCount(), 4);
  std::vector<JsonNode> records;
  clone->GetRecords(records);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].name, "b");
}

// The batch goes in without the relevel flag, so its odd levels and the count of -5 stay as given.
// Used as a jump length, -5 would lead backwards; the walk must still move forward and reach
// record 3.
TEST(NodeTableWalk, BrokenChildCountsDoNotStallTheWalk) {
  JsonNodeTable table;
  std::vector<JsonNode> batch(3);
  batch[0].level = 2;
  batch[0].childCount = -5;
  batch[1].level = 2;
  batch[2].level = 1;
  batch[2].name = "end";
  table.AddNode(0, "", 0, "", 0, &batch);
  EXPECT_EQ(table.FindChild(1, "end", 0), 3);
  EXPECT_EQ(table.SubtreeEnd(1), 2);
}

}  // namespace
}  // namespace qihe

namespace qihe {
namespace {

// Checks the table's invariants by direct scans: each record's child count
// and its children's ordinals match the records that follow it.
void ExpectConsistent(const JsonNodeTable& table) {
  const int n = table.GetCount();
  for (int i = 1; i <= n; ++i) {
    int children = 0;
    // The records below i are those right after it with a greater level. The first record at the
    // same or a smaller level ends the subtree.
    for (int k = i + 1; k <= n && table.GetLevel(k) > table.GetLevel(i); ++k) {
      // Deeper records belong to a child of i and are counted when the outer loop reaches that
      // child.
      if (table.GetLevel(k) == table.GetLevel(i) + 1) {
        ++children;
        ASSERT_EQ(table.GetOrdinal(k), children) << "record " << k;
        ASSERT_EQ(table.GetParent(k), i) << "record " << k;
      }
    }
    ASSERT_EQ(table.GetChildCount(i), children) << "record " << i;
  }
}

TEST(NodeTableRandom, AppendsAndInsertsKeepTheInvariants) {
  // A fixed seed makes a failing round repeat exactly.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    JsonNodeTable table;
    table.AddNode(0, "JSON", 1);
    for (int step = 0; step < 60; ++step) {
      // Record 1 is never removed, so the count is at least 1 and the modulo is valid.
      const int parent = 1 + static_cast<int>(rng() % table.GetCount());
      // Mostly appends (as loading does), sometimes an insertion or a removal.
      const int what = static_cast<int>(rng() % 10);
      if (what == 0 && table.GetCount() > 2) {
        // The range is 2 to the count: with 5 records the modulo gives 0 to 3, so records 2 to 5
        // can go, each with its whole subtree.
        table.RemoveNode(2 + static_cast<int>(rng() % (table.GetCount() - 1)), 1);
      } else {
        // A place of 1 to 3 may lie beyond the parent's children, in which case the insertion
        // appends. Place 0 is a plain append, also used when a removal was drawn but the table is
        // too small.
        const int position = what == 1 ? 1 + static_cast<int>(rng() % 3) : 0;
        const int added = table.AddNode(parent, "n" + std::to_string(step), 0, "", position);
        ASSERT_EQ(table.GetParent(added), parent);
      }
      ExpectConsistent(table);
    }
  }
}

}  // namespace
}  // namespace qihe
