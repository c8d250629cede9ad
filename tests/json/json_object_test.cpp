// The JSON reader end to end: small documents read by path.
#include "json/json_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pump.h"

namespace qihe {
namespace {

// The advertisement answer's shape.
constexpr const char* kDoc = R"({"data":[{"id":"7","title":"abc"}]})";

struct Read {
  const char* doc;
  bool zeroBased;
  const char* path;
  const char* want;
};

TEST(JsonObjectRead, PathsOverSmallDocuments) {
  const Read cases[] = {
      {kDoc, false, "data.[1].id", "7"},
      {kDoc, false, "data.[1].title", "abc"},
      {kDoc, false, "data.[0].id", ""},
      {kDoc, false, "data.[1]", R"({"id":"7","title":"abc"})"},
      {kDoc, false, "data", R"([{"id":"7","title":"abc"}])"},
      {kDoc, false, "data[1].id", ""},  // no dot insertion without zeroBased
      {kDoc, true, "data.[0].id", "7"},
      {kDoc, true, "data[0].id", "7"},
      {kDoc, true, "data.[1].id", ""},
      {kDoc, false, "nothing.[1].id", ""},
      {kDoc, false, "Data.[1].id", ""},              // names compare case-sensitively
      {kDoc, false, "  data . [1] . \"id\" ", "7"},  // parts lose quotes and spaces
      {R"({"n": 12, "t":true, "z" :null})", false, "n", "12"},
      {R"({"n": 12, "t":true, "z" :null})", false, "t", "true"},
      {R"({"n": 12, "t":true, "z" :null})", false, "z", "null"},
      {R"({"s":"a\"b"})", false, "s", "a\"b"},
      {R"({"s":"a\/b\n\u0041\\"})", false, "s", R"(a\/b\n\u0041\\)"},
      {R"({"s":"a\\","t":1})", false, "t", "1"},  // escaped backslash before the closing quote
      {R"({"s":"x,y:{z}[w]","t":2})", false, "s", "x,y:{z}[w]"},
      {R"({"s":"x,y:{z}[w]","t":2})", false, "t", "2"},
      {R"({"o":{"a":1,"b":[1,2]},"c":3})", false, "o", R"({"a":1,"b":[1,2]})"},
      {R"({"o":{"a":1,"b":[1,2]},"c":3})", false, "o.b.[2]", "2"},
      {R"({"o":{"a":1,"b":[1,2]},"c":3})", false, "c", "3"},
      {R"({"a":{"b.c":5,"b":{"c":6}}})", false, "a.\"b.c\"", "5"},
      {R"({"a":{"b.c":5,"b":{"c":6}}})", false, "a.''b.c''", "5"},
      {R"({"a":{"b.c":5,"b":{"c":6}}})", false, "a.b.c", "6"},
      {"[1, 2, 3]", false, "[2]", "2"},
      {"[1, 2, 3]", true, "[2]", "3"},
      {"hello", false, "[1]", "hello"},        // a bare word is a one-element array
      {R"({"s":"  x  "})", false, "s", "x"},   // spaces next to the quotes are lost
      {R"({"s":"a [b"})", false, "s", "a[b"},  // and before a bracket inside a string
      {R"({"k":[]})", false, "k.[1]", ""},
      {R"({"k":[ ]})", false, "k", "[ ]"},  // no space is dropped after "[" or before "]"
      {R"({"k":[ ]})", false, "k.[1]", ""},
      {R"({"a":1)", false, "a", "1"},  // a truncated object keeps what it can delimit
      {R"({"a":"unterminated,"b":2})", false, "b", ""},
      {R"({"a":{"x":1}})", false, "a.x", "1"},
      // A double-byte character whose second byte is a backslash (0x81 0x5C)
      // right before a closing quote does not escape it.
      {"{\"t\":\"a\x81\x5C\",\"n\":1}", false, "t", "a\x81\x5C"},
      {"{\"t\":\"a\x81\x5C\",\"n\":1}", false, "n", "1"},
      {"{\"t\":\"\x81\x5C''\"}", false, "t", "\x81\x5C''"},
  };
  for (const Read& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " @ " + c.path);
    JsonObject json;
    json.Load(c.doc, c.zeroBased);
    EXPECT_EQ(json.GetText(c.path), c.want);
  }
}

