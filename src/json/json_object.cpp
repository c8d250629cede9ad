/*
 * Flattens a JSON text into a table of records and answers path queries from that table. Load has
 * the scanner split the outermost container into spans, then Fill recurses depth first, reloading
 * the scanner for each nested container it is allowed to split. Spans are offsets into bytes held
 * by the table, so they outlive those reloads. Lookups cut a path into parts and descend from
 * record 1 one level per part, so they find children only after a load or SetByPath has added
 * them.
 */
#include "json/json_object.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pump.h"

namespace qihe {

JsonObject::~JsonObject() = default;

std::unique_ptr<JsonObject> JsonObject::Clone() const {
  // Copies as a plain JsonObject, so a derived class must override this or its own part is cut
  // off.
  return std::make_unique<JsonObject>(*this);
}

JsonNodeTable JsonObject::GetNodeTable() const { return nodes_; }

void JsonObject::Load(const Text& text, bool zeroBased) {
  zeroBased_ = zeroBased;
  nodes_.Clear();
  splitBudget_ = 16 * static_cast<std::int64_t>(text.size()) + (4 << 20);
  JsonSpans spans;
  std::int32_t kind = 0;
  parser_.SplitTopSpans(text, spans, kind);
  // Every record but the first of each container follows a comma outside
  // strings, so this bounds the records to come and spares the table's growth.
  const std::string_view masked = parser_.MaskedText().View();
  // Starts at 2 to cover the root and leave one spare: {"a":1,"b":[2,3]} has two commas and two
  // openers, giving 6 for its 5 records.
  std::int64_t bound = 2;
  for (const char c : masked) bound += c == ',' || c == '{' || c == '[';
  nodes_.Reserve(static_cast<std::int32_t>(std::min<std::int64_t>(bound, INT32_MAX)));
  // The arena starts with the document, which the root keeps unchanged. The
  // values are stretches of the scanner's cleaned text, which is mostly the
  // document itself; otherwise the cleaned text follows it.
  const std::string_view plain = parser_.PlainText().View();
  // They differ when cleaning altered something, and also when the text holds no brace or bracket,
  // because the scanner then wraps it in "[" and "]".
  const bool same = plain == std::string_view(text);
  nodes_.ReserveText(text.size() + (same ? 0 : plain.size()) + 16);
  const JsonTextRef whole = nodes_.AddText(text);
  const std::int32_t root =
      nodes_.AppendNode(0, nodes_.AddText("JSON"), kind == 2 ? 2 : 1, whole);
  const JsonTextRef base = same ? whole : nodes_.AddText(plain);
  // Span offsets count from the start of the cleaned text, so the base passed here must be that
  // text and not the raw document when the two differ.
  Fill(spans, kind == 2 ? 2 : 1, root, base);
  parser_.ReleaseBuffers();
}

bool JsonObject::MaySplit(std::int32_t parent, std::size_t size) {
  if (nodes_.GetLevel(parent) + 1 >= kJsonMaxDepth) return false;
  // A refusal costs nothing, so a smaller container met later may still be split.
  if (static_cast<std::int64_t>(size) > splitBudget_) return false;
  splitBudget_ -= static_cast<std::int64_t>(size);
  return true;
}

JsonTextRef JsonObject::Place(const JsonSpans& spans, const JsonSpan& span,
                              const JsonTextRef& base) {
  // A negative length marks a text the span list holds itself because cleaning its edges changed
  // it. SpanText then never touches the scanner's buffers, which may already hold another
  // container.
  if (span.length < 0) return nodes_.AddText(parser_.SpanText(spans, span));
  if (span.length == 0) return {};
  if (base.size == JsonTextRef::kOwned) {
    // The container's cleaned text did not fit in the arena.
    return nodes_.AddText(nodes_.View(base).substr(static_cast<std::size_t>(span.offset),
                                                   static_cast<std::size_t>(span.length)));
  }
  return JsonTextRef{base.at + static_cast<std::uint32_t>(span.offset),
                     static_cast<std::uint32_t>(span.length)};
}

void JsonObject::Fill(const JsonSpans& spans, std::int32_t kind, std::int32_t parent,
                      const JsonTextRef& base) {
  const bool members = kind == 1;
  const std::int64_t first = zeroBased_ ? 0 : 1;
  std::int64_t index = first;
  // Objects supply two spans per pass, key then value, and arrays one, so the name has to be read
  // before the value.
  for (JsonSpans::Reader r(spans); !r.Done(); ++index) {
    const JsonTextRef name = members ? Place(spans, r.Next(), base)
                                     : JsonNodeTable::IndexName(static_cast<std::uint32_t>(index));
    const JsonTextRef value = Place(spans, r.Next(), base);
    const std::string_view text = nodes_.View(value);
    const std::int32_t valueKind = JsonParser::KindOf(text);
    if (valueKind != 0 && MaySplit(parent, text.size())) {
      JsonSpans sub;
      // Overwrites the scanner's buffers while the parent's spans are still being read. That works
      // because those spans are resolved against `base` in the table.
      parser_.LoadView(text);
      if (valueKind == 1) {
        parser_.SplitObjectSpans(sub);
      } else {
        parser_.SplitArraySpans(sub);
      }
      // Added before the recursion so that a container precedes its children in the table.
      const std::int32_t node = nodes_.AppendNode(parent, name, valueKind, value);
      // Cleaning a stretch of cleaned text mostly changes nothing; then the
      // children are stretches of the same bytes.
      const std::string_view plain = parser_.PlainText().View();
      const JsonTextRef childBase = plain == nodes_.View(value) ? value : nodes_.AddText(plain);
      Fill(sub, valueKind, node, childBase);
    } else {
      nodes_.AppendNode(parent, name, valueKind, value);
    }
    PumpMessages();
  }
}

// Does the work of Fill from texts the caller owns, and empties them: keys and values are moved
// into the table. Nested containers draw on the budget set by Load.
void JsonObject::FillObject(std::vector<JsonMember>& members, std::int32_t parent) {
  for (JsonMember& member : members) {
    const std::int32_t kind = parser_.ValueKind(member.value);
    if (kind == 1 && MaySplit(parent, member.value.size())) {
      std::vector<JsonMember> sub;
      // The split has to come before the move below, which gives the value away.
      parser_.SplitObject(sub, &member.value);
      const std::int32_t node =
          nodes_.AddNode(parent, std::move(member.key), 1, std::move(member.value));
      FillObject(sub, node);
    } else if (kind == 2 && MaySplit(parent, member.value.size())) {
      std::vector<Text> sub;
      parser_.SplitArray(sub, &member.value);
      const std::int32_t node =
          nodes_.AddNode(parent, std::move(member.key), 2, std::move(member.value));
      FillArray(sub, node);
    } else {
      nodes_.AddNode(parent, std::move(member.key), kind, std::move(member.value));
    }
    PumpMessages();
  }
}

void JsonObject::FillArray(std::vector<Text>& elements, std::int32_t parent) {
  const std::int64_t base = zeroBased_ ? 1 : 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    Text& element = elements[i];
    // Gives the same numbering as Fill: the first element is "[0]" when zeroBased and "[1]"
    // otherwise.
    Text name = "[" + std::to_string(static_cast<std::int64_t>(i) + 1 - base) + "]";
    const std::int32_t kind = parser_.ValueKind(element);
    if (kind == 1 && MaySplit(parent, element.size())) {
      std::vector<JsonMember> sub;
      parser_.SplitObject(sub, &element);
      const std::int32_t node = nodes_.AddNode(parent, std::move(name), 1, std::move(element));
      FillObject(sub, node);
    } else if (kind == 2 && MaySplit(parent, element.size())) {
      std::vector<Text> sub;
      parser_.SplitArray(sub, &element);
      const std::int32_t node = nodes_.AddNode(parent, std::move(name), 2, std::move(element));
      FillArray(sub, node);
    } else {
      nodes_.AddNode(parent, std::move(name), kind, std::move(element));
    }
    PumpMessages();
  }
}

