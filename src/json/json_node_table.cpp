#include "json/json_node_table.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/pump.h"

namespace qihe {

JsonNodeTable::~JsonNodeTable() = default;

std::unique_ptr<JsonNodeTable> JsonNodeTable::Clone() const {
  return std::make_unique<JsonNodeTable>(*this);
}

namespace {

std::string_view IndexNameText(std::uint32_t index, char (&buffer)[16]) {
  buffer[0] = '[';
  const auto result = std::to_chars(buffer + 1, buffer + 15, index);
  *result.ptr = ']';
  return {buffer, static_cast<std::size_t>(result.ptr + 1 - buffer)};
}

}  // namespace

std::string_view JsonNodeTable::View(const JsonTextRef& ref) const {
  if (ref.size == JsonTextRef::kOwned) return owned_[ref.at];
  if (ref.size == JsonTextRef::kIndexName || ref.size == 0) return {};
  return std::string_view(*arena_).substr(ref.at, ref.size);
}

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
  owned_[ref.at] = Text();
  freeOwned_.push_back(ref.at);
}

void JsonNodeTable::Assign(JsonTextRef& ref, const Text& text) {
  if (ref.size == JsonTextRef::kOwned) {
    owned_[ref.at] = text;
  } else {
    ref = Own(text);
  }
}

JsonTextRef JsonNodeTable::AddText(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t used = arena_ ? arena_->size() : 0;
  if (text.size() > JsonTextRef::kMaxSize || used + text.size() > 0xF0000000u) {
    return Own(Text(text));
  }
  if (!arena_) {
    arena_ = std::make_shared<std::string>();
  } else if (arena_.use_count() > 1) {
    arena_ = std::make_shared<std::string>(*arena_);  // copies keep theirs unchanged
  }
  arena_->append(text);
  return JsonTextRef{static_cast<std::uint32_t>(used), static_cast<std::uint32_t>(text.size())};
}

void JsonNodeTable::ReserveText(std::size_t bytes) {
  if (!arena_) arena_ = std::make_shared<std::string>();
  if (arena_.use_count() == 1) arena_->reserve(arena_->size() + bytes);
}

void JsonNodeTable::Compact() {
  if (arena_ && arena_.use_count() == 1 && arena_->capacity() > arena_->size() + arena_->size() / 8) {
    arena_->shrink_to_fit();
  }
  if (records_.capacity() > records_.size() + records_.size() / 8) records_.shrink_to_fit();
}

JsonNodeTable::Slot JsonNodeTable::ToSlot(const JsonNode& node) {
  Slot slot;
  slot.level = node.level;
  slot.childCount = node.childCount;
  slot.ordinal = node.ordinal;
  slot.type = node.type;
  slot.name = Own(node.name);
  slot.value = Own(node.value);
  return slot;
}

bool JsonNodeTable::NameIs(const Slot& slot, std::string_view name) const {
  if (slot.name.size == JsonTextRef::kIndexName) {
    char buffer[16];
    return IndexNameText(slot.name.at, buffer) == name;
  }
  return View(slot.name) == name;
}

template <typename Visit>
std::int32_t JsonNodeTable::Walk(std::int32_t level, std::int32_t start, Visit visit) {
  std::int64_t k = start < 0 ? 0 : start;
  const auto size = static_cast<std::int64_t>(records_.size());
  while (k < size) {
    PumpMessages();
    const Slot& rec = records_[static_cast<std::size_t>(k)];
    if (rec.level == level) {
      if (visit(static_cast<std::int32_t>(k)) == WalkStop::kFound) {
        return static_cast<std::int32_t>(k);
      }
      ++k;
    } else if (rec.level < level) {
      return -1;  // the subtree has ended
    } else {
      // A record with c children is followed by at least c descendants, so the
      // jump lands on a deeper record or on the next sibling. A broken count
      // from a hand-made batch must not make the walk stand still.
      k += 1 + std::max<std::int32_t>(rec.childCount, 0);
    }
  }
  return -1;
}

void JsonNodeTable::SetLevels(std::vector<JsonNode>& batch, std::int32_t level,
                              std::int32_t shift) {
  for (JsonNode& rec : batch) rec.level = shift != 0 ? rec.level + shift : level;
}

