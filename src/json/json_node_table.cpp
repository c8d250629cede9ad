/*
 * Keeps a JSON tree as rows in document order, spread over packed columns, and inserts, finds,
 * renumbers and removes rows. AddNode and AppendNode turn names and values into codes and
 * references, then meet in AddSlot, which picks the row's place; InsertAt and InsertSlots write
 * it. Walk and SubtreeEnd skip rows by child count, so a stored count must not exceed the number
 * of descendants that follow. A change that shifts rows has to keep child counts, ordinals, the
 * encoded element names and tail_ in step.
 */
#include "json/json_node_table.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "platform/pump.h"

namespace qihe {

JsonNodeTable::~JsonNodeTable() = default;

// The copy gets its own columns and owned texts but shares the arena through the shared_ptr, until
// AddText on a table that still shares it gives that table a separate arena.
std::unique_ptr<JsonNodeTable> JsonNodeTable::Clone() const {
  return std::make_unique<JsonNodeTable>(*this);
}


std::string_view JsonNodeTable::View(const JsonTextRef& ref) const {
  if (ref.size == JsonTextRef::kOwned) return owned_[ref.at];
  // Empty references are answered before arena_ is touched, because a table that has had no text
  // added holds a null arena.
  if (ref.size == JsonTextRef::kIndexName || ref.size == 0) return {};
  return arena_->View(ref.at, ref.size);
}

// Empty text takes no entry and gives the default reference of size 0. Otherwise a released entry
// is reused, the latest first, before owned_ grows, so repeated removing and adding does not
// lengthen the vector.
JsonTextRef JsonNodeTable::Own(Text text) {
  if (text.empty()) return {};
  std::uint32_t at = 0;
  if (!freeOwned_.empty()) {
    at = freeOwned_.back();
    freeOwned_.pop_back();
    owned_[at] = std::move(text);
  } else {
    at = static_cast<std::uint32_t>(owned_.size());
    owned_.push_back(std::move(text));
  }
  return JsonTextRef{at, JsonTextRef::kOwned};
}

void JsonNodeTable::Release(const JsonTextRef& ref) {
  if (ref.size != JsonTextRef::kOwned) return;
  // The entry is emptied but not erased: erasing would shift the later texts, whose indexes are
  // held in valueAt_ and names_.
  owned_[ref.at] = Text();
  freeOwned_.push_back(ref.at);
}

// Returns the offset of the added text counted over all blocks, without the unused ends of earlier
// blocks. If the last block has capacity 65536 and holds 65000 bytes, adding 1000 opens a new
// block that starts at 65000, and 65000 is returned.
std::uint64_t JsonTextArena::Add(std::string_view text) {
  const std::uint64_t at = size_;
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    std::string block;
    block.reserve(std::max({text.size(), nextBlock_, std::size_t{64} << 10}));
    // The reserve hint serves one block only; later blocks fall back to the 64 KB minimum or the
    // size of their text.
    nextBlock_ = 0;
    starts_.push_back(size_);
    blocks_.push_back(std::move(block));
  }
  blocks_.back().append(text);  // within its capacity: nothing moves
  size_ += text.size();
  return at;
}

void JsonTextArena::Reserve(std::size_t bytes) {
  // The hint is kept only when the last block lacks the room, and a larger earlier hint wins.
  // Nothing is allocated here; Add does that when it opens the next block.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
    nextBlock_ = std::max(nextBlock_, bytes);
  }
}

// Needs at least one block and a range that came from one Add. The last block is tried first;
// otherwise the search finds the last start not above the offset. With starts 0, 65000 and 140000,
// offset 65000 gives upper_bound index 2, so block 1 at its byte 0.
std::string_view JsonTextArena::View(std::uint64_t at, std::size_t size) const {
  std::size_t b = blocks_.size() - 1;
  if (b > 0 && at < starts_[b]) {
    b = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                                 starts_.begin()) - 1;
  }
  return std::string_view(blocks_[b]).substr(static_cast<std::size_t>(at - starts_[b]), size);
}

