#pragma once
// The program's basic value types.
//
// Text: a byte string in the program's code page (GBK; names outside GBK are
// carried in GB18030, its superset). Positions in texts count bytes and are
// 1-based where an operation says so.
// Bytes: a counted block of raw bytes (file contents, HTTP bodies, images).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qihe {

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline Text ToText(const Bytes& bytes) { return Text(bytes.begin(), bytes.end()); }

}  // namespace qihe