void JsonNodeTable::NoteAppended(std::int32_t index) {
  if (!tailValid_) return;
  const std::int32_t level = records_[index - 1].level;
  if (level < 1 || static_cast<std::size_t>(level) > tail_.size() + 1) {
    ForgetTail();  // a level jump that no append by the rules makes
    return;
  }
  tail_.resize(static_cast<std::size_t>(level - 1));
  tail_.push_back(index);
}

void JsonNodeTable::InsertAt(std::int32_t index, Slot record, std::vector<JsonNode>* batch) {
  if (batch || index != GetCount() + 1) ForgetTail();
  if (batch) {
    std::vector<Slot> slots;
    slots.reserve(batch->size());
    for (const JsonNode& node : *batch) slots.push_back(ToSlot(node));
    records_.insert(records_.begin() + (index - 1), slots.begin(), slots.end());
  } else {
    records_.insert(records_.begin() + (index - 1), record);
  }
}

std::int32_t JsonNodeTable::AddNode(std::int32_t parent, Text name, std::int32_t type, Text value,
                                    std::int32_t position, std::vector<JsonNode>* batch,
                                    bool relevel) {
  Slot rec;
  rec.type = type;
  if (!batch) {
    rec.name = Own(std::move(name));
    rec.value = Own(std::move(value));
  }
  return AddSlot(parent, rec, position, batch, relevel);
}

std::int32_t JsonNodeTable::AppendNode(std::int32_t parent, JsonTextRef name, std::int32_t type,
                                       JsonTextRef value) {
  Slot rec;
  rec.name = name;
  rec.type = type;
  rec.value = value;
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
      records_.push_back(rec);
      NoteAppended(GetCount());
    }
    return GetCount();
  }

  const std::int32_t parentLevel = records_[parent - 1].level;
  rec.level = parentLevel + 1;
  if (batch && relevel) SetLevels(*batch, parentLevel + 1);
  const std::int32_t children = records_[parent - 1].childCount;
  if (children > 0 && position >= 1 && position <= children) {
    const std::int32_t at = NthAtLevel(parentLevel + 1, position, parent);
    if (at > 0) {
      InsertAt(at, rec, batch);
      RenumberChildren(parent, position);
      return at;
    }
  }
  std::int32_t at = -1;
  const bool parentAtTail = tailValid_ && static_cast<std::size_t>(parentLevel) <= tail_.size() &&
                            parentLevel >= 1 && tail_[parentLevel - 1] == parent;
  if (!parentAtTail) at = SubtreeEnd(parent);
  if (at == -1) at = GetCount() + 1;
  Slot& p = records_[parent - 1];
  if (batch) {
    for (std::int32_t i = 0; i < batchSize; ++i) (*batch)[i].ordinal = p.childCount + 1 + i;
    p.childCount += batchSize;
  } else {
    rec.ordinal = ++p.childCount;
  }
  InsertAt(at, rec, batch);
  if (!batch && at == GetCount()) NoteAppended(at);
  return at;
}

std::int32_t JsonNodeTable::SubtreeEnd(std::int32_t record) {
  if (!InRange(record)) return -1;
  const std::int32_t level = records_[record - 1].level;
  std::int64_t k = record;
  const auto size = static_cast<std::int64_t>(records_.size());
  while (k < size) {
    PumpMessages();
    const Slot& rec = records_[static_cast<std::size_t>(k)];
    if (rec.level <= level) return static_cast<std::int32_t>(k + 1);
    k += 1 + std::max<std::int32_t>(rec.childCount, 0);
  }
  return -1;
}

void JsonNodeTable::RenumberChildren(std::int32_t parent, std::int32_t from) {
  if (parent > GetCount()) return;
  std::vector<std::int32_t> list;
  if (parent < 1) {
    ListAtLevel(1, list, 0);
  } else {
    ListAtLevel(records_[parent - 1].level + 1, list, parent);
  }
  const auto count = static_cast<std::int32_t>(list.size());
  for (std::int32_t i = std::max(from, 1); i <= count; ++i) records_[list[i - 1] - 1].ordinal = i;
  if (parent < 1) {
    topCount_ = count;
  } else {
    records_[parent - 1].childCount = count;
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
    return NameIs(records_[i], name) ? WalkStop::kFound : WalkStop::kContinue;
  });
  return k < 0 ? -1 : k + 1;
}

std::int32_t JsonNodeTable::GetLevel(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].level : -1;
}