JsonTextRef JsonNodeTable::AddText(std::string_view text) {
  if (text.empty()) return {};
  const std::uint64_t used = arena_ ? arena_->size() : 0;
  // A reference keeps its offset in 32 bits and valueSize_ keeps the length in a signed 32-bit
  // number, so text beyond either bound becomes an owned text instead of being cut off by the
  // casts below.
  if (text.size() > JsonTextRef::kMaxSize || used + text.size() > 0xF0000000u) {
    return Own(Text(text));
  }
  if (!arena_) {
    arena_ = std::make_shared<JsonTextArena>();
  } else if (arena_.use_count() > 1) {
    arena_ = std::make_shared<JsonTextArena>(*arena_);  // copies keep theirs unchanged
  }
  const std::uint64_t at = arena_->Add(text);
  return JsonTextRef{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size())};
}

void JsonNodeTable::ReserveText(std::size_t bytes) {
  if (!arena_) arena_ = std::make_shared<JsonTextArena>();
  // A shared arena gets no hint, since the next AddText would replace it with a private copy
  // anyway.
  if (arena_.use_count() == 1) arena_->Reserve(bytes);
}

// The code is the 1-based position in names_, which leaves 0 free to mean no name and the negative
// numbers free for element names.
std::int32_t JsonNodeTable::NameCode(const JsonTextRef& ref) {
  if (ref.size == 0) return 0;
  names_.push_back(ref);
  return static_cast<std::int32_t>(names_.size());
}

// Index 5 becomes -8, and decoding gives 8 - 3 = 5. The offset of 3 keeps 0, -1 and -2 for their
// own meanings. An index above INT32_MAX - 3 has no such code and is stored as owned text.
std::int32_t JsonNodeTable::IndexNameCode(std::int64_t index) {
  if (index <= INT32_MAX - 3) return static_cast<std::int32_t>(-index - 3);
  return NameCode(Own("[" + std::to_string(index) + "]"));
}

// Needs the final ordinal, because the cheap codes are relative to it. At ordinal 1, index 1 gives
// -1 and index 0 gives -2; index 7 at ordinal 3 gives -10. In arrays whose numbering starts at 0
// or 1 the column thus repeats one value.
void JsonNodeTable::EncodeIndexName(Slot& rec) {
  if (rec.index < 0) return;
  if (rec.index == rec.ordinal) {
    rec.name = -1;
  } else if (rec.index == static_cast<std::int64_t>(rec.ordinal) - 1) {
    rec.name = -2;
  } else {
    rec.name = IndexNameCode(rec.index);
  }
  rec.index = -1;
}

// The sign of valueSize tells the two stores apart: -1 marks an owned text, 0 or more an arena
// stretch. An index-name reference has no meaning as a value and is stored as empty.
void JsonNodeTable::SetValueRef(Slot& rec, const JsonTextRef& ref) {
  if (ref.size == JsonTextRef::kOwned) {
    rec.valueAt = ref.at;
    rec.valueSize = -1;
  } else if (ref.size == JsonTextRef::kIndexName) {
    rec.valueAt = 0;
    rec.valueSize = 0;
  } else {
    rec.valueAt = ref.at;
    rec.valueSize = static_cast<std::int32_t>(ref.size);
  }
}

// Batch texts are copied into the table's own texts. A name such as "[1]" stays plain text here,
// since index keeps its default of -1 and nothing encodes it.
JsonNodeTable::Slot JsonNodeTable::ToSlot(const JsonNode& node) {
  Slot slot;
  slot.level = node.level;
  slot.childCount = node.childCount;
  slot.ordinal = node.ordinal;
  slot.type = node.type;
  slot.name = NameCode(Own(node.name));
  SetValueRef(slot, Own(node.value));
  return slot;
}

namespace {

// The result points into the caller's buffer and lives only as long as it does. A 64-bit number
// takes at most 20 characters with its sign, so both brackets fit in 24.
std::string_view NumberName(std::int64_t index, char (&buffer)[24]) {
  buffer[0] = '[';
  const auto result = std::to_chars(buffer + 1, buffer + 23, index);
  *result.ptr = ']';
  return {buffer, static_cast<std::size_t>(result.ptr + 1 - buffer)};
}

}  // namespace

