#include "engine/base/crc32.h"

#include <algorithm>
#include <array>

#if QIHE_CRC_ISAL
#include <isa-l/crc.h>
#elif !QIHE_CRC_TABLE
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

#if QIHE_CRC_TABLE
// The CRC by tables, sixteen bytes a step (slicing by 16): for the browser,
// where ISA-L has only its byte-at-a-time code and zlib is not at hand.
// kTables[k][b] is the CRC register after byte b followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 16>;
constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][b] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xff];
  }
  return t;
}
constexpr CrcTables kTables = MakeTables();

std::uint32_t Word(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The register `c` after the sixteen bytes at `p`.
std::uint32_t Step16(std::uint32_t c, const std::uint8_t* p) {
  const std::uint32_t a = Word(p) ^ c, b = Word(p + 4), d = Word(p + 8), e = Word(p + 12);
  return kTables[15][a & 0xff] ^ kTables[14][(a >> 8) & 0xff] ^ kTables[13][(a >> 16) & 0xff] ^
         kTables[12][a >> 24] ^ kTables[11][b & 0xff] ^ kTables[10][(b >> 8) & 0xff] ^
         kTables[9][(b >> 16) & 0xff] ^ kTables[8][b >> 24] ^ kTables[7][d & 0xff] ^
         kTables[6][(d >> 8) & 0xff] ^ kTables[5][(d >> 16) & 0xff] ^ kTables[4][d >> 24] ^
         kTables[3][e & 0xff] ^ kTables[2][(e >> 8) & 0xff] ^ kTables[1][(e >> 16) & 0xff] ^
         kTables[0][e >> 24];
}

// Runs at least this long are taken as two halves side by side.
constexpr std::size_t kTwoHalves = 4096;

// The CRC of `n` bytes at `p` after `crc` (as zlib's crc32 and ISA-L's
// crc32_gzip_refl take and give it: not inverted). A long run is taken as
// two halves at once, whose steps don't wait on each other (about a quarter
// faster in the browser), and their CRCs are joined after.
std::uint32_t TableCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  if (n >= kTwoHalves) {
    const std::size_t half = (n / 2) & ~std::size_t{15};
    std::uint32_t first = ~crc, second = ~0u;  // the second half from a CRC of 0
    for (std::size_t at = 0; at < half; at += 16) {
      first = Step16(first, p + at);
      second = Step16(second, p + half + at);
    }
    const std::uint32_t both = Crc32Combine(~first, ~second, static_cast<std::int64_t>(half));
    return TableCrc(both, p + 2 * half, n - 2 * half);
  }
  std::uint32_t c = ~crc;
  for (; n >= 16; n -= 16, p += 16) c = Step16(c, p);
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xff];
  return ~c;
}
#endif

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
#elif QIHE_CRC_TABLE
    value_ = TableCrc(value_, bytes.data(), n);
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
