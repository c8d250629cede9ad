#pragma once
// ByteBuffer: a growable byte buffer addressed by 1-based positions, with the
// forward searches the JSON scanner needs.
//
// Searches for a single byte remember their last answer for each byte value,
// so a scan that searches forward again and again from growing positions
// (the scanner's only pattern) costs time linear in the buffer, not in the
// number of searches times the distance to the end. Any change to the
// contents forgets the remembered answers.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace qihe {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = default;
  ByteBuffer& operator=(const ByteBuffer&) = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  virtual ~ByteBuffer();
  virtual std::unique_ptr<ByteBuffer> Clone() const;

  virtual void Clear();
  virtual void Append(std::string_view bytes);
  virtual std::int32_t Length() const;
  // Position (1-based) of the first occurrence of `pattern` at or after
  // `start` (positions below 1 count as 1), or -1. An empty pattern is not found.
  virtual std::int32_t Find(std::string_view pattern, std::int32_t start = 1) const;
  // `length` bytes from `start`; the part of the range outside the buffer is left out.
  virtual Bytes Take(std::int32_t start, std::int32_t length) const;
  // Overwrites the range with `bytes` when they have the range's length and
  // the range lies inside the buffer; returns whether it did.
  virtual bool ReplaceRange(std::int32_t start, std::int32_t length, std::string_view bytes);

  // Replaces the contents with `bytes`, taking them over.
  void Assign(std::string bytes);
  // Empties the buffer and gives its memory back.
  void Release();
  // As ReplaceRange with `length` copies of `byte`.
  bool FillRange(std::int32_t start, std::int32_t length, char byte);
  // As Take, as a text.
  Text TakeText(std::int32_t start, std::int32_t length) const;
  // The byte at `position`, or -1 outside the buffer.
  int At(std::int32_t position) const;
  std::string_view View() const { return data_; }

 private:
  void Forget() { ++generation_; }
  std::int32_t FindByte(unsigned char byte, std::int32_t start) const;

  std::string data_;
  // Remembered single-byte searches: a search from `from` found `hit`
  // (-1: no occurrence from `from` to the end), valid while `generation`
  // matches the buffer's.
  struct Memo {
    std::uint64_t generation = 0;
    std::int32_t from = 0;
    std::int32_t hit = 0;
  };
  mutable std::array<Memo, 256> memo_{};
  std::uint64_t generation_ = 1;
};

}  // namespace qihe
