/*
 * Reads numbers out of typed text in two stages: TextToNumber parses a leading decimal into a
 * double, and TruncateClamped turns that double into an integer of the wanted width. The count and
 * size functions chain the two. IsPlainDecimal and RecoveryCountFromText check the characters
 * themselves, because TextToNumber accepts trailing text without a word.
 */
#include "shell/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qihe {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Truncates toward zero and clamps into [lo, hi].
template <typename Int>
Int TruncateClamped(double value) {
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  // The largest double below 2^(bits-1): converting hi itself would overflow.
  const double hi = std::nextafter(-lo, 0.0);
  double t = std::trunc(value);
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(t)) return 0;
  if (t <= lo) return std::numeric_limits<Int>::min();
  if (t >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(t);
}

}  // namespace

double TextToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // The sign is taken off by hand because from_chars refuses a leading '+'. The digit test below
  // then sees what follows, so "+-5" gives 0.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Only plain decimal notation: a digit, or a point followed by a digit.
  // This keeps out "inf", "nan" and hexadecimal forms.
  if (i >= text.size()) return 0;
  if (!IsDigit(text[i]) && !(text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
    return 0;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                   std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large: from_chars leaves the value unset. Decide between huge and
    // tiny by whether the exponent is negative.
    std::string_view rest = text.substr(i);
    std::size_t e = rest.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
    // "1e-999" becomes 0 and "1e999" infinity, which TruncateClamped later turns into the type's
    // maximum.
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

bool IsPlainDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  // Without a point this is the whole text. A second point lands in the fraction and fails the
  // digit test, as in "1.2.3".
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  auto digits = [](std::string_view s) {
    for (char c : s) {
      if (!IsDigit(c)) return false;
    }
    return true;
  };
  // One digit on either side is enough: "5." and ".5" pass, "." and "-" do not.
  return whole.size() + fraction.size() > 0 && digits(whole) && digits(fraction);
}

std::int32_t CountFromText(std::string_view text) {
  return TruncateClamped<std::int32_t>(TextToNumber(text));
}

std::int64_t SizeFromText(std::string_view text, int unitIndex) {
  std::int64_t size = TruncateClamped<std::int64_t>(TextToNumber(text));
  std::int64_t factor = unitIndex == 1 ? 1024 : unitIndex == 2 ? 1048576 : 1;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Compared by division before multiplying, since signed overflow is undefined. With KB the limit
  // is 9007199254740991; one more would make 2^63.
  if (size > kMax / factor) return kMax;
  if (size < kMin / factor) return kMin;
  return size * factor;
}

std::int32_t RecoveryCountFromText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return -1;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
  }
  const std::int32_t count = CountFromText(text);
  // Turns "0" and "000" into -1 as well.
  return count >= 1 ? count : -1;
}

}  // namespace qihe