// Element names are compared in their written form, so "[01]" does not match element 1. The
// shortest such name has three characters, which lets most object keys be turned down before any
// number is formatted.
bool JsonNodeTable::NameIs(std::size_t k, std::string_view name) const {
  const std::int32_t code = name_.Get(k);
  if (code >= 1) return View(names_[static_cast<std::size_t>(code) - 1]) == name;
  if (code == 0) return name.empty();
  if (name.size() < 3 || name.front() != '[') return false;
  char buffer[24];
  const std::int64_t index = code == -1   ? ordinal_.Get(k)
                             : code == -2 ? static_cast<std::int64_t>(ordinal_.Get(k)) - 1
                                          : -static_cast<std::int64_t>(code) - 3;
  return NumberName(index, buffer) == name;
}

Text JsonNodeTable::NameOf(std::size_t k) const {
  const std::int32_t code = name_.Get(k);
  if (code >= 1) return Text(View(names_[static_cast<std::size_t>(code) - 1]));
  if (code == 0) return {};
  char buffer[24];
  const std::int64_t index = code == -1   ? ordinal_.Get(k)
                             : code == -2 ? static_cast<std::int64_t>(ordinal_.Get(k)) - 1
                                          : -static_cast<std::int64_t>(code) - 3;
  return Text(NumberName(index, buffer));
}

std::string_view JsonNodeTable::ValueOf(std::size_t k) const {
  const std::int32_t size = valueSize_.Get(k);
  if (size == 0) return {};
  if (size < 0) return owned_[valueAt_[k]];
  return arena_->View(valueAt_[k], static_cast<std::size_t>(size));
}

// Codes -1 and -2 are read relative to the ordinal, so the name must be fixed from the old ordinal
// before the new one is stored. An element "[5]" with code -1 that moves from ordinal 5 to 4 gets
// code -8 and is still called "[5]".
void JsonNodeTable::SetOrdinal(std::size_t k, std::int32_t ordinal) {
  const std::int32_t old = ordinal_.Get(k);
  if (old == ordinal) return;
  const std::int32_t code = name_.Get(k);
  if (code == -1 || code == -2) {
    name_.Set(k, IndexNameCode(code == -1 ? old : static_cast<std::int64_t>(old) - 1));
  }
  ordinal_.Set(k, ordinal);
}

void JsonNodeTable::InsertSlots(std::size_t at, std::span<const Slot> slots) {
  if (slots.empty()) return;
  const std::size_t n = slots.size();
  if (n == 1) {
    const Slot& rec = slots[0];
    level_.Insert(at, 1, rec.level);
    childCount_.Insert(at, 1, rec.childCount);
    ordinal_.Insert(at, 1, rec.ordinal);
    type_.Insert(at, 1, rec.type);
    name_.Insert(at, 1, rec.name);
    valueSize_.Insert(at, 1, rec.valueSize);
    valueAt_.insert(valueAt_.begin() + static_cast<std::ptrdiff_t>(at), rec.valueAt);
    return;
  }
  // For several rows the gap is opened once in each column and then filled, so the rows behind it
  // are not moved again for every record.
  for (PackedInts* column : Columns()) {
    column->Insert(at, n, 0);
  }
  valueAt_.insert(valueAt_.begin() + static_cast<std::ptrdiff_t>(at), n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Slot& rec = slots[i];
    const std::size_t k = at + i;
    level_.Set(k, rec.level);
    childCount_.Set(k, rec.childCount);
    ordinal_.Set(k, rec.ordinal);
    type_.Set(k, rec.type);
    name_.Set(k, rec.name);
    valueSize_.Set(k, rec.valueSize);
    valueAt_[k] = rec.valueAt;
  }
}

