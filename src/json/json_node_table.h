#pragma once
// JsonNodeTable holds a JSON document as a flat array of records in document
// order (pre-order): each record is followed directly by the records of its
// descendants. Parent and child links are not stored; they follow from each
// record's level and from the counts of direct children.
//
// Records are addressed by their 1-based index; 0 and -1 mean "none".
// "start" arguments of the level scans are 0-based positions in the array at
// which the scan begins; for a parent record i that is i itself (the scan
// starts at the record right after the parent).
//
// The level scans share one walk that jumps over deeper records by their
// child counts and lets the window process pending messages after each record.
//
// Storage: records are kept by field, in packed columns (see PackedInts), and
// have no heap blocks of their own. A value is a reference into a text arena
// that copies of the table share (the reader puts the document there once,
// and every value it loads is a stretch of it) or to a text of the table's own
// (every text set through the operations below). An array element's name
// "[n]" is kept as the number, or as nothing at all while it follows from the
// element's ordinal. An element of a large flat array costs about 13 bytes,
// a member about 20 (its key is a reference too).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/packed_ints.h"
#include "platform/types.h"

namespace qihe {

struct JsonNode {
  Text name;               // key, element name such as "[1]", or "JSON" for the root
  std::int32_t type = 0;   // 0 scalar, 1 object, 2 array
  Text value;              // raw value text (a container's whole text)
  std::int32_t level = 0;  // 1 for records without a parent
  std::int32_t childCount = 0;
  std::int32_t ordinal = 0;  // 1-based position among its siblings
};

// Where a record's name or value is kept (see the storage note above).
struct JsonTextRef {
  std::uint32_t at = 0;
  std::uint32_t size = 0;  // below kOwned: a stretch of the arena
  static constexpr std::uint32_t kOwned = 0xFFFFFFFF;      // the table's own text `at`
  static constexpr std::uint32_t kIndexName = 0xFFFFFFFE;  // the name "[at]"
  static constexpr std::uint32_t kMaxSize = 0x7FFFFFFF;
};

// Text kept in blocks that only grow at their end, so added bytes never move
// (and a large text is never copied to make room). Offsets count over all
// blocks; a text added at once lies in one block.
class JsonTextArena {
 public:
  std::uint64_t size() const { return size_; }
  std::uint64_t Add(std::string_view text);
  // The next new block holds at least `bytes`.
  void Reserve(std::size_t bytes);
  std::string_view View(std::uint64_t at, std::size_t size) const;

 private:
  std::vector<std::string> blocks_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
  std::size_t nextBlock_ = 0;
};

class JsonNodeTable {
 public:
  JsonNodeTable() = default;
  JsonNodeTable(const JsonNodeTable&) = default;
  JsonNodeTable& operator=(const JsonNodeTable&) = default;
  JsonNodeTable(JsonNodeTable&&) noexcept = default;
  JsonNodeTable& operator=(JsonNodeTable&&) noexcept = default;
  virtual ~JsonNodeTable();
  virtual std::unique_ptr<JsonNodeTable> Clone() const;

  // A non-zero shift adds the shift to every record's level; otherwise every
  // record's level becomes `level`.
  virtual void SetLevels(std::vector<JsonNode>& batch, std::int32_t level, std::int32_t shift = 0);
  // Adds one record (or the given batch of ready records) under `parent`
  // (< 1 or beyond the table: at the top level), before its position-th child
  // when 1 <= position <= its child count, else as its last child. With a batch
  // and `relevel` the batch's levels are set to the new level first.
  // Returns the insertion index (for a top-level append: the last record's index).
  virtual std::int32_t AddNode(std::int32_t parent = 0, Text name = {}, std::int32_t type = 0,
                               Text value = {}, std::int32_t position = 0,
                               std::vector<JsonNode>* batch = nullptr, bool relevel = false);
  // Index of the first record after the subtree of `record`, -1 when the
  // subtree reaches the end of the table (or the index is out of range).
  virtual std::int32_t SubtreeEnd(std::int32_t record);
  // Gives the children of `parent` (0 = top level) ordinals from position
  // `from` on and sets the parent's child count to the number of children.
  virtual void RenumberChildren(std::int32_t parent, std::int32_t from);
  // Every record at `level` inside the subtree that the scan starts in.
  virtual void ListAtLevel(std::int32_t level, std::vector<std::int32_t>& list,
                           std::int32_t start = 0);
  virtual std::int32_t NthAtLevel(std::int32_t level, std::int32_t n, std::int32_t start = 0);
  // First record at `level` named `name` (byte for byte) in the scanned subtree.
  virtual std::int32_t FindChild(std::int32_t level, const Text& name, std::int32_t start = 0);
  virtual std::int32_t GetLevel(std::int32_t record) const;
  virtual std::int32_t GetParent(std::int32_t record) const;
  virtual std::int32_t FindParentAt(std::int32_t record, std::int32_t level) const;
  virtual bool HasChildren(std::int32_t record) const;
  virtual std::int32_t GetChildCount(std::int32_t record) const;
  virtual Text GetName(std::int32_t record) const;
  virtual Text GetValue(std::int32_t record) const;
  virtual std::int32_t GetType(std::int32_t record) const;
  virtual bool SetName(std::int32_t record, const Text& name);
  virtual bool SetValue(std::int32_t record, const Text& value);
  virtual bool SetType(std::int32_t record, std::int32_t type);
  virtual std::int32_t GetCount() const;
  // Removes the record and its descendants. The parent's child count is
  // always corrected; with renumber = 1 the following siblings' ordinals are
  // renumbered too.
  virtual void RemoveNode(std::int32_t record, std::int32_t renumber);
  virtual void Clear();
  virtual void GetRecords(std::vector<JsonNode>& out) const;