TEST(JsonObjectRead, EmptyPathGivesTheCompactedDocument) {
  JsonObject json;
  EXPECT_EQ(json.GetText(""), "");
  EXPECT_EQ(json.GetText("data"), "");
  json.Load("{ \"a\" : [ 1 , { \"b\" : \"x y\" } ] }");
  EXPECT_EQ(json.GetText(""), R"({"a":[ 1 ,{"b":"x y"}]})");
}

TEST(JsonObjectRead, RootAndRecords) {
  JsonObject json;
  json.Load("[1,2,3]");
  JsonNodeTable table = json.GetNodeTable();
  EXPECT_EQ(table.GetType(1), 2);
  EXPECT_EQ(table.GetName(1), "JSON");
  EXPECT_EQ(table.GetValue(1), "[1,2,3]");
  EXPECT_EQ(table.GetName(3), "[2]");

  json.Load("word");
  table = json.GetNodeTable();
  EXPECT_EQ(table.GetType(1), 2);
  EXPECT_EQ(table.GetValue(1), "word");  // the text as given, not as wrapped

  json.Load(R"({"a":{"x":1},"b":2})");
  table = json.GetNodeTable();
  ASSERT_EQ(table.GetCount(), 4);
  EXPECT_EQ(table.GetName(2), "a");
  EXPECT_EQ(table.GetType(2), 1);
  EXPECT_EQ(table.GetLevel(3), 3);
  EXPECT_EQ(table.GetChildCount(1), 2);
  EXPECT_EQ(table.GetName(4), "b");
}

// A loaded table keeps element names as numbers and its texts in one shared
// block: editing it (or a copy) must keep every name, value and ordinal as a
// table built record by record would have them.
TEST(JsonObjectRead, LoadedTablesEditLikeBuiltOnes) {
  for (const bool zeroBased : {false, true}) {
    SCOPED_TRACE(zeroBased);
    const Text first = zeroBased ? "[0]" : "[1]";
    const Text second = zeroBased ? "[1]" : "[2]";
    const Text third = zeroBased ? "[2]" : "[3]";
    JsonObject json;
    json.Load(R"([10,{"k":"v"},30])", zeroBased);
    JsonNodeTable table = json.GetNodeTable();
    JsonNodeTable untouched = table;
    // Removing the first element renumbers the others; their names stay.
    table.RemoveNode(2, 1);
    ASSERT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.GetName(2), second);
    EXPECT_EQ(table.GetOrdinal(2), 1);
    EXPECT_EQ(table.GetName(3), "k");
    EXPECT_EQ(table.GetName(4), third);
    EXPECT_EQ(table.GetOrdinal(4), 2);
    EXPECT_EQ(table.GetValue(4), "30");
    // Inserting before the first element: the rest keep their names too.
    EXPECT_EQ(table.AddNode(1, "new", 0, "5", 1), 2);
    EXPECT_EQ(table.GetName(3), second);
    EXPECT_EQ(table.GetOrdinal(3), 2);
    EXPECT_EQ(table.FindChild(2, third, 1), 5);
    table.SetName(5, "renamed");
    table.SetValue(4, "changed");
    table.SetType(5, 77);
    EXPECT_EQ(table.GetName(5), "renamed");
    EXPECT_EQ(table.GetValue(4), "changed");
    EXPECT_EQ(table.GetType(5), 77);
    // The copy taken before, and the object's own table, are as loaded.
    std::vector<JsonNode> records;
    untouched.GetRecords(records);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].name, first);
    EXPECT_EQ(records[1].value, "10");
    EXPECT_EQ(records[2].value, R"({"k":"v"})");
    EXPECT_EQ(records[3].value, R"("v")");
    EXPECT_EQ(records[4].name, third);
    EXPECT_EQ(records[4].ordinal, 3);
    EXPECT_EQ(json.GetText(zeroBased ? "[1].k" : "[2].k"), "v");
  }
}

TEST(JsonObjectRead, LargeArraysKeepEveryName) {
  Text doc = "[";
  for (int i = 1; i <= 70000; ++i) doc += std::to_string(i * 3) + (i < 70000 ? "," : "]");
  JsonObject json;
  json.Load(doc);
  for (const int i : {1, 127, 128, 129, 255, 256, 32767, 32768, 32769, 65536, 70000}) {
    EXPECT_EQ(json.GetText("[" + std::to_string(i) + "]"), std::to_string(i * 3)) << i;
  }
  const JsonNodeTable table = json.GetNodeTable();
  EXPECT_EQ(table.GetChildCount(1), 70000);
  EXPECT_EQ(table.GetName(70001), "[70000]");
  EXPECT_EQ(table.GetOrdinal(70001), 70000);
}