// Returns the 0-based position where the visitor stopped, or -1. With levels 1, 2, 3, 3, 2 and
// child counts 2, 2, 0, 0, 0, a walk for level 1 from 0 visits position 0, then jumps from
// position 1 straight to 4 and runs off the end.
template <typename Visit>
std::int32_t JsonNodeTable::Walk(std::int32_t level, std::int32_t start, Visit visit) {
  std::int64_t k = start < 0 ? 0 : start;
  const auto size = static_cast<std::int64_t>(level_.size());
  while (k < size) {
    PumpMessages();
    const auto at = static_cast<std::size_t>(k);
    const std::int32_t own = level_.Get(at);
    if (own == level) {
      if (visit(static_cast<std::int32_t>(k)) == WalkStop::kFound) {
        return static_cast<std::int32_t>(k);
      }
      ++k;
    } else if (own < level) {
      return -1;  // the subtree has ended
    } else {
      // A record with c children is followed by at least c descendants, so the
      // jump lands on a deeper record or on the next sibling. A broken count
      // from a hand-made batch must not make the walk stand still.
      k += 1 + std::max<std::int32_t>(childCount_.Get(at), 0);
    }
  }
  return -1;
}

void JsonNodeTable::SetLevels(std::vector<JsonNode>& batch, std::int32_t level,
                              std::int32_t shift) {
  for (JsonNode& rec : batch) rec.level = shift != 0 ? rec.level + shift : level;
}

// Replaces the path from the new record's level downwards: with tail_ 1, 2, 5, appending record 6
// at level 2 leaves 1, 6. Once the tail has been forgotten, only Clear makes it valid again; until
// then AddSlot finds the end by SubtreeEnd.
void JsonNodeTable::NoteAppended(std::int32_t index) {
  if (!tailValid_) return;
  const std::int32_t level = level_.Get(static_cast<std::size_t>(index) - 1);
  if (level < 1 || static_cast<std::size_t>(level) > tail_.size() + 1) {
    ForgetTail();  // a level jump that no append by the rules makes
    return;
  }
  tail_.resize(static_cast<std::size_t>(level - 1));
  tail_.push_back(index);
}

void JsonNodeTable::InsertAt(std::int32_t index, Slot record, std::vector<JsonNode>* batch) {
  // Only a single record placed right behind the last one keeps the tail usable; the caller then
  // reports it through NoteAppended.
  if (batch || index != GetCount() + 1) ForgetTail();
  if (batch) {
    std::vector<Slot> slots;
    slots.reserve(batch->size());
    for (const JsonNode& node : *batch) slots.push_back(ToSlot(node));
    InsertSlots(static_cast<std::size_t>(index) - 1, slots);
  } else {
    EncodeIndexName(record);
    InsertSlots(static_cast<std::size_t>(index) - 1, {&record, 1});
  }
}

std::int32_t JsonNodeTable::AddNode(std::int32_t parent, Text name, std::int32_t type, Text value,
                                    std::int32_t position, std::vector<JsonNode>* batch,
                                    bool relevel) {
  Slot rec;
  rec.type = type;
  // With a batch, the records bring their own names and values, so the single name and value are
  // not stored; doing so would leave owned entries that no row refers to.
  if (!batch) {
    rec.name = NameCode(Own(std::move(name)));
    SetValueRef(rec, Own(std::move(value)));
  }
  return AddSlot(parent, rec, position, batch, relevel);
}

std::int32_t JsonNodeTable::AppendNode(std::int32_t parent, JsonTextRef name, std::int32_t type,
                                       JsonTextRef value) {
  Slot rec;
  rec.type = type;
  // The index is only noted here, because the ordinal that decides its code is not known until
  // AddSlot has set it.
  if (name.size == JsonTextRef::kIndexName) {
    rec.index = name.at;
  } else {
    rec.name = NameCode(name);
  }
  SetValueRef(rec, value);
  return AddSlot(parent, rec, 0, nullptr, false);
}

