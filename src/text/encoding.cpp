#include "text/encoding.h"

#include <algorithm>
#include <string_view>

#include "platform/codepage.h"
#include "text/replace.h"

namespace qihe {
namespace {

struct NamedCodePage {
  std::int32_t codePage;
  const char* converter;
};

// Code pages whose ICU converter is not simply "windows-<n>" or "ibm-<n>",
// or where that name would give the wrong table.
constexpr NamedCodePage kCodePages[] = {
    {0, "windows-936"},       // the program's code page
    {1, "windows-936"},       // the OEM code page of the same system
    {3, "windows-936"},       // the thread's code page
    {936, "windows-936"},     {54936, "windows-54936"}, {20936, "GB2312"},
    {51936, "GB2312"},        {52936, "HZ"},            {65001, "UTF-8"},
    {65000, "UTF-7"},         {1200, "UTF-16LE"},       {1201, "UTF-16BE"},
    {12000, "UTF-32LE"},      {12001, "UTF-32BE"},      {932, "windows-932"},
    {949, "windows-949"},     {950, "windows-950"},     {874, "windows-874"},
    {20127, "US-ASCII"},      {20866, "KOI8-R"},        {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},    {28592, "ISO-8859-2"},    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},    {28595, "ISO-8859-5"},    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},    {28598, "ISO-8859-8"},    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},   {28605, "ISO-8859-15"},   {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},   {50221, "ISO-2022-JP"},   {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},   {50227, "ISO-2022-CN"},   {51932, "EUC-JP"},
    {20932, "EUC-JP"},        {51949, "EUC-KR"},        {10000, "macintosh"},
    {10006, "x-mac-greek"},   {10007, "x-mac-cyrillic"}, {10029, "x-mac-ce"},
    {10081, "x-mac-turkish"},
};

bool ConverterExists(const std::string& name) {
  bool ok = false;
  DecodeWith(name.c_str(), {}, &ok);
  return ok;
}

// Little-endian UTF-16 bytes, plus the zero unit.
Bytes UnitsToBytes(std::u16string_view units, bool terminator) {
  Bytes out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  if (terminator) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

// The code units of a UTF-16LE byte array up to its first zero unit.
std::u16string BytesToUnits(const Bytes& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return units;
}

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

Text CutAtZero(Text text) {
  const std::size_t zero = text.find('\0');
  if (zero != Text::npos) text.resize(zero);
  return text;
}

}  // namespace

std::string CodePageConverterName(std::int32_t codePage) {
  for (const NamedCodePage& known : kCodePages) {
    if (known.codePage == codePage) return known.converter;
  }
  if (codePage <= 0) return {};
  const std::string number = std::to_string(codePage);
  // Windows code pages ICU knows by their Windows number (windows-125x,
  // windows-5700x, ...), then the IBM ones (DOS and EBCDIC: 437, 850, 037,
  // 1026, 1140.., and the 20xxx EBCDIC pages as ibm-xxx).
  if (ConverterExists("windows-" + number)) return "windows-" + number;
  if (codePage < 1200 || (codePage >= 1140 && codePage <= 1149)) {
    if (ConverterExists("ibm-" + number)) return "ibm-" + number;
  }
  if (codePage >= 20273 && codePage <= 20924) {
    const std::string ebcdic = "ibm-" + std::to_string(codePage - 20000);
    if (ConverterExists(ebcdic)) return ebcdic;
  }
  return {};
}

Bytes CodePageToUtf16(const Text& text, std::int32_t codePage) {
  const std::string converter = CodePageConverterName(codePage);
  if (converter.empty()) return {};
  bool ok = false;
  const std::u16string units = DecodeWith(converter.c_str(), UpToZero(text), &ok);
  if (!ok) return {};
  return UnitsToBytes(units, true);
}

Text Utf16ToCodePage(const Bytes& utf16, std::int32_t codePage) {
  const std::string converter = CodePageConverterName(codePage);
  if (converter.empty() || utf16.empty()) return {};
  bool ok = false;
  Text out = EncodeWith(converter.c_str(), BytesToUnits(utf16), '?', &ok);
  if (!ok) return {};
  return CutAtZero(std::move(out));
}

Text Utf8ToGbk(const Text& utf8) {
  // Utf16ToCodePage(CodePageToUtf16(utf8, 65001), 936) without the byte
  // array in between: the text ends at its first zero byte, and no zero
  // comes out of a conversion of text without one.
  bool ok = false;
  const std::u16string units = DecodeWith("UTF-8", UpToZero(utf8), &ok);
  if (!ok || units.empty()) return {};
  return EncodeWith("windows-936", units, '?');
}

Text ReplacePairs(const Text& text, std::optional<std::int32_t> count, std::int32_t start,
                  bool caseSensitive, const Text& search1, const Text& replacement1,
                  const Text& search2, const Text& replacement2, const Text& search3,
                  const Text& replacement3, const Text& search4, const Text& replacement4,
                  const Text& search5, const Text& replacement5) {
  const std::pair<const Text*, const Text*> pairs[] = {
      {&search1, &replacement1}, {&search2, &replacement2}, {&search3, &replacement3},
      {&search4, &replacement4}, {&search5, &replacement5}};
  ReplaceOptions options;
  options.from = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
  options.ignoreCase = !caseSensitive;
  if (count) options.count = static_cast<std::size_t>(std::max<std::int32_t>(*count, 0));
  Text result = text;
  for (const auto& [search, replacement] : pairs) {
    result = ReplaceAll(result, *search, *replacement, options);
  }
  return result;
}

}  // namespace qihe
