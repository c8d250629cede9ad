/*
 * Keeps two stores in step: a byte column with one fixed-width entry per index, and a list of
 * pairs, sorted by index, for values the width cannot hold. A write puts either the value or the
 * escape into the column, so a read searches the list only when it meets the escape. Inserting and
 * erasing shift the list's indexes along with the bytes, and the paths that add pairs end by
 * testing whether to widen. Only Clear makes the column narrow again.
 */
#include "json/packed_ints.h"

#include <algorithm>
#include <cstring>

namespace qihe {

namespace {

template <typename Big>
auto Lower(Big& big, std::size_t i) {
  return std::lower_bound(big.begin(), big.end(), i,
                          [](const auto& entry, std::size_t key) { return entry.first < key; });
}

// Entries are copied with memcpy because reading the byte vector through a cast pointer would
// break the aliasing rules. Narrow entries come back sign-extended: the byte 0x80 reads as -128.
std::int32_t ReadAt(const std::uint8_t* p, int width) {
  if (width == 1) return static_cast<std::int8_t>(*p);
  if (width == 2) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

std::int32_t PackedInts::Raw(std::size_t i) const {
  return ReadAt(bytes_.data() + i * static_cast<std::size_t>(width_), width_);
}

// Narrows without a check, so `value` must pass Fits or be the escape; otherwise its high bits are
// lost.
void PackedInts::Store(std::size_t i, std::int32_t value) {
  if (width_ == 1) {
    bytes_[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(value));
  } else if (width_ == 2) {
    const auto v = static_cast<std::int16_t>(value);
    std::memcpy(bytes_.data() + 2 * i, &v, 2);
  } else {
    std::memcpy(bytes_.data() + 4 * i, &value, 4);
  }
}


// A missing pair means the value is the escape itself: Insert of -128 into a one-byte column
// stores that byte and adds no pair.
std::int32_t PackedInts::Big(std::size_t i) const {
  const auto it = Lower(big_, i);
  return it != big_.end() && it->first == i ? it->second : Escape();
}

void PackedInts::SetBig(std::size_t i, std::int32_t value) {
  const auto it = Lower(big_, i);
  if (it != big_.end() && it->first == i) {
    it->second = value;
  } else {
    big_.insert(it, {i, value});
  }
}

void PackedInts::DropBig(std::size_t i) {
  const auto it = Lower(big_, i);
  if (it != big_.end() && it->first == i) big_.erase(it);
}

void PackedInts::Set(std::size_t i, std::int32_t value) {
  if (Fits(value)) {
    // The old entry has to be read before Store overwrites it. A pair left behind would still
    // count towards widening.
    if (width_ != 4 && Raw(i) == Escape()) DropBig(i);
    Store(i, value);
    return;
  }
  Store(i, Escape());
  SetBig(i, value);
  // Comes last because widening takes the value from the list.
  MaybeWiden();
}

void PackedInts::PushBack(std::int32_t value) {
  if (!Fits(value)) {
    // Insert adds the pair and may widen. It calls back here only for values that fit, so the two
    // cannot loop.
    Insert(size_, 1, value);
    return;
  }
  if (width_ == 1) {
    bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(value)));
  } else {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + static_cast<std::size_t>(width_));
    if (width_ == 2) {
      const auto v = static_cast<std::int16_t>(value);
      std::memcpy(bytes_.data() + at, &v, 2);
    } else {
      std::memcpy(bytes_.data() + at, &value, 4);
    }
  }
  ++size_;
}