std::int32_t JsonNodeTable::AddSlot(std::int32_t parent, Slot rec, std::int32_t position,
                                    std::vector<JsonNode>* batch, bool relevel) {
  const auto batchSize = batch ? static_cast<std::int32_t>(batch->size()) : 1;

  if (!InRange(parent)) {
    rec.level = 1;
    if (batch && relevel) SetLevels(*batch, 1);
    if (topCount_ > 0 && position >= 1 && position <= topCount_) {
      const std::int32_t at = NthAtLevel(1, position, 0);
      if (at > 0) {
        InsertAt(at, rec, batch);
        // The new row went in with a provisional ordinal and without raising the count; this call
        // sets both from the rows actually present.
        RenumberChildren(0, position);
        return at;
      }
    }
    if (batch) {
      for (std::int32_t i = 0; i < batchSize; ++i) (*batch)[i].ordinal = topCount_ + 1 + i;
      topCount_ += batchSize;
      InsertAt(GetCount() + 1, rec, batch);
    } else {
      rec.ordinal = ++topCount_;
      InsertAt(GetCount() + 1, rec, nullptr);
      NoteAppended(GetCount());
    }
    return GetCount();
  }

  const auto p = static_cast<std::size_t>(parent) - 1;
  const std::int32_t parentLevel = level_.Get(p);
  rec.level = parentLevel + 1;
  if (batch && relevel) SetLevels(*batch, parentLevel + 1);
  const std::int32_t children = childCount_.Get(p);
  if (children > 0 && position >= 1 && position <= children) {
    // The row now holding the wanted position gives the insertion place. If the walk does not find
    // it, control falls through to appending as the last child.
    const std::int32_t at = NthAtLevel(parentLevel + 1, position, parent);
    if (at > 0) {
      InsertAt(at, rec, batch);
      RenumberChildren(parent, position);
      return at;
    }
  }
  std::int32_t at = -1;
  // When the parent is on the path to the last record, its subtree ends where the table ends, so
  // the new child goes at the very end and the walk in SubtreeEnd is saved.
  const bool parentAtTail = tailValid_ && static_cast<std::size_t>(parentLevel) <= tail_.size() &&
                            parentLevel >= 1 && tail_[parentLevel - 1] == parent;
  if (!parentAtTail) at = SubtreeEnd(parent);
  if (at == -1) at = GetCount() + 1;
  if (batch) {
    for (std::int32_t i = 0; i < batchSize; ++i) (*batch)[i].ordinal = children + 1 + i;
    childCount_.Set(p, children + batchSize);
  } else {
    rec.ordinal = children + 1;
    childCount_.Set(p, children + 1);
  }
  InsertAt(at, rec, batch);
  if (!batch && at == GetCount()) NoteAppended(at);
  return at;
}

// The 1-based record number is also the 0-based position of the row after it, so the scan starts
// there. It stops at the first row that is not deeper, and skips by child count as Walk does.
std::int32_t JsonNodeTable::SubtreeEnd(std::int32_t record) {
  if (!InRange(record)) return -1;
  const std::int32_t level = level_.Get(static_cast<std::size_t>(record) - 1);
  std::int64_t k = record;
  const auto size = static_cast<std::int64_t>(level_.size());
  while (k < size) {
    PumpMessages();
    const auto at = static_cast<std::size_t>(k);
    if (level_.Get(at) <= level) return static_cast<std::int32_t>(k + 1);
    k += 1 + std::max<std::int32_t>(childCount_.Get(at), 0);
  }
  return -1;
}

// Lists all children but rewrites ordinals only from the given position on, so those before it
// must already be right. The count is set from the list, which is why callers need not adjust it
// first.
void JsonNodeTable::RenumberChildren(std::int32_t parent, std::int32_t from) {
  if (parent > GetCount()) return;
  std::vector<std::int32_t> list;
  if (parent < 1) {
    ListAtLevel(1, list, 0);
  } else {
    ListAtLevel(level_.Get(static_cast<std::size_t>(parent) - 1) + 1, list, parent);
  }
  const auto count = static_cast<std::int32_t>(list.size());
  for (std::int32_t i = std::max(from, 1); i <= count; ++i) {
    SetOrdinal(static_cast<std::size_t>(list[i - 1]) - 1, i);
  }
  if (parent < 1) {
    topCount_ = count;
  } else {
    childCount_.Set(static_cast<std::size_t>(parent) - 1, count);
  }
}

