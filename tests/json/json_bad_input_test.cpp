// Bad and unusual input: whatever bytes come in, Load and the reads finish
// and keep to the rules (no crash, no hang, bounded work).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/json_object.h"

namespace qihe {
namespace {

void ReadAround(JsonObject& json) {
  json.GetText("");
  json.GetText("[1]");
  json.GetText("a.b.[1]");
  json.GetText("a", 2);
  std::int32_t node = 0;
  json.CountMembers("[1]", node);
  json.GetNodePath(json.GetNodeTable().GetCount());
}

TEST(JsonBadInput, EveryPrefixOfADocumentLoads) {
  const Text doc = R"({"data":[{"id":"7","title":"a\"b\\","list":[1,{"x":[]},"s,]"]}],"n":-1.5e3})";
  for (std::size_t n = 0; n <= doc.size(); ++n) {
    SCOPED_TRACE(n);
    JsonObject json;
    json.Load(doc.substr(0, n));
    ReadAround(json);
  }
  JsonObject json;
  json.Load(doc.substr(0, doc.find("\"list\"")));  // cut before a key: what came before is kept
  EXPECT_EQ(json.GetText("data.[1].id"), "");      // the unclosed array holds nothing delimited
}

TEST(JsonBadInput, BinaryZeroBytesAndInvalidGbk) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    Text text(static_cast<std::size_t>(rng() % 3000), '\0');
    for (char& c : text) c = static_cast<char>(rng());
    JsonObject json;
    json.Load(text);
    ReadAround(json);
  }
  // Zero bytes and invalid double-byte sequences pass through values untouched.
  const Text doc = Text(R"({"a":"x)") + '\0' + "\x81\xff\xfe" + R"(y","b":2})";
  JsonObject json;
  json.Load(doc);
  EXPECT_EQ(json.GetText("a"), Text("x") + '\0' + "\x81\xff\xfe" + "y");
  EXPECT_EQ(json.GetText("b"), "2");
}

TEST(JsonBadInput, DeepNestingIsCutOffNotRecursedThrough) {
  const int depth = 20000;
  const Text arrays = Text(depth, '[') + "1" + Text(depth, ']');
  Text objects;
  for (int i = 0; i < depth; ++i) objects += R"({"a":)";
  objects += "1" + Text(depth, '}');
  for (const Text& text : {arrays, objects}) {
    JsonObject json;
    json.Load(text);
    const JsonNodeTable table = json.GetNodeTable();
    EXPECT_GT(table.GetCount(), 5);
    EXPECT_LE(table.GetCount(), kJsonMaxDepth);
    // The deepest record kept holds its container's raw text.
    const std::int32_t last = table.GetCount();
    EXPECT_EQ(table.GetType(last), text[0] == '[' ? 2 : 1);
    EXPECT_EQ(table.GetChildCount(last), 0);
    ReadAround(json);
  }
  // Moderate nesting is read in full.
  JsonObject json;
  json.Load(Text(300, '[') + "\"deep\"" + Text(300, ']'));
  Text path = "[1]";
  for (int i = 1; i < 300; ++i) path += ".[1]";
  EXPECT_EQ(json.GetText(path), "deep");
  JsonParser parser;
  EXPECT_EQ(parser.FindByPath(Text(300, '[') + "\"deep\"" + Text(300, ']'), path), "deep");
}

TEST(JsonBadInput, UnbalancedAndLongRuns) {
  const Text cases[] = {
      Text(100000, '{'),
      Text(100000, '}'),
      Text(100000, '"'),
      Text(100000, ','),
      "[" + Text(100000, ' ') + "x]",
      "{\"a\":" + Text(100000, ':') + "}",
      Text(50000, '[') + Text(50000, '}'),
      "\\" + Text(99999, '\\'),
  };
  for (const Text& text : cases) {
    JsonObject json;
    json.Load(text);
    ReadAround(json);
  }
  JsonObject json;
  json.Load("[" + Text(100000, ',') + "]");
  EXPECT_EQ(json.GetNodeTable().GetCount(), 100002);  // one empty element per comma, and one more
  EXPECT_EQ(json.GetText("[100001]"), "");
}

}  // namespace
}  // namespace qihe
