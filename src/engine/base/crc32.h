#pragma once
// CRC-32 as zlib and gzip compute it (reflected polynomial 0xEDB88320,
// initial and final value inverted), fed in pieces of any size.
//
//   Crc32 crc;
//   crc.Update(first);
//   crc.Update(second);
//   crc.Value();  // the CRC of first + second; "123456789" gives 0xCBF43926

#include <cstdint>
#include <span>
#include <string_view>

namespace qihe {

class Crc32 {
 public:
  // Adds `bytes` to the running value; pieces may be empty or larger than 4 GiB.
  void Update(std::span<const std::uint8_t> bytes);
  void Update(std::string_view bytes);

  // The CRC of every byte given so far; 0 before the first.
  std::uint32_t Value() const { return value_; }

 private:
  std::uint32_t value_ = 0;
};

// The CRC of A + B from the CRC of A, the CRC of B and B's length, without
// reading either again (what zlib's crc32_combine gives).
//   Crc32Combine(Crc("1234"), Crc("56789"), 5) == Crc("123456789")  // 0xCBF43926
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::int64_t secondLength);

}  // namespace qihe