void JsonNodeTable::ListAtLevel(std::int32_t level, std::vector<std::int32_t>& list,
                                std::int32_t start) {
  list.clear();
  Walk(level, start, [&](std::int32_t k) {
    list.push_back(k + 1);
    return WalkStop::kContinue;
  });
}

std::int32_t JsonNodeTable::NthAtLevel(std::int32_t level, std::int32_t n, std::int32_t start) {
  std::int32_t seen = 0;
  const std::int32_t k = Walk(level, start, [&](std::int32_t) {
    return ++seen == n ? WalkStop::kFound : WalkStop::kContinue;
  });
  return k < 0 ? -1 : k + 1;
}

std::int32_t JsonNodeTable::FindChild(std::int32_t level, const Text& name, std::int32_t start) {
  const std::int32_t k = Walk(level, start, [&](std::int32_t i) {
    return NameIs(static_cast<std::size_t>(i), name) ? WalkStop::kFound : WalkStop::kContinue;
  });
  return k < 0 ? -1 : k + 1;
}

std::int32_t JsonNodeTable::GetLevel(std::int32_t record) const {
  return InRange(record) ? level_.Get(static_cast<std::size_t>(record) - 1) : -1;
}

std::int32_t JsonNodeTable::GetParent(std::int32_t record) const {
  if (!InRange(record)) return -1;
  return FindParentAt(record, GetLevel(record));
}

// Scans backwards for the nearest row one level up. For levels 1, 2, 3, 3, record 4 passes record
// 3 and returns 2. Meeting a shallower row first means a level is skipped and gives -1, while 0
// stands for the top level or no match. For an index outside the table the given level is used.
std::int32_t JsonNodeTable::FindParentAt(std::int32_t record, std::int32_t level) const {
  const std::int32_t own = InRange(record) ? GetLevel(record) : level;
  if (own <= 1) return 0;
  for (std::int32_t i = std::min(record - 1, GetCount()); i >= 1; --i) {
    const std::int32_t above = GetLevel(i) + 1;
    if (above == own) return i;
    if (above < own) return -1;
  }
  return 0;
}

bool JsonNodeTable::HasChildren(std::int32_t record) const { return GetChildCount(record) > 0; }

std::int32_t JsonNodeTable::GetChildCount(std::int32_t record) const {
  return InRange(record) ? childCount_.Get(static_cast<std::size_t>(record) - 1) : -1;
}

Text JsonNodeTable::GetName(std::int32_t record) const {
  return InRange(record) ? NameOf(static_cast<std::size_t>(record) - 1) : Text();
}

std::string_view JsonNodeTable::ValueView(std::int32_t record) const {
  return InRange(record) ? ValueOf(static_cast<std::size_t>(record) - 1) : std::string_view();
}

Text JsonNodeTable::GetValue(std::int32_t record) const { return Text(ValueView(record)); }

std::int32_t JsonNodeTable::GetOrdinal(std::int32_t record) const {
  return InRange(record) ? ordinal_.Get(static_cast<std::size_t>(record) - 1) : -1;
}

std::int32_t JsonNodeTable::GetType(std::int32_t record) const {
  return InRange(record) ? type_.Get(static_cast<std::size_t>(record) - 1) : -1;
}

bool JsonNodeTable::SetName(std::int32_t record, const Text& name) {
  if (!InRange(record)) return false;
  const auto k = static_cast<std::size_t>(record) - 1;
  const std::int32_t code = name_.Get(k);
  // A name that is already an owned text is overwritten in place. An arena or number name gets a
  // new entry instead, since arena bytes are never changed and may be shared with copies of the
  // table.
  if (code >= 1 && names_[static_cast<std::size_t>(code) - 1].size == JsonTextRef::kOwned) {
    owned_[names_[static_cast<std::size_t>(code) - 1].at] = name;
  } else {
    name_.Set(k, NameCode(Own(name)));
  }
  return true;
}

