#pragma once
// How the window turns the texts of its input boxes into counts and sizes.
//
// A text converts to the decimal number it starts with, after leading and
// trailing blanks: an optional sign, digits with an optional fraction and an
// optional exponent ("1e3" is 1000). Whatever follows the number is ignored
// ("12abc" is 12). A text that does not start with a number ("", "abc",
// "0x10", "inf") converts to 0. The number is then truncated toward zero.
// Values beyond the target type are clamped to its range, never wrapped.

#include <cstdint>
#include <string_view>

namespace qihe {

// The decimal number the text starts with, 0 when there is none.
//   TextToNumber(" 1.5kg") == 1.5;  TextToNumber("1e3") == 1000
double TextToNumber(std::string_view text);

// Whether the text is a plain decimal number and nothing else: an optional
// "-", digits with an optional fraction; no blanks, "+", exponent or other
// bytes. What the command line asks of its numbers before TextToNumber reads
// them.
//   IsPlainDecimal("-1.5") == true;  IsPlainDecimal("1e3") == false
bool IsPlainDecimal(std::string_view text);

// The number of parts for splitting by count: truncated toward zero, clamped
// to a signed 32-bit integer.
std::int32_t CountFromText(std::string_view text);

// The byte size for splitting by size: the number is truncated toward zero
// first, then multiplied by the unit of the unit box's selected index
// (0 bytes, 1 KB, 2 MB; any other index counts as bytes). Computed in 64 bits
// and clamped, so 4096 MB stays 4294967296 bytes for the engine to lower.
std::int64_t SizeFromText(std::string_view text, int unitIndex);

// The number of recovery parts a split is to write: a whole number from 1,
// digits only between optional blanks, clamped to a signed 32-bit integer
// (the engine refuses more than the set can take). -1 for any other text, so
// the window can refuse it before it starts anything.
//   RecoveryCountFromText(" 2") == 2;  RecoveryCountFromText("0") == -1
//   RecoveryCountFromText("1.5") == -1
std::int32_t RecoveryCountFromText(std::string_view text);

}  // namespace qihe