TEST(JsonObjectRead, StartNodeSkipsTheUpperParts) {
  JsonObject json;
  json.Load(kDoc);
  // Record 3 is data.[1] (level 3): parts 1 and 2 are skipped.
  EXPECT_EQ(json.GetText("data.[1].title", 3), "abc");
  EXPECT_EQ(json.GetText("data.[1]", 3), "");  // the walk ends on the start node itself
  EXPECT_EQ(json.GetText("data.[1].id", 99), "");
}

TEST(JsonObjectWrite, SetByPathCreatesMissingParts) {
  JsonObject json;
  json.Load(kDoc);
  json.SetByPath("x.y.z", "v", 0);
  EXPECT_EQ(json.GetText("x.y.z"), "v");
  EXPECT_EQ(json.GetText("data.[1].id"), "7");
  std::int32_t node = -7;
  EXPECT_EQ(json.CountMembers("x.y", node), 1);
  EXPECT_EQ(json.GetNodePath(node), "x.y");
  json.SetByPath("data.[1].id", "8", 0);
  EXPECT_EQ(json.GetText("data.[1].id"), "8");
  json.SetByPath("", "[]", 2);
  EXPECT_EQ(json.GetNodeTable().GetType(1), 2);
  // The raw document in the root is not touched by the other writes.
  EXPECT_EQ(json.GetNodeTable().GetValue(1), "[]");
}

TEST(JsonObjectWrite, CountMembersAndNodePaths) {
  JsonObject json;
  json.Load(R"({"a":{"b.c":5,"d":[1,2]},"e":1})");
  std::int32_t node = -7;
  EXPECT_EQ(json.CountMembers("", node), 2);
  EXPECT_EQ(node, -7);
  EXPECT_EQ(json.CountMembers("a.d", node), 2);
  EXPECT_EQ(json.GetNodePath(node), "a.d");
  EXPECT_EQ(json.GetNodePath(node + 2), "a.d.[2]");
  EXPECT_EQ(json.CountMembers("a.zz", node), 0);
  EXPECT_EQ(json.GetNodePath(3), "a.\"b.c\"");
  EXPECT_EQ(json.GetText(json.GetNodePath(3)), "5");  // the path reads back
  EXPECT_EQ(json.GetNodePath(1), "");
  EXPECT_EQ(json.GetNodePath(100), "");
  JsonObject empty;
  EXPECT_EQ(empty.CountMembers("", node), 0);
}

TEST(JsonObjectMisc, CapitalizeAndDecode) {
  JsonObject json;
  EXPECT_EQ(json.Capitalize("hELLO wORLD"), "Hello world");
  EXPECT_EQ(json.Capitalize(""), "");
  // The trail byte of a double-byte character (here "A") is not a letter.
  EXPECT_EQ(json.Capitalize("\x81\x41"
                            "B"),
            "\x81\x41"
            "b");
  EXPECT_EQ(json.Capitalize("aB\x81\x41"), "Ab\x81\x41");
  EXPECT_EQ(json.DecodeValue(R"( "a\''b" )"), "a\"b");
}

TEST(JsonObjectMisc, CopiesAreValues) {
  JsonObject json;
  json.Load(kDoc);
  JsonObject copy = json;
  std::unique_ptr<JsonObject> clone = json.Clone();
  json.Load("[9]");
  EXPECT_EQ(copy.GetText("data.[1].id"), "7");
  EXPECT_EQ(clone->GetText("data.[1].title"), "abc");
  EXPECT_EQ(json.GetText("[1]"), "9");
  copy = json;
  EXPECT_EQ(copy.GetText("[1]"), "9");
}

TEST(JsonObjectMisc, LoadingAndReadingLetTheWindowRun) {
  int pumps = 0;
  SetPumpHook([&pumps] { ++pumps; });
  JsonObject json;
  json.Load(kDoc);
  const int afterLoad = pumps;
  EXPECT_GT(afterLoad, 4);  // at least once per member and element
  EXPECT_EQ(json.GetText("data.[1].title"), "abc");
  EXPECT_GT(pumps, afterLoad);  // the walk steps too
  SetPumpHook(nullptr);
}

}  // namespace
}  // namespace qihe
