// DecodeWith and EncodeWith on Windows: the system's code pages
// (MultiByteToWideChar, WideCharToMultiByte). The converter names are the
// ones the rest of the program uses on every system (ICU's names, as in
// text/encoding.cpp); each stands for one Windows code page.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/codepage.h"

namespace qihe {
namespace {

// Code pages Windows converts itself; UTF-16 and UTF-32 are done here.
enum class Form { kCodePage, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

struct Target {
  Form form = Form::kCodePage;
  UINT codePage = 0;
};

struct NamedTarget {
  const char* name;  // lower case
  Target target;
};

constexpr NamedTarget kNames[] = {
    {"utf-8", {Form::kCodePage, CP_UTF8}},     {"utf8", {Form::kCodePage, CP_UTF8}},
    {"utf-7", {Form::kCodePage, CP_UTF7}},     {"utf-16le", {Form::kUtf16Le, 0}},
    {"utf-16be", {Form::kUtf16Be, 0}},         {"utf-32le", {Form::kUtf32Le, 0}},
    {"utf-32be", {Form::kUtf32Be, 0}},         {"gbk", {Form::kCodePage, 936}},
    {"cp936", {Form::kCodePage, 936}},         {"x-gbk", {Form::kCodePage, 936}},
    {"gb2312", {Form::kCodePage, 20936}},      {"hz", {Form::kCodePage, 52936}},
    {"big5", {Form::kCodePage, 950}},          {"shift_jis", {Form::kCodePage, 932}},
    {"windows-31j", {Form::kCodePage, 932}},   {"euc-jp", {Form::kCodePage, 20932}},
    {"euc-kr", {Form::kCodePage, 51949}},      {"iso-2022-jp", {Form::kCodePage, 50220}},
    {"iso-2022-kr", {Form::kCodePage, 50225}}, {"iso-2022-cn", {Form::kCodePage, 50227}},
    {"us-ascii", {Form::kCodePage, 20127}},    {"koi8-r", {Form::kCodePage, 20866}},
    {"koi8-u", {Form::kCodePage, 21866}},      {"macintosh", {Form::kCodePage, 10000}},
    {"x-mac-greek", {Form::kCodePage, 10006}}, {"x-mac-cyrillic", {Form::kCodePage, 10007}},
    {"x-mac-ce", {Form::kCodePage, 10029}},    {"x-mac-turkish", {Form::kCodePage, 10081}},
};

// GB18030 is code page 54936; where the system lacks it (Wine), GBK's 936
// is the closest it has: names outside GBK then can't pass.
UINT Gb18030CodePage() {
  static const UINT page = ::IsValidCodePage(54936) ? 54936 : 936;
  return page;
}

std::optional<UINT> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  UINT n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<UINT>(c - '0');
  }
  return n;
}

// "windows-936" -> 936, "ibm-437" -> 437, "ibm-273" -> 20273 (EBCDIC),
// "ISO-8859-5" -> 28595, "GB18030" -> 54936 (or 936), "UTF-16LE" -> UTF-16.
std::optional<Target> Find(const char* converter) {
  if (!converter || !*converter) return std::nullopt;
  std::string name(converter);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto valid = [](UINT page) -> std::optional<Target> {
    if (!::IsValidCodePage(page)) return std::nullopt;
    return Target{Form::kCodePage, page};
  };
  if (name == "gb18030") return Target{Form::kCodePage, Gb18030CodePage()};
  for (const NamedTarget& n : kNames) {
    if (name == n.name) {
      return n.target.form == Form::kCodePage ? valid(n.target.codePage) : n.target;
    }
  }
  const auto suffix = [&](std::string_view prefix) -> std::optional<UINT> {
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return Number(std::string_view(name).substr(prefix.size()));
  };
  if (auto n = suffix("windows-")) return valid(*n);
  if (auto n = suffix("cp")) return valid(*n);
  if (auto n = suffix("iso-8859-"); n && *n >= 1 && *n <= 15) return valid(28590 + *n);
  if (auto n = suffix("ibm-")) {
    // DOS and EBCDIC pages by their own number; the 20xxx EBCDIC pages by
    // their IBM number.
    if (auto page = valid(*n)) return page;
    return valid(20000 + *n);
  }
  return std::nullopt;
}

// Pages whose conversions take neither flags nor a default character:
// UTF-8, UTF-7, GB18030, HZ, ISO-2022, ISCII and Symbol.
bool TakesNoFlags(UINT page) {
  return page == CP_UTF8 || page == CP_UTF7 || page == 54936 || page == 52936 || page == 42 ||
         (page >= 50220 && page <= 50229) || (page >= 57002 && page <= 57011);
}

// A one-character conversion for the slow path: the unit it gives, or
// U+FFFD when `bytes` is no character of the page.
void DecodeOne(UINT page, std::string_view bytes, std::u16string& out) {
  wchar_t buf[4];
  const int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), buf, 4);
  if (n <= 0) {
    out.push_back(u'\uFFFD');
  } else {
    out.append(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
  }
}

// UTF-8 with invalid parts: each maximal invalid part becomes one U+FFFD
// (the Unicode recommendation; systems differ here, so it is done here).
std::u16string DecodeUtf8Loosely(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = b(i);
    std::size_t need = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, c = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, c = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= need && i + k < bytes.size(); ++k) {
      const unsigned char t = b(i + k);
      if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) break;
      c = (c << 6) | (t & 0x3F);
    }
    if (k <= need) {  // cut short: the bytes so far are one invalid part
      out.push_back(u'\uFFFD');
      i += k;
      continue;
    }
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += need + 1;
  }
  return out;
}

