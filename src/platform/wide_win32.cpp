/*
 * Converts between narrow texts and UTF-16 by two routes: program texts go through the GB18030
 * codec, the other kinds through the Windows calls, run once to measure and once to fill.
 */
#include "platform/wide_win32.h"

#include <windows.h>

#include <algorithm>

#include "platform/codepage.h"

namespace qihe {
namespace {

// Both callers deal with kProgram first, so 936 here means kGbk.
UINT CodePageOf(WideFrom from) { return from == WideFrom::kUtf8 ? CP_UTF8 : 936; }

}  // namespace

std::wstring Wide(std::string_view text, WideFrom from) {
  if (text.empty()) return {};
  if (from == WideFrom::kProgram) {
    const std::u16string units = DecodeWith("GB18030", text);
    return std::wstring(units.begin(), units.end());
  }
  const UINT cp = CodePageOf(from);
  const int size = static_cast<int>(text.size());
  // With an explicit length no terminating null is counted: "a" gives n = 1. A failed call gives 0
  // and so an empty result.
  const int n = ::MultiByteToWideChar(cp, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) ::MultiByteToWideChar(cp, 0, text.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide, WideFrom to) {
  if (wide.empty()) return {};
  if (to == WideFrom::kProgram) {
    // wchar_t has 16 bits on Windows, so the units are viewed in place, not copied.
    return EncodeWith(
        "GB18030", std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()),
        '?');
  }
  const UINT cp = CodePageOf(to);
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(cp, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(cp, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace qihe