bool JsonNodeTable::SetValue(std::int32_t record, const Text& value) {
  if (!InRange(record)) return false;
  const auto k = static_cast<std::size_t>(record) - 1;
  // As with names, an owned value is replaced in its entry; otherwise the row is pointed at a new
  // owned text and the old arena bytes simply stay.
  if (valueSize_.Get(k) < 0) {
    owned_[valueAt_[k]] = value;
  } else {
    Slot rec;
    SetValueRef(rec, Own(value));
    valueAt_[k] = rec.valueAt;
    valueSize_.Set(k, rec.valueSize);
  }
  return true;
}

bool JsonNodeTable::SetType(std::int32_t record, std::int32_t type) {
  if (!InRange(record)) return false;
  type_.Set(static_cast<std::size_t>(record) - 1, type);
  return true;
}

std::int32_t JsonNodeTable::GetCount() const { return static_cast<std::int32_t>(level_.size()); }

void JsonNodeTable::RemoveNode(std::int32_t record, std::int32_t renumber) {
  if (!InRange(record)) return;
  // Parent, level and ordinal are read now because the row is gone after the erase below. The
  // parent lies before the record, so its index stays valid.
  const std::int32_t parent = GetParent(record);
  const std::int32_t level = GetLevel(record);
  const std::int32_t ordinal = GetOrdinal(record);
  std::int32_t end = record;  // 1-based index of the first record after the subtree
  while (end < GetCount() && level_.Get(static_cast<std::size_t>(end)) > level) ++end;
  const bool hadFollowing = end < GetCount() && level_.Get(static_cast<std::size_t>(end)) == level;
  const auto from = static_cast<std::size_t>(record) - 1;
  // The subtree's last 1-based index equals the 0-based position just past it: removing record 3
  // with two descendants gives end 5 and erases positions 2 to 4.
  const auto to = static_cast<std::size_t>(end);
  for (std::size_t k = from; k < to; ++k) {
    const std::int32_t code = name_.Get(k);
    // Owned texts go back to the free list while the rows still name them; after the erase their
    // indexes would be lost. Arena text needs no release.
    if (code >= 1) Release(names_[static_cast<std::size_t>(code) - 1]);
    if (valueSize_.Get(k) < 0) Release(JsonTextRef{valueAt_[k], JsonTextRef::kOwned});
  }
  for (PackedInts* column : Columns()) {
    column->Erase(from, to);
  }
  valueAt_.erase(valueAt_.begin() + static_cast<std::ptrdiff_t>(from),
                 valueAt_.begin() + static_cast<std::ptrdiff_t>(to));
  ForgetTail();
  if (parent < 0) return;  // a record without a proper parent: nothing to correct
  // Renumbering walks all the siblings, so it is done only when asked for and when a sibling
  // follows. Otherwise lowering the count by one is enough, and any later siblings keep their old
  // ordinals with a gap.
  if (renumber == 1 && hadFollowing) {
    RenumberChildren(parent, ordinal);
  } else if (parent == 0) {
    topCount_ = std::max(topCount_ - 1, 0);
  } else {
    const auto p = static_cast<std::size_t>(parent) - 1;
    childCount_.Set(p, std::max(childCount_.Get(p) - 1, 0));
  }
}

void JsonNodeTable::Clear() {
  for (PackedInts* column : Columns()) {
    column->Clear();
  }
  valueAt_ = {};
  names_ = {};
  // Drops only this table's share; copies that use the same arena keep their text.
  arena_.reset();
  owned_.clear();
  freeOwned_.clear();
  topCount_ = 0;
  tail_.clear();
  // An empty tail is the correct path for an empty table, so quick appending works again from the
  // first record.
  tailValid_ = true;
}

void JsonNodeTable::GetRecords(std::vector<JsonNode>& out) const {
  out.clear();
  out.reserve(level_.size());
  for (std::size_t k = 0; k < level_.size(); ++k) {
    // Names are rebuilt and values copied, so the result does not depend on the table afterwards.
    out.push_back(JsonNode{NameOf(k), type_.Get(k), Text(ValueOf(k)), level_.Get(k),
                           childCount_.Get(k), ordinal_.Get(k)});
  }
}

void JsonNodeTable::Reserve(std::int32_t count) {
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  for (PackedInts* column : Columns()) {
    column->Reserve(n);
  }
  valueAt_.reserve(n);
}

}  // namespace qihe