std::u16string DecodeCodePage(UINT page, std::string_view bytes) {
  // Sizes are ints here; texts beyond 2 GB are not program texts.
  if (bytes.size() > INT_MAX / 2) return {};
  const int size = static_cast<int>(bytes.size());
  // Strict first: invalid input fails, and is then taken apart below so that
  // every invalid byte becomes U+FFFD, as with the other systems' tables
  // (pages that take no flags convert with the system's substitution).
  const DWORD strict =
      TakesNoFlags(page) && page != CP_UTF8 && page != 54936 ? 0 : MB_ERR_INVALID_CHARS;
  int n = ::MultiByteToWideChar(page, strict, bytes.data(), size, nullptr, 0);
  if (n > 0) {
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    ::MultiByteToWideChar(page, strict, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()),
                          n);
    return out;
  }
  if (page == CP_UTF8) return DecodeUtf8Loosely(bytes);
  CPINFO info{};
  if (::GetCPInfo(page, &info) && info.MaxCharSize <= 2) {
    // Single- and double-byte pages: one character at a time.
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
      const bool lead = info.MaxCharSize == 2 && i + 1 < bytes.size() &&
                        ::IsDBCSLeadByteEx(page, static_cast<BYTE>(bytes[i]));
      const std::size_t len = lead ? 2 : 1;
      DecodeOne(page, bytes.substr(i, len), out);
      i += len;
    }
    return out;
  }
  // The other multi-byte pages: the system's own substitution.
  n = ::MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  ::MultiByteToWideChar(page, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

std::string EncodeCodePage(UINT page, std::u16string_view units, char substitute);

// The system takes each half of a surrogate pair as a letter of its own
// ("??" for one emoji); a letter is one substitute, as with the other
// systems' tables. Pages that hold such letters (UTF-8, GB18030) don't come
// here.
std::string EncodeByLetter(UINT page, std::u16string_view units, char substitute) {
  std::string out;
  std::size_t plain = 0;  // start of the run without surrogates
  for (std::size_t i = 0; i <= units.size(); ++i) {
    if (i < units.size() && !IsSurrogate(units[i])) continue;
    out += EncodeCodePage(page, units.substr(plain, i - plain), substitute);
    if (i == units.size()) break;
    const bool pair = units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] <= 0xDFFF;
    out.push_back(substitute);
    i += pair ? 1 : 0;
    plain = i + 1;
  }
  return out;
}

std::string EncodeCodePage(UINT page, std::u16string_view units, char substitute) {
  if (units.empty()) return {};
  if (units.size() > INT_MAX / 4) return {};
  const int size = static_cast<int>(units.size());
  const auto* src = reinterpret_cast<const wchar_t*>(units.data());
  const bool plain = TakesNoFlags(page);
  const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  // The default character is read as a string: a double-byte page would
  // take the byte after a lone char as its second half.
  const char defaultChar[2] = {substitute, '\0'};
  const char* fallback = plain ? nullptr : defaultChar;
  if (!plain && std::any_of(units.begin(), units.end(), IsSurrogate)) {
    return EncodeByLetter(page, units, substitute);
  }
  const int n = ::WideCharToMultiByte(page, flags, src, size, nullptr, 0, fallback, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(page, flags, src, size, out.data(), n, fallback, nullptr);
  return out;
}

// UTF-16 and UTF-32 in either byte order; invalid units become U+FFFD.
std::u16string DecodeUnits(Form form, std::string_view bytes) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::u16string out;
  if (form == Form::kUtf16Le || form == Form::kUtf16Be) {
    const bool le = form == Form::kUtf16Le;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      out.push_back(
          static_cast<char16_t>(le ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1)));
    }
    if (bytes.size() % 2) out.push_back(u'\uFFFD');
    return out;
  }
  const bool le = form == Form::kUtf32Le;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const std::uint32_t c = le ? byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24
                               : byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
    } else if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  if (bytes.size() % 4) out.push_back(u'\uFFFD');
  return out;
}

std::string EncodeUnits(Form form, std::u16string_view units) {
  std::string out;
  const auto put = [&](std::uint32_t value, int width, bool le) {
    for (int k = 0; k < width; ++k) {
      const int shift = le ? 8 * k : 8 * (width - 1 - k);
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  if (form == Form::kUtf16Le || form == Form::kUtf16Be) {
    for (char16_t u : units) put(u, 2, form == Form::kUtf16Le);
    return out;
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    put(c, 4, form == Form::kUtf32Le);
  }
  return out;
}

}  // namespace

std::u16string DecodeWith(const char* converter, std::string_view bytes, bool* ok) {
  const std::optional<Target> target = Find(converter);
  if (ok) *ok = target.has_value();
  if (!target || bytes.empty()) return {};
  if (target->form != Form::kCodePage) return DecodeUnits(target->form, bytes);
  return DecodeCodePage(target->codePage, bytes);
}

std::string EncodeWith(const char* converter, std::u16string_view units, char substitute,
                       bool* ok) {
  const std::optional<Target> target = Find(converter);
  if (ok) *ok = target.has_value();
  if (!target || units.empty()) return {};
  if (target->form != Form::kCodePage) return EncodeUnits(target->form, units);
  return EncodeCodePage(target->codePage, units, substitute);
}

std::string ToSystemText(std::string_view text) { return std::string(text); }

}  // namespace qihe
