#include "text/text_internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/codepage.h"

namespace qihe::text_internal {
namespace {

bool InRange(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

unsigned char FoldAscii(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x81 || b == 0xFF || i + 1 >= text.size()) return 1;
  const auto b2 = static_cast<unsigned char>(text[i + 1]);
  if (InRange(b2, 0x30, 0x39)) {
    if (i + 3 < text.size() && InRange(static_cast<unsigned char>(text[i + 2]), 0x81, 0xFE) &&
        InRange(static_cast<unsigned char>(text[i + 3]), 0x30, 0x39)) {
      return 4;
    }
    return 1;
  }
  if (InRange(b2, 0x40, 0xFE) && b2 != 0x7F) return 2;
  return 1;
}

std::size_t NextBoundary(std::string_view text, std::size_t from) {
  std::size_t i = 0;
  while (i < from && i < text.size()) i += CharLength(text, i);
  return i;
}

bool CharactersMatchAt(std::string_view text, std::size_t i, std::string_view needle,
                       bool ignoreCase) {
  if (i + needle.size() > text.size()) return false;
  if (!ignoreCase) {
    if (text.compare(i, needle.size(), needle) != 0) return false;
  } else {
    // Letters fold only where they are whole characters (not trail bytes).
    std::size_t j = 0;
    while (j < needle.size()) {
      const std::size_t len = CharLength(needle, j);
      if (len == 1) {
        if (FoldAscii(static_cast<unsigned char>(text[i + j])) !=
            FoldAscii(static_cast<unsigned char>(needle[j]))) {
          return false;
        }
        // The text's character at this point must be one byte as well.
        if (CharLength(text, i + j) != 1) return false;
      } else if (text.compare(i + j, len, needle, j, len) != 0) {
        return false;
      }
      j += len;
    }
  }
  // A match must end at a character boundary of the text.
  std::size_t end = i;
  while (end < i + needle.size()) end += CharLength(text, end);
  return end == i + needle.size();
}

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreCase) {
  std::size_t i = NextBoundary(text, from);
  if (needle.empty()) return i;
  for (; i + needle.size() <= text.size(); i += CharLength(text, i)) {
    if (CharactersMatchAt(text, i, needle, ignoreCase)) return i;
  }
  return std::string::npos;
}

namespace {

// GB18030 reads every GBK text and the four-byte codes the program uses
// for names outside GBK; invalid bytes become U+FFFD.
constexpr const char* kTextCodePage = "GB18030";

// The two-byte characters, looked up once from the converter (0: ask the
// converter, as for four-byte codes and invalid bytes).
struct TwoByteTable {
  static constexpr std::size_t kTrails = 0xFF - 0x40;
  char16_t units[(0xFF - 0x81) * kTrails] = {};

  TwoByteTable() {
    // Every pair in one conversion; each gives one unit where the system's
    // table is complete, else the pairs go one by one.
    std::string pairs;
    pairs.reserve(sizeof(units) / sizeof(units[0]) * 2);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        pairs.push_back(static_cast<char>(lead));
        pairs.push_back(static_cast<char>(trail));
      }
    }
    const std::u16string all = DecodeWith(kTextCodePage, pairs);
    const bool whole = all.size() * 2 == pairs.size();
    for (std::size_t k = 0; k * 2 < pairs.size(); ++k) {
      const auto lead = static_cast<unsigned char>(pairs[k * 2]);
      const auto trail = static_cast<unsigned char>(pairs[k * 2 + 1]);
      char16_t u = 0;
      if (whole) {
        u = all[k];
      } else {
        const std::u16string one =
            DecodeWith(kTextCodePage, std::string_view(pairs).substr(k * 2, 2));
        if (one.size() == 1) u = one[0];
      }
      if (u != 0xFFFD) units[(lead - 0x81) * kTrails + (trail - 0x40)] = u;
    }
  }
  char16_t Find(unsigned char lead, unsigned char trail) const {
    return units[(lead - 0x81u) * kTrails + (trail - 0x40u)];
  }
};

}  // namespace

std::u16string DecodeProgramText(std::string_view text, std::vector<std::uint32_t>* unitToByte) {
  std::u16string out;
  DecodeProgramText(text, &out, unitToByte);
  return out;
}

