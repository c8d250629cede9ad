#include "engine/base/crc32.h"

#include <algorithm>
#include <array>

#if QIHE_CRC_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace qihe {
namespace {

// Polynomials over GF(2) are held reflected, as the CRC holds them: bit 31
// is x^0, bit 0 is x^31.
constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::uint32_t kOne = 0x80000000u;  // x^0

// a(x) * b(x) modulo the CRC's polynomial.
constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = kOne; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// kPowers[k] is x^(2^k) modulo the polynomial; the cycle repeats after 32.
constexpr std::array<std::uint32_t, 32> MakePowers() {
  std::array<std::uint32_t, 32> powers{};
  powers[0] = kOne >> 1;  // x^1
  for (std::size_t k = 1; k < powers.size(); ++k) {
    powers[k] = MultiplyModP(powers[k - 1], powers[k - 1]);
  }
  return powers;
}
constexpr std::array<std::uint32_t, 32> kPowers = MakePowers();

// x^(8 * bytes) modulo the polynomial: appending `bytes` zero bytes to a
// message multiplies its CRC register by this.
std::uint32_t ShiftForBytes(std::uint64_t bytes) {
  std::uint32_t shift = kOne;
  for (std::size_t k = 3; bytes != 0; bytes >>= 1, ++k) {
    if (bytes & 1) shift = MultiplyModP(kPowers[k % kPowers.size()], shift);
  }
  return shift;
}

}  // namespace

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::int64_t secondLength) {
  if (secondLength <= 0) return first;
  return MultiplyModP(ShiftForBytes(static_cast<std::uint64_t>(secondLength)), first) ^ second;
}

void Crc32::Update(std::span<const std::uint8_t> bytes) {
  // Both libraries take 64-bit lengths on 64-bit builds; the 1 GiB steps keep
  // 32-bit builds (zlib's z_size_t) exact as well.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kStep);
#if QIHE_CRC_ISAL
    value_ = crc32_gzip_refl(value_, bytes.data(), n);
#else
    value_ = static_cast<std::uint32_t>(crc32_z(value_, bytes.data(), n));
#endif
    bytes = bytes.subspan(n);
  }
}

void Crc32::Update(std::string_view bytes) {
  Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qihe