void PackedInts::Insert(std::size_t at, std::size_t count, std::int32_t value) {
  if (count == 0) return;
  at = std::min(at, size_);
  if (count == 1 && at == size_ && Fits(value)) {
    PushBack(value);
    return;
  }
  // Entries kept beside the column move up with theirs.
  for (auto it = Lower(big_, at); it != big_.end(); ++it) it->first += count;
  const std::int32_t stored = Fits(value) ? value : Escape();
  std::uint8_t pattern[4];
  if (width_ == 1) {
    pattern[0] = static_cast<std::uint8_t>(static_cast<std::int8_t>(stored));
  } else if (width_ == 2) {
    const auto v = static_cast<std::int16_t>(stored);
    std::memcpy(pattern, &v, 2);
  } else {
    std::memcpy(pattern, &stored, 4);
  }
  const auto w = static_cast<std::size_t>(width_);
  if (count == 1) {
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(at * w), pattern, pattern + w);
  } else {
    std::vector<std::uint8_t> fill(count * w);
    for (std::size_t k = 0; k < count; ++k) std::memcpy(fill.data() + k * w, pattern, w);
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(at * w), fill.begin(), fill.end());
  }
  size_ += count;
  if (stored != value) {
    std::vector<std::pair<std::size_t, std::int32_t>> added;
    for (std::size_t k = 0; k < count; ++k) added.emplace_back(at + k, value);
    // Pairs below `at` kept their index and the rest now start at `at + count`, so the new block
    // fits between them in order.
    big_.insert(Lower(big_, at), added.begin(), added.end());
    MaybeWiden();
  }
}

void PackedInts::Erase(std::size_t from, std::size_t to) {
  to = std::min(to, size_);
  if (from >= to) return;
  const std::size_t count = to - from;
  const auto first = Lower(big_, from);
  const auto last = Lower(big_, to);
  // Shifted before the erase, which invalidates `last`. Erasing 2 up to 5 turns index 7 into 4.
  for (auto it = last; it != big_.end(); ++it) it->first -= count;
  big_.erase(first, last);
  const auto w = static_cast<std::size_t>(width_);
  bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(from * w),
               bytes_.begin() + static_cast<std::ptrdiff_t>(to * w));
  size_ -= count;
}

void PackedInts::Clear() {
  bytes_ = {};
  big_ = {};
  size_ = 0;
  reserved_ = 0;
  width_ = 1;
}

void PackedInts::Reserve(std::size_t count) {
  reserved_ = std::max(reserved_, count);
  // Room for the widest entries: the column then widens in place, and pages
  // that no entry reaches are never touched (large blocks are mapped on use).
  bytes_.reserve(count * 4);
}

void PackedInts::MaybeWiden() {
  // With 800 entries the limit is 116 pairs, and the 117th widens the column. The constant 16 lets
  // a column of up to 18 entries stay narrow whatever it holds.
  if (width_ == 4 || big_.size() <= size_ / 8 + 16) return;
  // Re-encode in place from the back: each entry moves to a higher offset,
  // past every entry still to be read.
  const int old = width_;
  const std::int32_t oldEscape = Escape();
  std::vector<std::pair<std::size_t, std::int32_t>> oldBig;
  oldBig.swap(big_);
  width_ = old == 1 ? 2 : 4;
  const auto w = static_cast<std::size_t>(width_);
  if (bytes_.capacity() < size_ * w) bytes_.reserve(std::max(reserved_, size_) * w);
  bytes_.resize(size_ * w);
  std::vector<std::pair<std::size_t, std::int32_t>> still;
  // The pairs are walked from the highest index down together with `i`, so the pass needs no
  // searches.
  auto big = oldBig.rbegin();
  for (std::size_t i = size_; i-- > 0;) {
    std::int32_t value = ReadAt(bytes_.data() + i * static_cast<std::size_t>(old), old);
    if (value == oldEscape) {
      while (big != oldBig.rend() && big->first > i) ++big;
      if (big != oldBig.rend() && big->first == i) value = big->second;
    }
    if (Fits(value)) {
      Store(i, value);
    } else {
      Store(i, Escape());
      still.emplace_back(i, value);
    }
  }
  big_.assign(still.rbegin(), still.rend());
  // Two bytes may still leave too many pairs, as when most values exceed 32767. The recursion ends
  // at four bytes, where every value fits.
  MaybeWiden();
}

}  // namespace qihe
