// libFuzzer target for the JSON reader: Load a fuzzed document, then read and
// write it by fuzzed paths. Besides crashes and sanitizer findings it checks
// three rules: a value set by path reads back by the same path, the scanner's
// balance test agrees with a direct count, and a loaded table (texts shared
// with the document, element names kept as numbers) edits exactly like the
// same records added one by one.
//
// Input layout (FuzzedDataProvider): flags, two paths, a value, a start node,
// then the document as the rest of the bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/json_object.h"
#include "json/json_parser.h"

namespace {

bool DirectBalance(std::string_view masked, std::int32_t start, std::int32_t end) {
  std::int64_t counts[5] = {0, 0, 0, 0, 0};
  for (std::int64_t i = std::max<std::int64_t>(start + 1, 1);
       i < end && i <= static_cast<std::int64_t>(masked.size()); ++i) {
    switch (masked[static_cast<std::size_t>(i - 1)]) {
      case '{':
        ++counts[0];
        break;
      case '}':
        ++counts[1];
        break;
      case '[':
        ++counts[2];
        break;
      case ']':
        ++counts[3];
        break;
      case '"':
        ++counts[4];
        break;
      default:
        break;
    }
  }
  return counts[0] == counts[1] && counts[2] == counts[3] && counts[4] % 2 == 0;
}

bool SameRecords(const qihe::JsonNodeTable& a, const qihe::JsonNodeTable& b) {
  std::vector<qihe::JsonNode> ra;
  std::vector<qihe::JsonNode> rb;
  a.GetRecords(ra);
  b.GetRecords(rb);
  if (ra.size() != rb.size()) return false;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    const qihe::JsonNode& x = ra[i];
    const qihe::JsonNode& y = rb[i];
    if (x.name != y.name || x.type != y.type || x.value != y.value || x.level != y.level ||
        x.childCount != y.childCount || x.ordinal != y.ordinal) {
      return false;
    }
  }
  return true;
}

// Rebuilds the loaded table record by record, then makes the same few edits
// (chosen by `seed`) to both and compares them after each.
void CheckEdits(const qihe::JsonObject& json, std::uint64_t seed) {
  qihe::JsonNodeTable loaded = json.GetNodeTable();
  const std::int32_t count = loaded.GetCount();
  if (count > 3000) return;
  qihe::JsonNodeTable built;
  for (std::int32_t i = 1; i <= count; ++i) {
    built.AddNode(loaded.GetParent(i), loaded.GetName(i), loaded.GetType(i), loaded.GetValue(i));
  }
  if (!SameRecords(loaded, built)) std::abort();
  for (int step = 0; step < 6 && loaded.GetCount() > 0; ++step) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto n = static_cast<std::uint64_t>(loaded.GetCount());
    const auto record = static_cast<std::int32_t>(1 + (seed >> 33) % n);
    const auto position = static_cast<std::int32_t>((seed >> 20) % 4);
    switch ((seed >> 40) % 5) {
      case 0:
        loaded.RemoveNode(record, static_cast<std::int32_t>(seed & 1));
        built.RemoveNode(record, static_cast<std::int32_t>(seed & 1));
        break;
      case 1:
        loaded.AddNode(record, "n", 0, "v", position);
        built.AddNode(record, "n", 0, "v", position);
        break;
      case 2:
        loaded.SetName(record, "renamed");
        built.SetName(record, "renamed");
        break;
      case 3:
        loaded.SetValue(record, "changed");
        built.SetValue(record, "changed");
        break;
      default:
        loaded.SetType(record, static_cast<std::int32_t>(seed >> 48) - 30000);
        built.SetType(record, static_cast<std::int32_t>(seed >> 48) - 30000);
        break;
    }
    if (!SameRecords(loaded, built)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool zeroBased = in.ConsumeBool();
  const qihe::Text readPath = in.ConsumeRandomLengthString(64);
  const qihe::Text writePath = in.ConsumeRandomLengthString(64);
  const qihe::Text value = in.ConsumeRandomLengthString(32);
  const std::int32_t startNode = in.ConsumeIntegralInRange<std::int32_t>(-1, 40);
  const std::int32_t type = in.ConsumeIntegralInRange<std::int32_t>(0, 2);
  const qihe::Text doc = in.ConsumeRemainingBytesAsString();

  qihe::JsonObject json;
  json.Load(doc, zeroBased);
  json.GetText(readPath);
  json.GetText(readPath, startNode);
  json.GetText("");
  std::int32_t node = 0;
  json.CountMembers(readPath, node);
  json.GetNodePath(node);
  json.GetNodePath(startNode);

  CheckEdits(json, size);

  qihe::JsonObject copy = json;
  copy.SetByPath(writePath, value, type);
  qihe::JsonParser parser;
  if (!writePath.empty()) {
    // A path that splits into parts names one record, which the write
    // creates or reuses and the read finds again.
    parser.SplitPath(zeroBased ? parser.NormalizePath(writePath, 1) : writePath);
    std::vector<qihe::Text> parts;
    if (parser.GetPathParts(parts) > 0 && copy.GetText(writePath) != copy.DecodeValue(value)) {
      std::abort();
    }
  }

  parser.FindByPath(doc, readPath, zeroBased);

  // The balance test against a direct count, from one start with growing ends
  // (as the scanner asks) and at a few scattered pairs.
  parser.LoadText(doc);
  const std::string_view masked = parser.MaskedText().View();
  const auto length = static_cast<std::int32_t>(masked.size());
  const std::int32_t start = length > 0 ? static_cast<std::int32_t>(size % (length + 1)) : 0;
  for (std::int32_t end = start; end <= length + 1; end += 1 + end % 7) {
    if (parser.IsBalanced(start, end) != DirectBalance(masked, start, end)) std::abort();
  }
  for (std::int32_t k = 0; k < 8 && length > 0; ++k) {
    const std::int32_t s = static_cast<std::int32_t>((size * 31 + k * 17) % (length + 2)) - 1;
    const std::int32_t e = static_cast<std::int32_t>((size * 7 + k * 101) % (length + 2));
    if (s < 0) continue;
    if (parser.IsBalanced(s, e) != DirectBalance(masked, s, e)) std::abort();
  }
  return 0;
}