  // Makes room for `count` records in all (a hint; nothing else changes).
  void Reserve(std::int32_t count);
  // The record's position among its siblings as last numbered, or -1.
  std::int32_t GetOrdinal(std::int32_t record) const;
  // The value without copying; valid until the table next changes.
  std::string_view ValueView(std::int32_t record) const;

  // For the reader, which builds a table by appending: texts go to the shared
  // arena (at most 4 GB in all; beyond that they become the table's own), and
  // records are appended as the last child of `parent` (< 1: top level).
  JsonTextRef AddText(std::string_view text);
  // Makes room for `bytes` more arena bytes (a hint).
  void ReserveText(std::size_t bytes);
  std::int32_t AppendNode(std::int32_t parent, JsonTextRef name, std::int32_t type,
                          JsonTextRef value);
  // The text of a stored name or value reference (an index name reads as "").
  std::string_view View(const JsonTextRef& ref) const;
  static JsonTextRef IndexName(std::uint32_t index) {
    return JsonTextRef{index, JsonTextRef::kIndexName};
  }

 private:
  enum class WalkStop { kContinue, kFound };
  // The shared level walk; `visit` is called with the 0-based position of each
  // record at `level` and returns kFound to end the walk there.
  template <typename Visit>
  std::int32_t Walk(std::int32_t level, std::int32_t start, Visit visit);
  bool InRange(std::int32_t record) const {
    return record >= 1 && static_cast<std::size_t>(record) <= level_.size();
  }
  // One record on its way into the columns.
  struct Slot {
    std::int32_t level = 0;
    std::int32_t childCount = 0;
    std::int32_t ordinal = 0;
    std::int32_t type = 0;
    std::int32_t name = 0;     // as in name_
    std::int64_t index = -1;   // an element name "[index]" still to be encoded
    std::uint32_t valueAt = 0;
    std::int32_t valueSize = 0;  // as in valueSize_
  };
  void InsertAt(std::int32_t index, Slot record, std::vector<JsonNode>* batch);
  void InsertSlots(std::size_t at, std::span<const Slot> slots);
  JsonTextRef Own(Text text);
  void Release(const JsonTextRef& ref);
  std::int32_t NameCode(const JsonTextRef& ref);
  std::int32_t IndexNameCode(std::int64_t index);
  void EncodeIndexName(Slot& rec);
  void SetValueRef(Slot& rec, const JsonTextRef& ref);
  Slot ToSlot(const JsonNode& node);
  bool NameIs(std::size_t k, std::string_view name) const;
  Text NameOf(std::size_t k) const;
  std::string_view ValueOf(std::size_t k) const;
  // Changes a record's ordinal; a name that followed from the old ordinal is
  // kept as its number first.
  void SetOrdinal(std::size_t k, std::int32_t ordinal);
  std::int32_t AddSlot(std::int32_t parent, Slot rec, std::int32_t position,
                       std::vector<JsonNode>* batch, bool relevel);

  // Called after every change that is not a single record appended at the end.
  void ForgetTail() { tailValid_ = false; }
  void NoteAppended(std::int32_t index);

  std::array<PackedInts*, 6> Columns() {
    return {&level_, &childCount_, &ordinal_, &type_, &name_, &valueSize_};
  }
  // The columns, one entry a record. name_: 0 no name; -1 "[ordinal]";
  // -2 "[ordinal - 1]"; n <= -3 "[-n - 3]"; n >= 1 the text names_[n - 1].
  // valueSize_: n >= 0 the arena's n bytes from valueAt_; -1 owned_[valueAt_].
  PackedInts level_;
  PackedInts childCount_;
  PackedInts ordinal_;
  PackedInts type_;
  PackedInts name_;
  PackedInts valueSize_;
  std::vector<std::uint32_t> valueAt_;
  std::vector<JsonTextRef> names_;
  std::shared_ptr<JsonTextArena> arena_;  // shared by copies; added to only when not shared
  std::vector<Text> owned_;
  std::vector<std::uint32_t> freeOwned_;  // released entries of owned_
  std::int32_t topCount_ = 0;
  // The last record and its ancestors, by level (tail_[0] at level 1): the
  // records whose subtrees reach the end of the table. While records are only
  // appended one by one (as loading does), this answers "append under parent"
  // without walking the parent's subtree, which would make loading quadratic
  // in the number of siblings.
  std::vector<std::int32_t> tail_;
  bool tailValid_ = true;
};

}  // namespace qihe