std::int32_t JsonNodeTable::GetParent(std::int32_t record) const {
  if (!InRange(record)) return -1;
  return FindParentAt(record, records_[record - 1].level);
}

std::int32_t JsonNodeTable::FindParentAt(std::int32_t record, std::int32_t level) const {
  const std::int32_t own = InRange(record) ? records_[record - 1].level : level;
  if (own <= 1) return 0;
  for (std::int32_t i = std::min(record - 1, GetCount()); i >= 1; --i) {
    const std::int32_t above = records_[i - 1].level + 1;
    if (above == own) return i;
    if (above < own) return -1;
  }
  return 0;
}

bool JsonNodeTable::HasChildren(std::int32_t record) const {
  return InRange(record) && records_[record - 1].childCount > 0;
}

std::int32_t JsonNodeTable::GetChildCount(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].childCount : -1;
}

Text JsonNodeTable::NameOf(const Slot& slot) const {
  if (slot.name.size == JsonTextRef::kIndexName) {
    char buffer[16];
    return Text(IndexNameText(slot.name.at, buffer));
  }
  return Text(View(slot.name));
}

std::string_view JsonNodeTable::ValueView(std::int32_t record) const {
  return InRange(record) ? View(records_[record - 1].value) : std::string_view();
}

Text JsonNodeTable::GetName(std::int32_t record) const {
  return InRange(record) ? NameOf(records_[record - 1]) : Text();
}

Text JsonNodeTable::GetValue(std::int32_t record) const { return Text(ValueView(record)); }

std::int32_t JsonNodeTable::GetOrdinal(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].ordinal : -1;
}

std::int32_t JsonNodeTable::GetType(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].type : -1;
}

bool JsonNodeTable::SetName(std::int32_t record, const Text& name) {
  if (!InRange(record)) return false;
  JsonTextRef& ref = records_[record - 1].name;
  if (ref.size == JsonTextRef::kIndexName) ref = JsonTextRef{};
  Assign(ref, name);
  return true;
}

bool JsonNodeTable::SetValue(std::int32_t record, const Text& value) {
  if (!InRange(record)) return false;
  Assign(records_[record - 1].value, value);
  return true;
}

bool JsonNodeTable::SetType(std::int32_t record, std::int32_t type) {
  if (!InRange(record)) return false;
  records_[record - 1].type = type;
  return true;
}

std::int32_t JsonNodeTable::GetCount() const { return static_cast<std::int32_t>(records_.size()); }

void JsonNodeTable::RemoveNode(std::int32_t record, std::int32_t renumber) {
  if (!InRange(record)) return;
  const std::int32_t parent = GetParent(record);
  const std::int32_t level = records_[record - 1].level;
  const std::int32_t ordinal = records_[record - 1].ordinal;
  std::int32_t end = record;  // 1-based index of the first record after the subtree
  while (end < GetCount() && records_[end].level > level) ++end;
  const bool hadFollowing = end < GetCount() && records_[end].level == level;
  for (std::int32_t i = record - 1; i < end; ++i) {
    Release(records_[i].name);
    Release(records_[i].value);
  }
  records_.erase(records_.begin() + (record - 1), records_.begin() + end);
  ForgetTail();
  if (parent < 0) return;  // a record without a proper parent: nothing to correct
  if (renumber == 1 && hadFollowing) {
    RenumberChildren(parent, ordinal);
  } else if (parent == 0) {
    topCount_ = std::max(topCount_ - 1, 0);
  } else {
    records_[parent - 1].childCount = std::max(records_[parent - 1].childCount - 1, 0);
  }
}

void JsonNodeTable::Clear() {
  records_.clear();
  arena_.reset();
  owned_.clear();
  freeOwned_.clear();
  topCount_ = 0;
  tail_.clear();
  tailValid_ = true;
}

void JsonNodeTable::GetRecords(std::vector<JsonNode>& out) const {
  out.clear();
  out.reserve(records_.size());
  for (std::int32_t i = 1; i <= GetCount(); ++i) {
    const Slot& slot = records_[i - 1];
    out.push_back(JsonNode{NameOf(slot), slot.type, Text(View(slot.value)), slot.level,
                           slot.childCount, slot.ordinal});
  }
}

void JsonNodeTable::Reserve(std::int32_t count) {
  if (count > 0) records_.reserve(static_cast<std::size_t>(count));
}

}  // namespace qihe