std::vector<Text> JsonObject::PathParts(const Text& path, bool normalize) {
  std::vector<Text> parts;
  // CountMembers passes false for `normalize`, so its paths need the dot before a bracket written
  // out even when zeroBased.
  const Text p = normalize && zeroBased_ ? parser_.NormalizePath(path, 1) : path;
  // SplitPath would turn an empty path into one empty part, whereas callers recognise the root by
  // an empty list.
  if (p.empty()) return parts;
  parser_.SplitPath(p);
  parser_.GetPathParts(parts);
  return parts;
}

std::int32_t JsonObject::Walk(const std::vector<Text>& parts, std::int32_t start) {
  std::int32_t current = 1;
  std::int32_t level = 0;
  if (start > 0) {
    current = start;
    level = nodes_.GetLevel(start);
  }
  for (std::size_t i = 1; i <= parts.size(); ++i) {
    // Part i is looked up at level i + 1, so a start record at level 3 already stands for part 2:
    // with "a.b.c" only "c" is searched for. The skipped names are not compared with the start
    // record's ancestors.
    if (level != 0 && static_cast<std::int64_t>(i) < level) continue;
    current = nodes_.FindChild(static_cast<std::int32_t>(i) + 1, parts[i - 1], current);
    if (current == -1) return -1;
  }
  return current;
}

