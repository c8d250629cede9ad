#pragma once
// PackedInts: a sequence of 32-bit integers kept in 1, 2 or 4 bytes each.
//
// Every entry takes the width of the column; a value that does not fit is
// stored as the width's smallest value (the escape) and kept beside the
// column, sorted by index. When such values become more than an eighth of
// the column, the column widens. So a column of small numbers with a few
// large ones (a level column, the child counts of a table where one record
// has a million children) costs one or two bytes an entry.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qihe {

class PackedInts {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int width() const { return width_; }

  std::int32_t Get(std::size_t i) const {
    const std::int32_t raw = Raw(i);
    return width_ != 4 && raw == Escape() ? Big(i) : raw;
  }
  void Set(std::size_t i, std::int32_t value);
  void PushBack(std::int32_t value);
  // Inserts `count` entries of `value` before entry `at`.
  void Insert(std::size_t at, std::size_t count, std::int32_t value);
  // Removes the entries from `from` up to (not including) `to`.
  void Erase(std::size_t from, std::size_t to);
  void Clear();
  // Makes room for `count` entries of any width.
  void Reserve(std::size_t count);

 private:
  std::int32_t Escape() const {
    return width_ == 1 ? INT8_MIN : width_ == 2 ? INT16_MIN : INT32_MIN;
  }
  bool Fits(std::int32_t value) const {
    return width_ == 4 || (value > Escape() && value <= -(Escape() + 1));
  }
  std::int32_t Raw(std::size_t i) const;
  void Store(std::size_t i, std::int32_t value);
  std::int32_t Big(std::size_t i) const;
  void SetBig(std::size_t i, std::int32_t value);
  void DropBig(std::size_t i);
  void MaybeWiden();

  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::size_t reserved_ = 0;
  int width_ = 1;
  std::vector<std::pair<std::size_t, std::int32_t>> big_;  // values that do not fit
};

}  // namespace qihe
