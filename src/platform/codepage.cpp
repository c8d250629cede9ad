#include "platform/codepage.h"

// The conversions themselves (DecodeWith, EncodeWith) are the system's:
// codepage_posix.cpp (ICU), codepage_win32.cpp (the Windows code pages).

namespace qihe {

namespace {

// Native names are bytes; most are UTF-8, some are not (a Latin-1 "caf\xE9").
// Each byte that is not part of valid UTF-8 travels through program texts as
// its own private-use letter kEscape + byte, which GB18030 carries and which
// turns back into that byte on the way out. A name that genuinely holds such
// a letter has its UTF-8 bytes escaped the same way, so every native name has
// exactly one program text and back.
constexpr char32_t kEscape = 0xF700;  // bytes 0x80..0xFF -> U+F780..U+F7FF

bool Escaped(char32_t c) { return c >= kEscape + 0x80 && c <= kEscape + 0xFF; }

void Append(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point, or 0 when it is not valid (overlong forms and surrogates are not).
std::size_t Utf8At(std::string_view s, char32_t* c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t len = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    *c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *c = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (b(i) & 0x3F);
  }
  if (*c < min || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

Text Gbk(std::string_view utf8) { return FromNative(utf8); }

std::string ToNative(std::string_view text) {
  const std::u16string units = DecodeWith("GB18030", text);
  std::string out;
  out.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (Escaped(c)) {
      out.push_back(static_cast<char>(c - kEscape));
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

Text FromNative(std::string_view native) {
  std::u16string units;
  units.reserve(native.size());
  for (std::size_t i = 0; i < native.size();) {
    char32_t c = 0;
    const std::size_t len = Utf8At(native.substr(i), &c);
    if (len == 0 || Escaped(c)) {
      // Not UTF-8 here (or a letter of the escape range itself): byte by byte.
      const std::size_t n = len == 0 ? 1 : len;
      for (std::size_t k = 0; k < n; ++k) {
        Append(units, kEscape + static_cast<unsigned char>(native[i + k]));
      }
      i += n;
      continue;
    }
    Append(units, c);
    i += len;
  }
  return EncodeWith("GB18030", units);
}

}  // namespace qihe