Text JsonObject::GetText(const Text& path, std::int32_t startNode) {
  const std::vector<Text> parts = PathParts(path, true);
  // The root ignores the start node and is only compacted; its quotes are neither stripped nor
  // decoded.
  if (parts.empty()) return parser_.CompactSpaces(nodes_.GetValue(1));
  const std::int32_t node = Walk(parts, startNode);
  if (node == -1) return {};
  // Reaching the start record itself means every part was skipped, so the path names nothing below
  // it.
  if (startNode > 0 && node == startNode) return {};
  return DecodeValue(nodes_.GetValue(node));
}

void JsonObject::SetByPath(const Text& path, const Text& value, std::int32_t type) {
  const std::vector<Text> parts = PathParts(path, true);
  std::int32_t current = 1;
  for (std::size_t i = 1; i <= parts.size(); ++i) {
    const std::int32_t found =
        nodes_.FindChild(static_cast<std::int32_t>(i) + 1, parts[i - 1], current);
    if (found == -1) {
      // From the first missing part on, each new record becomes the parent of the next. If only
      // "a" exists, "a.b.c" adds "b" under "a" and "c" under "b", and `current` ends on "c" to
      // receive the type and value.
      for (std::size_t j = i; j <= parts.size(); ++j) {
        current = nodes_.AddNode(current, parts[j - 1], 0, Text());
      }
      break;
    }
    current = found;
  }
  nodes_.SetType(current, type);
  nodes_.SetValue(current, value);
}

std::int32_t JsonObject::CountMembers(const Text& path, std::int32_t& node) {
  const std::vector<Text> parts = PathParts(path, false);
  if (parts.empty()) return std::max(nodes_.GetChildCount(1), 0);
  const std::int32_t found = Walk(parts, 0);
  if (found == -1) return 0;
  node = found;
  return std::max(nodes_.GetChildCount(found), 0);
}

Text JsonObject::DecodeValue(const Text& text) {
  // Stripping comes first because the scanner stores an escaped quote as \'', which the strip does
  // not take for a quote. "say \''hi\''" becomes say \''hi\'' and then say "hi"; decoding first
  // would expose the inner quotes to the strip.
  Text stripped = parser_.StripQuotes(text);
  return parser_.DecodeQuotes(stripped);
}

Text JsonObject::Capitalize(const Text& text) const {
  Text out = text;
  bool first = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The second byte can fall in the ASCII letter range, as in 0x81 0x41, and changing its case
    // would produce another character. A lead byte at the very end has no partner and is handled
    // as a single byte.
    if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
      ++i;  // a double-byte character: neither byte is a letter
      first = false;
      continue;
    }
    if (first) {
      if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
    // Cleared after any character, letter or not, so "1ABC" becomes "1abc".
    first = false;
  }
  return out;
}

Text JsonObject::GetNodePath(std::int32_t node) const {
  Text path;
  bool firstName = true;
  std::int32_t current = node;
  // Stops at the root, whose parent is 0, so "JSON" never appears in a path.
  while (nodes_.GetParent(current) > 0) {
    Text name = nodes_.GetName(current);
    // Quotes keep SplitPath from cutting at the dot: a member a.b under x gives x."a.b".
    if (name.find('.') != Text::npos) name = "\"" + name + "\"";
    // A flag rather than a test for an empty `path`, since a name may be empty: an empty key under
    // "a" gives "a.", not "a".
    path = firstName ? name : name + "." + path;
    firstName = false;
    current = nodes_.GetParent(current);
  }
  return path;
}

}  // namespace qihe
