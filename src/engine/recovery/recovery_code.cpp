#include "engine/recovery/recovery_code.h"

#include <isa-l/erasure_code.h>

#include <algorithm>

namespace qihe {
namespace {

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
  if (length == 0 || outputs == 0) return;
  ec_encode_data(static_cast<int>(length), inputs, outputs,
                 const_cast<unsigned char*>(tables.data()), const_cast<unsigned char**>(in),
                 const_cast<unsigned char**>(out));
}

RecoveryCode::RecoveryCode(int k, int m)
    : k_(k), m_(m), matrix_(static_cast<std::size_t>((k + m) * k)) {
  gf_gen_cauchy1_matrix(matrix_.data(), k + m, k);
}

CodeTables RecoveryCode::EncodeTables() const {
  return TablesFor(k_, m_, matrix_.data() + static_cast<std::ptrdiff_t>(k_ * k_));
}

bool RecoveryCode::DecodeTables(std::span<const int> have, std::span<const int> lost,
                                CodeTables* out) const {
  const auto k = static_cast<std::size_t>(k_);
  if (have.size() != k) return false;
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
  if (gf_invert_matrix(chosen.data(), inverse.data(), k_) != 0) return false;
  std::vector<std::uint8_t> rows;
  for (const int row : lost) {
    if (row < 0 || row >= k_) return false;
    rows.insert(rows.end(), inverse.begin() + static_cast<std::ptrdiff_t>(row) * k_,
                inverse.begin() + static_cast<std::ptrdiff_t>(row + 1) * k_);
  }
  *out = TablesFor(k_, static_cast<int>(lost.size()), rows.data());
  return true;
}

}  // namespace qihe
