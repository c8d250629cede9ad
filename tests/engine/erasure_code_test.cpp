// ISA-L's Reed-Solomon erasure code as recovery parts use it: three data
// stripes, two parity stripes from the Cauchy matrix, any two of the five
// rebuilt from the other three. The parity bytes are pinned, so every build
// (assembly or portable C, Linux or Windows) writes the same recovery parts.

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/crc32.h"

namespace qihe {
namespace {

constexpr int kData = 3;
constexpr int kParity = 2;
constexpr int kRows = kData + kParity;

using Matrix = std::vector<unsigned char>;
using Stripe = std::vector<unsigned char>;

// The encode matrix: kData identity rows, then the kParity Cauchy rows.
Matrix EncodeMatrix() {
  Matrix a(kRows * kData);
  gf_gen_cauchy1_matrix(a.data(), kRows, kData);
  return a;
}

// The encode matrix's parity rows alone: the coefficients that give parity.
Matrix ParityRows(const Matrix& a) { return Matrix(a.begin() + kData * kData, a.end()); }

// Applies `rows` rows of coefficients (each kData long) to the kData stripes
// `in`, giving `rows` stripes.
//
//   Apply(parityRows, 2, data)  // -> the two parity stripes
std::vector<Stripe> Apply(Matrix coefficients, int rows, const std::vector<Stripe>& in) {
  const int len = static_cast<int>(in[0].size());
  std::vector<unsigned char> tables(32 * kData * rows);
  ec_init_tables(kData, rows, coefficients.data(), tables.data());
  std::vector<Stripe> out(rows, Stripe(len));
  std::vector<unsigned char*> sources, targets;
  for (const Stripe& s : in) sources.push_back(const_cast<unsigned char*>(s.data()));
  for (Stripe& s : out) targets.push_back(s.data());
  ec_encode_data(len, kData, rows, tables.data(), sources.data(), targets.data());
  return out;
}

std::vector<Stripe> DataStripes(std::size_t len) {
  std::vector<Stripe> data(kData, Stripe(len));
  for (int i = 0; i < kData; ++i) {
    for (std::size_t j = 0; j < len; ++j)
      data[i][j] = static_cast<unsigned char>(i * 31 + j * 7 + j / 251);
  }
  return data;
}

std::uint32_t CrcOf(const Stripe& s) {
  Crc32 crc;
  crc.Update(std::span<const std::uint8_t>(s.data(), s.size()));
  return crc.Value();
}

TEST(ErasureCodeTest, CauchyRowsAreFixed) {
  const Matrix a = EncodeMatrix();
  // Identity on top; below it a[i][j] = 1 / (i ^ j) in GF(2^8) with the
  // polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
  const Matrix expected = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0xF4, 0x8E, 0x01, 0x47, 0xA7, 0x7A};
  EXPECT_EQ(a, expected);
}

TEST(ErasureCodeTest, ParityIsTheSameOnEveryBuild) {
  const Matrix a = EncodeMatrix();
  // The CRCs of the parity worked out byte by byte in GF(2^8). Short stripes
  // take ISA-L's plain loop, long ones its vector code and its tail.
  const struct {
    std::size_t len;
    std::array<std::uint32_t, kParity> parityCrcs;
  } cases[] = {
      {5, {0x153CFFB6u, 0x4EFDF4CAu}},
      {4099, {0x9C79B137u, 0x26C7D66Bu}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.len);
    const std::vector<Stripe> parity = Apply(ParityRows(a), kParity, DataStripes(c.len));
    EXPECT_EQ(CrcOf(parity[0]), c.parityCrcs[0]);
    EXPECT_EQ(CrcOf(parity[1]), c.parityCrcs[1]);
  }
}

// Loses every pair of the five stripes in turn and rebuilds both from the
// three left: the survivors' rows of the encode matrix, inverted, give the
// data; the data's rows times that inverse give any lost parity.
TEST(ErasureCodeTest, RebuildsAnyTwoLostStripes) {
  const Matrix a = EncodeMatrix();
  for (std::size_t len : {std::size_t{5}, std::size_t{4099}}) {
    std::vector<Stripe> all = DataStripes(len);
    for (Stripe& p : Apply(ParityRows(a), kParity, all)) all.push_back(p);
    for (int lost1 = 0; lost1 < kRows; ++lost1) {
      for (int lost2 = lost1 + 1; lost2 < kRows; ++lost2) {
        SCOPED_TRACE(std::to_string(len) + ": lost " + std::to_string(lost1) + " and " +
                     std::to_string(lost2));
        Matrix survivorRows;
        std::vector<Stripe> survivors;
        for (int r = 0; r < kRows; ++r) {
          if (r == lost1 || r == lost2) continue;
          survivorRows.insert(survivorRows.end(), a.begin() + r * kData,
                              a.begin() + (r + 1) * kData);
          survivors.push_back(all[r]);
        }
        Matrix inverse(kData * kData);
        ASSERT_EQ(gf_invert_matrix(survivorRows.data(), inverse.data(), kData), 0);
        // Row `lost` of the encode matrix times the inverse: the coefficients
        // that give stripe `lost` from the survivors.
        Matrix decodeRows;
        for (int lost : {lost1, lost2}) {
          for (int j = 0; j < kData; ++j) {
            unsigned char sum = 0;
            for (int i = 0; i < kData; ++i)
              sum ^= gf_mul(a[lost * kData + i], inverse[i * kData + j]);
            decodeRows.push_back(sum);
          }
        }
        const std::vector<Stripe> rebuilt = Apply(decodeRows, 2, survivors);
        EXPECT_TRUE(rebuilt[0] == all[lost1]);
        EXPECT_TRUE(rebuilt[1] == all[lost2]);
      }
    }
  }
}

}  // namespace
}  // namespace qihe
