// CRC-32 (the zlib/gzip polynomial) over 1 GiB in memory: ISA-L's
// crc32_gzip_refl beside zlib's crc32_z. Both run over the same 64 MiB block
// of random bytes, 16 times, best of 5 rounds; the two must agree.
//
//   crc32_bench [--mib 1024]
#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The size must stay a multiple of 8, because main fills the block with 8-byte copies and a
// remainder would make the last copy run past the end.
constexpr std::size_t kBlock = std::size_t{64} << 20;

// Each pass feeds the previous CRC back in, so the result is that of the block repeated `passes`
// times. Every round restarts from 0 and so stores the same value. With `rounds` below 1 nothing
// is stored and 1e30 comes back.
template <typename Crc>
double BestSeconds(const std::vector<unsigned char>& block, int rounds, int passes, Crc crc,
                   std::uint32_t* value) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t c = 0;
    for (int p = 0; p < passes; ++p) c = crc(c, block.data(), block.size());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    *value = c;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long mib = 1024;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtol(argv[i + 1], nullptr, 10);
  }
  // Only whole blocks are run: 1024 gives 16 passes, 100 gives 1, and anything under 64, including
  // text that strtol reads as 0, still gives one.
  const int passes = static_cast<int>(std::max<long>(1, mib / 64));
  std::vector<unsigned char> block(kBlock);
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i < block.size(); i += 8) {
    const std::uint64_t v = random();
    std::memcpy(&block[i], &v, 8);
  }

  std::uint32_t isal = 0;
  std::uint32_t zlib = 0;
  const double isalSeconds = BestSeconds(
      block, 5, passes,
      [](std::uint32_t c, const unsigned char* p, std::size_t n) {
        return crc32_gzip_refl(c, p, n);
      },
      &isal);
  const double zlibSeconds = BestSeconds(
      block, 5, passes,
      [](std::uint32_t c, const unsigned char* p, std::size_t n) {
        return static_cast<std::uint32_t>(crc32_z(c, p, n));
      },
      &zlib);
  if (isal != zlib) {
    std::fprintf(stderr, "the two CRCs differ: %08X vs %08X\n", isal, zlib);
    return 1;
  }
  // Decimal gigabytes, unlike the MiB in the heading: 16 passes are 1024 MiB, or about 1.07 GB.
  const double gb = static_cast<double>(kBlock) * passes / 1e9;
  std::printf("CRC-32 of %d MiB in memory, best of 5 (crc %08X)\n", passes * 64, isal);
  std::printf("  ISA-L crc32_gzip_refl %8.2f GB/s\n", gb / isalSeconds);
  std::printf("  zlib  crc32_z         %8.2f GB/s\n", gb / zlibSeconds);
  // Both sides process the same bytes, so the inverted time ratio is the speed ratio; above 1
  // ISA-L is faster.
  std::printf("  ISA-L / zlib          %8.2f x\n", zlibSeconds / isalSeconds);
  return 0;
}