void DecodeProgramText(std::string_view text, std::u16string* unitsOut,
                       std::vector<std::uint32_t>* unitToByte) {
  static const TwoByteTable table;
  std::u16string& out = *unitsOut;
  if (unitToByte) unitToByte->clear();
  if (text.size() > INT32_MAX) text = text.substr(0, 0);
  // Every byte gives at most one code unit (four bytes give at most two).
  out.resize(text.size());
  if (unitToByte) unitToByte->resize(text.size() + 1);
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out[units] = b;
      if (unitToByte) (*unitToByte)[units] = static_cast<std::uint32_t>(i);
      ++units;
      ++i;
      continue;
    }
    const std::size_t len = CharLength(text, i);
    if (len == 2) {
      const char16_t u = table.Find(b, static_cast<unsigned char>(text[i + 1]));
      if (u != 0) {
        out[units] = u;
        if (unitToByte) (*unitToByte)[units] = static_cast<std::uint32_t>(i);
        ++units;
        i += 2;
        continue;
      }
    }
    // A four-byte code or an invalid byte: the converter decides (GB18030
    // has no shift states, so a character converts on its own). One
    // character gives one unit or a surrogate pair, else U+FFFD.
    char16_t* dst = out.data() + units;
    const std::u16string one = DecodeWith(kTextCodePage, text.substr(i, len));
    if (!one.empty() && one.size() <= std::min<std::size_t>(len, 2)) {
      dst = std::copy(one.begin(), one.end(), dst);
    } else {
      *dst++ = 0xFFFD;
    }
    for (char16_t* p = out.data() + units; p < dst; ++p) {
      if (unitToByte) (*unitToByte)[units] = static_cast<std::uint32_t>(i);
      ++units;
    }
    i += len;
  }
  out.resize(units);
  if (unitToByte) {
    unitToByte->resize(units + 1);
    (*unitToByte)[units] = static_cast<std::uint32_t>(text.size());
  }
}

std::size_t UnitToByte(const std::vector<std::uint32_t>& unitToByte, std::size_t unit) {
  if (unitToByte.empty()) return 0;
  if (unit >= unitToByte.size()) return unitToByte.back();
  return unitToByte[unit];
}

std::string_view SpanBytes(std::string_view subject, const std::vector<std::uint32_t>& unitToByte,
                           const RegexSpan& span) {
  if (!span.IsSet()) return {};
  const std::size_t b = UnitToByte(unitToByte, span.begin);
  const std::size_t e = UnitToByte(unitToByte, span.end);
  if (b > subject.size() || e < b) return {};
  return subject.substr(b, std::min(e, subject.size()) - b);
}

Text ExpandReplace(std::string_view subject, const std::vector<std::uint32_t>& unitToByte,
                   const RegexMatches& matches, std::string_view replacement, int captureCount) {
  Text out;
  out.reserve(subject.size());
  std::size_t copied = 0;  // bytes of the subject already copied
  for (std::size_t k = 0; k < matches.size(); ++k) {
    const RegexSpan whole = matches.Span(k, 0);
    if (!whole.IsSet()) continue;
    const std::size_t mb = UnitToByte(unitToByte, whole.begin);
    const std::size_t me = UnitToByte(unitToByte, whole.end);
    if (mb < copied || me < mb || me > subject.size()) continue;
    out.append(subject.substr(copied, mb - copied));
    // '$' never occurs inside a multi-byte character, so the template can be
    // read byte by byte.
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      if (c != '$' || i + 1 >= replacement.size()) {
        out.push_back(c);
        continue;
      }
      const char n = replacement[i + 1];
      if (n == '$') {
        out.push_back('$');
        ++i;
      } else if (n == '&') {
        out.append(subject.substr(mb, me - mb));
        ++i;
      } else if (n == '`') {
        out.append(subject.substr(0, mb));
        ++i;
      } else if (n == '\'') {
        out.append(subject.substr(me));
        ++i;
      } else if (n >= '0' && n <= '9') {
        int index = n - '0';
        std::size_t used = 1;
        if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
          const int two = index * 10 + (replacement[i + 2] - '0');
          if (two >= 1 && two <= captureCount) {
            index = two;
            used = 2;
          }
        }
        if (index == 0 || index > captureCount) {
          out.push_back('$');  // not a group reference: stays as written
          continue;
        }
        out.append(
            SpanBytes(subject, unitToByte, matches.Span(k, static_cast<std::size_t>(index))));
        i += used;
      } else {
        out.push_back('$');
      }
    }
    copied = me;
  }
  out.append(subject.substr(copied));
  return out;
}

}  // namespace qihe::text_internal
