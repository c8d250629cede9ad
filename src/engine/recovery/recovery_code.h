#pragma once
// The erasure code of a set: k data rows (the parts, padded with zeros to the
// longest) and m recovery rows made from them, byte by byte, over GF(2^8)
// with ISA-L's Cauchy matrix. Any k of the k + m rows give back the others,
// so any m lost parts can be rebuilt.
//
//   RecoveryCode code(5, 2);
//   CodeTables make = code.EncodeTables();        // rows 5 and 6 from rows 0..4
//   CodeTables back;
//   code.DecodeTables({0, 1, 3, 4, 5}, {2}, &back);  // row 2 from four parts and recovery row 5

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qihe {

// Tables that make `outputs` rows from `inputs` rows; see RecoveryCode.
// Tables of several codes (a set's groups) join into one for a single pass,
// each code taking its own inputs and outputs of the pass:
//   CodeTables both;
//   both.Join(groupA.EncodeTables(), {0, 2, 4}, {0});  // inputs 0, 2, 4 make output 0
//   both.Join(groupB.EncodeTables(), {1, 3}, {1});
struct CodeTables {
  // One code's tables and the rows of the pass they take, in the code's order.
  struct Share {
    std::vector<int> in, out;
    std::vector<std::uint8_t> tables;
  };

  int inputs = 0;
  int outputs = 0;
  std::vector<std::uint8_t> tables;  // ISA-L's expanded tables, 32 * inputs * outputs bytes
  std::vector<Share> shares;         // joined codes; then `tables` is unused

  // Makes `length` bytes of each output row from the same bytes of the inputs.
  //   make.Apply(4096, data, coding);  // data[inputs], coding[outputs]
  void Apply(std::size_t length, std::uint8_t* const* inputs, std::uint8_t* const* outputs) const;

  // Adds `code`, which reads inputs `in` of the pass and makes its outputs
  // `out` (code.inputs and code.outputs of them), to the joined tables.
  void Join(const CodeTables& code, std::vector<int> in, std::vector<int> out);
};

class RecoveryCode {
 public:
  // 1 <= k, 1 <= m, k + m <= 255.
  RecoveryCode(int k, int m);

  // Rows k .. k + m - 1 (recovery rows 1 .. m) from rows 0 .. k - 1.
  CodeTables EncodeTables() const;

  // Rows `lost` (0-based, below k + m: data rows, or recovery rows to check
  // a recovery part against) from the k rows `have` (0-based numbers of rows
  // in 0 .. k + m - 1, each once), fed to Apply in that order. False when
  // `have` doesn't hold k distinct rows of the code.
  bool DecodeTables(std::span<const int> have, std::span<const int> lost, CodeTables* out) const;

 private:
  int k_;
  int m_;
  std::vector<std::uint8_t> matrix_;  // (k + m) x k, the identity on top
};

}  // namespace qihe
