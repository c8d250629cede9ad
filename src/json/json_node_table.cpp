#include "json/json_node_table.h"

#include <algorithm>
#include <utility>

#include "platform/pump.h"

namespace qihe {

JsonNodeTable::~JsonNodeTable() = default;

std::unique_ptr<JsonNodeTable> JsonNodeTable::Clone() const {
  return std::make_unique<JsonNodeTable>(*this);
}

template <typename Visit>
std::int32_t JsonNodeTable::Walk(std::int32_t level, std::int32_t start, Visit visit) {
  std::int64_t k = start < 0 ? 0 : start;
  const auto size = static_cast<std::int64_t>(records_.size());
  while (k < size) {
    PumpMessages();
    const JsonNode& rec = records_[static_cast<std::size_t>(k)];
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

void JsonNodeTable::InsertAt(std::int32_t index, JsonNode record, std::vector<JsonNode>* batch) {
  if (batch || index != GetCount() + 1) ForgetTail();
  auto pos = records_.begin() + (index - 1);
  if (batch) {
    records_.insert(pos, batch->begin(), batch->end());
  } else {
    records_.insert(pos, std::move(record));
  }
}

std::int32_t JsonNodeTable::AddNode(std::int32_t parent, Text name, std::int32_t type, Text value,
                                    std::int32_t position, std::vector<JsonNode>* batch,
                                    bool relevel) {
  JsonNode rec;
  rec.name = std::move(name);
  rec.type = type;
  rec.value = std::move(value);
  const auto batchSize = batch ? static_cast<std::int32_t>(batch->size()) : 1;

  if (!InRange(parent)) {
    rec.level = 1;
    if (batch && relevel) SetLevels(*batch, 1);
    if (topCount_ > 0 && position >= 1 && position <= topCount_) {
      const std::int32_t at = NthAtLevel(1, position, 0);
      if (at > 0) {
        InsertAt(at, std::move(rec), batch);
        RenumberChildren(0, position);
        return at;
      }
    }
    if (batch) {
      for (std::int32_t i = 0; i < batchSize; ++i) (*batch)[i].ordinal = topCount_ + 1 + i;
      topCount_ += batchSize;
      records_.insert(records_.end(), batch->begin(), batch->end());
      ForgetTail();
    } else {
      rec.ordinal = ++topCount_;
      records_.push_back(std::move(rec));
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
      InsertAt(at, std::move(rec), batch);
      RenumberChildren(parent, position);
      return at;
    }
  }
  std::int32_t at = -1;
  const bool parentAtTail = tailValid_ && static_cast<std::size_t>(parentLevel) <= tail_.size() &&
                            parentLevel >= 1 && tail_[parentLevel - 1] == parent;
  if (!parentAtTail) at = SubtreeEnd(parent);
  if (at == -1) at = GetCount() + 1;
  JsonNode& p = records_[parent - 1];
  if (batch) {
    for (std::int32_t i = 0; i < batchSize; ++i) (*batch)[i].ordinal = p.childCount + 1 + i;
    p.childCount += batchSize;
  } else {
    rec.ordinal = ++p.childCount;
  }
  InsertAt(at, std::move(rec), batch);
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
    const JsonNode& rec = records_[static_cast<std::size_t>(k)];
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
    return records_[i].name == name ? WalkStop::kFound : WalkStop::kContinue;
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

Text JsonNodeTable::GetName(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].name : Text();
}

Text JsonNodeTable::GetValue(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].value : Text();
}

std::int32_t JsonNodeTable::GetType(std::int32_t record) const {
  return InRange(record) ? records_[record - 1].type : -1;
}

bool JsonNodeTable::SetName(std::int32_t record, const Text& name) {
  if (!InRange(record)) return false;
  records_[record - 1].name = name;
  return true;
}

bool JsonNodeTable::SetValue(std::int32_t record, const Text& value) {
  if (!InRange(record)) return false;
  records_[record - 1].value = value;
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
  topCount_ = 0;
  tail_.clear();
  tailValid_ = true;
}

void JsonNodeTable::GetRecords(std::vector<JsonNode>& out) const { out = records_; }

void JsonNodeTable::Reserve(std::int32_t count) {
  if (count > 0) records_.reserve(static_cast<std::size_t>(count));
}

const JsonNode* JsonNodeTable::Record(std::int32_t record) const {
  return InRange(record) ? &records_[record - 1] : nullptr;
}

}  // namespace qihe
