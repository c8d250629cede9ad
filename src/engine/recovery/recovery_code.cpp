/*
 * Turns the code's matrix into ISA-L tables and runs them over rows of bytes. The constructor
 * builds the matrix once; EncodeTables takes its recovery rows as they are, while DecodeTables
 * derives new rows from the inverse of those at hand. Both give a CodeTables, which Apply runs
 * alone or, after Join, as one of several codes in a pass.
 */
#include "engine/recovery/recovery_code.h"

#include <isa-l/erasure_code.h>

#include <algorithm>

namespace qihe {
namespace {

// `rows` holds outputs x inputs coefficients, one output row after another. ISA-L's signature
// lacks const but it only reads them.
CodeTables TablesFor(int inputs, int outputs, const std::uint8_t* rows) {
  CodeTables t;
  t.inputs = inputs;
  t.outputs = outputs;
  t.tables.resize(static_cast<std::size_t>(32 * inputs * outputs));
  ec_init_tables(inputs, outputs, const_cast<unsigned char*>(rows), t.tables.data());
  return t;
}

}  // namespace

void CodeTables::Apply(std::size_t length, std::uint8_t* const* in,
                       std::uint8_t* const* out) const {
  // `length` must fit an int, which is what ISA-L takes.
  if (length == 0 || outputs == 0) return;
  if (shares.empty()) {
    ec_encode_data(static_cast<int>(length), inputs, outputs,
                   const_cast<unsigned char*>(tables.data()), const_cast<unsigned char**>(in),
                   const_cast<unsigned char**>(out));
    return;
  }
  std::vector<unsigned char*> from, to;
  for (const Share& share : shares) {
    if (share.out.empty()) continue;
    from.clear();
    to.clear();
    // Each share's tables expect its rows in the order the code was made with, so the pointers are
    // picked in the order of `in` and `out`, unsorted.
    for (const int i : share.in) from.push_back(in[i]);
    for (const int o : share.out) to.push_back(out[o]);
    ec_encode_data(static_cast<int>(length), static_cast<int>(from.size()),
                   static_cast<int>(to.size()), const_cast<unsigned char*>(share.tables.data()),
                   from.data(), to.data());
  }
}

// The pass grows to the highest row used: joining inputs {0, 2, 4} and then {1, 3} leaves `inputs`
// at 5. Only the tables of `code` itself are taken, so it must be a single code, not a joined one.
void CodeTables::Join(const CodeTables& code, std::vector<int> in, std::vector<int> out) {
  inputs = std::max(inputs, in.empty() ? 0 : *std::max_element(in.begin(), in.end()) + 1);
  outputs = std::max(outputs, out.empty() ? 0 : *std::max_element(out.begin(), out.end()) + 1);
  shares.push_back({std::move(in), std::move(out), code.tables});
}

RecoveryCode::RecoveryCode(int k, int m)
    : k_(k), m_(m), matrix_(static_cast<std::size_t>((k + m) * k)) {
  gf_gen_cauchy1_matrix(matrix_.data(), k + m, k);
}

// Skips the k x k identity on top: for k = 5 and m = 2 the recovery rows start at byte 25 of 35.
CodeTables RecoveryCode::EncodeTables() const {
  return TablesFor(k_, m_, matrix_.data() + static_cast<std::ptrdiff_t>(k_ * k_));
}

bool RecoveryCode::DecodeTables(std::span<const int> have, std::span<const int> lost,
                                CodeTables* out) const {
  const auto k = static_cast<std::size_t>(k_);
  if (have.size() != k) return false;
  // Sorted as a copy, since the order of `have` fixes the order of the inputs in Apply.
  std::vector<int> seen(have.begin(), have.end());
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end() || seen.front() < 0 ||
      seen.back() >= k_ + m_) {
    return false;
  }
  // The rows we have are `chosen` x data; its inverse gives the data back.
  std::vector<std::uint8_t> chosen(k * k), inverse(k * k);
  for (std::size_t r = 0; r < k; ++r) {
    std::copy_n(matrix_.begin() + static_cast<std::ptrdiff_t>(have[r]) * k_, k,
                chosen.begin() + static_cast<std::ptrdiff_t>(r * k));
  }
  // The inversion overwrites `chosen`, which isn't used afterwards.
  if (gf_invert_matrix(chosen.data(), inverse.data(), k_) != 0) return false;
  // Row r of the code is matrix row r times the data, so matrix row r
  // times the inverse makes it from the rows we have.
  std::vector<std::uint8_t> rows;
  for (const int row : lost) {
    if (row < 0 || row >= k_ + m_) return false;
    const std::uint8_t* wanted = matrix_.data() + static_cast<std::ptrdiff_t>(row) * k_;
    for (std::size_t c = 0; c < k; ++c) {
      std::uint8_t sum = 0;
      for (std::size_t j = 0; j < k; ++j) {
        // In GF(2^8) addition is XOR. For a lost data row `wanted` has a single 1, so the sum is
        // just that row of the inverse.
        sum ^= gf_mul(wanted[j], inverse[j * k + c]);
      }
      rows.push_back(sum);
    }
  }
  *out = TablesFor(k_, static_cast<int>(lost.size()), rows.data());
  return true;
}

}  // namespace qihe
