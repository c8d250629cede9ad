#include "text/utf16.h"

#include "platform/codepage.h"

namespace qihe {

namespace {
constexpr const char* kProgramCodePage = "windows-936";  // code page 936
}

Bytes TextToUtf16(const Text& text, bool withoutTerminator) {
  if (text.empty()) return {};
  // The text ends at its first zero byte, like every zero-terminated text.
  const std::string_view bytes = std::string_view(text).substr(0, text.find('\0'));
  const std::u16string units = DecodeWith(kProgramCodePage, bytes);
  Bytes out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  if (!withoutTerminator) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

Text Utf16ToText(const Bytes& utf16) {
  std::u16string units;
  units.reserve(utf16.size() / 2);
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const auto u = static_cast<char16_t>(utf16[i] | (utf16[i + 1] << 8));
    if (u == 0) break;  // a zero code unit ends the text
    units.push_back(u);
  }
  return EncodeWith(kProgramCodePage, units, '?');
}

}  // namespace qihe
