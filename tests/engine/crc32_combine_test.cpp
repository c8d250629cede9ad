// Combining the CRCs of byte ranges into the CRC of their concatenation.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/base/crc32.h"

namespace qihe {
namespace {

std::uint32_t CrcOf(std::string_view bytes) {
  Crc32 crc;
  crc.Update(bytes);
  return crc.Value();
}

TEST(Crc32CombineTest, GivesTheCrcOfTheJoinedBytes) {
  std::mt19937 rng(7);
  std::string bytes(70000, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  const std::string_view all(bytes);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{255},
                          std::size_t{4096}, std::size_t{65537}, bytes.size() - 1, bytes.size()}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Crc32Combine(CrcOf(all.substr(0, cut)), CrcOf(all.substr(cut)), all.size() - cut),
              CrcOf(all));
  }
  EXPECT_EQ(Crc32Combine(CrcOf("1234"), CrcOf("56789"), 5), 0xCBF43926u);
}

// Lengths past 32 bits can't be checked against bytes here; the combination
// must still group either way: (a b) c == a (b c).
TEST(Crc32CombineTest, LongLengthsGroupEitherWay) {
  const std::uint32_t a = 0x12345678u, b = 0x9ABCDEF0u, c = 0x0F1E2D3Cu;
  const std::int64_t lengths[][2] = {{1, 1},
                                     {std::int64_t{1} << 32, 3},
                                     {(std::int64_t{5} << 30) + 7, std::int64_t{1} << 33},
                                     {(std::int64_t{1} << 62) + 1, 12345}};
  for (const auto& [lb, lc] : lengths) {
    SCOPED_TRACE(std::to_string(lb) + " " + std::to_string(lc));
    EXPECT_EQ(Crc32Combine(Crc32Combine(a, b, lb), c, lc),
              Crc32Combine(a, Crc32Combine(b, c, lc), lb + lc));
  }
  // Appending zero bytes to a message is the same as combining with their CRC.
  const std::string zeros(1000, '\0');
  EXPECT_EQ(Crc32Combine(CrcOf("abc"), CrcOf(zeros), 1000), CrcOf("abc" + zeros));
}

}  // namespace
}  // namespace qihe
