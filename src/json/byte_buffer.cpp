/*
 * Holds a run of bytes addressed from position 1 and answers searches with -1 when nothing is
 * found. Each method that changes data_ calls Forget, because FindByte keeps its last result per
 * byte value and must not reuse it on altered data. Reads outside the data are trimmed or give -1,
 * whereas writes outside it are refused whole.
 */
#include "json/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace qihe {

ByteBuffer::~ByteBuffer() = default;

std::unique_ptr<ByteBuffer> ByteBuffer::Clone() const {
  return std::make_unique<ByteBuffer>(*this);
}

void ByteBuffer::Clear() {
  data_.clear();
  Forget();
}

void ByteBuffer::Assign(std::string bytes) {
  data_ = std::move(bytes);
  Forget();
}

void ByteBuffer::Release() {
  data_ = std::string();
  Forget();
}

void ByteBuffer::Append(std::string_view bytes) {
  data_.append(bytes);
  Forget();
}

std::int32_t ByteBuffer::Length() const { return static_cast<std::int32_t>(data_.size()); }

std::int32_t ByteBuffer::FindByte(unsigned char byte, std::int32_t start) const {
  Memo& m = memo_[byte];
  // A hit at 10 searched from 3 also answers a start of 7, but not 11; a miss from 3 answers every
  // later start.
  if (m.generation == generation_ && start >= m.from && (m.hit == -1 || start <= m.hit)) {
    return m.hit;
  }
  std::int32_t hit = -1;
  if (start <= Length()) {
    // start must be at least 1 here, which Find ensures.
    const void* p = std::memchr(data_.data() + (start - 1), byte, data_.size() - (start - 1));
    if (p) hit = static_cast<std::int32_t>(static_cast<const char*>(p) - data_.data()) + 1;
  }
  m = Memo{generation_, start, hit};
  return hit;
}

std::int32_t ByteBuffer::Find(std::string_view pattern, std::int32_t start) const {
  if (pattern.empty()) return -1;
  if (start < 1) start = 1;
  if (pattern.size() == 1) return FindByte(static_cast<unsigned char>(pattern[0]), start);
  if (start > Length()) return -1;
  const auto at = std::string_view(data_).find(pattern, static_cast<std::size_t>(start - 1));
  return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at) + 1;
}

Text ByteBuffer::TakeText(std::int32_t start, std::int32_t length) const {
  std::int64_t from = start;
  // 64 bits keep the sum from overflowing. In 5 bytes, start -1 and length 4 span -1 to 2 and give
  // bytes 1 and 2.
  std::int64_t to = static_cast<std::int64_t>(start) + length;  // exclusive
  from = std::max<std::int64_t>(from, 1);
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(data_.size()) + 1);
  if (to <= from) return {};
  return data_.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from));
}

Bytes ByteBuffer::Take(std::int32_t start, std::int32_t length) const {
  return ToBytes(TakeText(start, length));
}

bool ByteBuffer::ReplaceRange(std::int32_t start, std::int32_t length, std::string_view bytes) {
  // The buffer never grows here: with 10 bytes, start 8 accepts length 3 but not 4.
  if (start < 1 || length < 0 || static_cast<std::size_t>(length) != bytes.size() ||
      static_cast<std::int64_t>(start) - 1 + length > Length()) {
    return false;
  }
  if (length == 0) return true;
  std::memcpy(data_.data() + (start - 1), bytes.data(), bytes.size());
  Forget();
  return true;
}

bool ByteBuffer::FillRange(std::int32_t start, std::int32_t length, char byte) {
  if (start < 1 || length < 0 || static_cast<std::int64_t>(start) - 1 + length > Length()) {
    return false;
  }
  if (length == 0) return true;
  std::memset(data_.data() + (start - 1), byte, static_cast<std::size_t>(length));
  Forget();
  return true;
}

int ByteBuffer::At(std::int32_t position) const {
  if (position < 1 || position > Length()) return -1;
  // The cast keeps byte 0xFF at 255, apart from the -1 for out of range.
  return static_cast<unsigned char>(data_[position - 1]);
}

}  // namespace qihe
