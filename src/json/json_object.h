#pragma once
// JsonObject: the program's JSON reader. Load flattens a whole JSON text into
// a JsonNodeTable (one record per object member or array element, in document
// order, each keeping the raw text of its value); GetText reads single values
// by a dotted path.
//
// Paths: parts separated by "."; array elements are named by their index in
// brackets, counted from 1 (from 0 after Load with zeroBased), as in
// "data.[1].id". A dot between double quotes does not separate parts, "''"
// stands for a double quote, and each part loses surrounding quotes and
// spaces. With zeroBased, "data[0].id" is read as "data.[0].id". Names are
// compared exactly. The empty path names the root.
//
// Values come back without their quotes; only the escaped double quote is
// decoded, every other escape is returned as written. An object or array
// comes back as its raw text.
//
// Copying an object copies its document and its scanner (value semantics).

#include <cstdint>
#include <memory>
#include <vector>

#include "json/json_node_table.h"
#include "json/json_parser.h"
#include "platform/types.h"

namespace qihe {

class JsonObject {
 public:
  JsonObject() = default;
  JsonObject(const JsonObject&) = default;
  JsonObject& operator=(const JsonObject&) = default;
  JsonObject(JsonObject&&) noexcept = default;
  JsonObject& operator=(JsonObject&&) noexcept = default;

  // Dispatch table, in order: finaliser, copier, then the operations.
  virtual ~JsonObject();
  virtual std::unique_ptr<JsonObject> Clone() const;

  virtual JsonNodeTable GetNodeTable() const;
  // Replaces the document with `text` (record 1, "JSON", holds it unchanged).
  virtual void Load(const Text& text, bool zeroBased = false);
  // The value at `path`, or "" when there is none. A start node > 0 starts the
  // walk at that record, skipping the path parts above its level.
  virtual Text GetText(const Text& path, std::int32_t startNode = 0);
  // Sets the value and type of the record at `path`, creating missing parts.
  virtual void SetByPath(const Text& path, const Text& value, std::int32_t type);
  // Child count of the record at `path` (0 when there is none); `node`
  // receives the record unless the path is empty or not found.
  virtual std::int32_t CountMembers(const Text& path, std::int32_t& node);
  virtual void FillArray(std::vector<Text>& elements, std::int32_t parent);
  virtual void FillObject(std::vector<JsonMember>& members, std::int32_t parent);
  virtual Text DecodeValue(const Text& text);
  // First character upper-cased, the rest lower-cased (ASCII letters only;
  // double-byte characters are left alone).
  virtual Text Capitalize(const Text& text) const;
  // The path of a record, as GetText takes it ("" for the root).
  virtual Text GetNodePath(std::int32_t node) const;

 private:
  // Whether a container of `size` bytes under `parent` may be split into
  // records: not beyond kJsonMaxDepth levels, and not once the containers
  // split so far add up to 16 times the document plus 4 MB. Each split copies
  // the container, so a deeply nested text would otherwise take time and
  // memory quadratic in its size; ordinary documents stay far below the
  // limit. A container that is not split keeps its record, type and raw
  // text, without children.
  bool MaySplit(std::int32_t parent, std::size_t size);
  // Adds the records of the members (kind 1) or elements (kind 2) that the
  // scanner found in a container whose cleaned text is `base`, under `parent`,
  // and those of their own members and elements after each.
  void Fill(const JsonSpans& spans, std::int32_t kind, std::int32_t parent,
            const JsonTextRef& base);
  // Where the text of a span of the container at `base` is kept.
  JsonTextRef Place(const JsonSpans& spans, const JsonSpan& span, const JsonTextRef& base);
  // Walks `parts` from record 1 (or from `start`); the record reached, or -1.
  std::int32_t Walk(const std::vector<Text>& parts, std::int32_t start);
  std::vector<Text> PathParts(const Text& path, bool normalize);

  bool zeroBased_ = false;
  JsonNodeTable nodes_;
  JsonParser parser_;
  std::int64_t splitBudget_ = 0;
};

}  // namespace qihe
