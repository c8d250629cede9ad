// The browser's conversions: its own GB18030 decoder (TextDecoder), and an
// encoder made from that decoder the first time one is needed (browsers
// encode only UTF-8). Only "GB18030" is known here; the program asks for
// nothing else.

#include <emscripten.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"

// clang-format off
// Decodes `count` bytes at `bytes` into at most `room` UTF-16 units at
// `units`; gives the units written.
EM_JS(int, qihe_gb18030_decode, (const char* bytes, int count, char16_t* units, int room), {
  const text = new TextDecoder("gb18030").decode(HEAPU8.subarray(bytes, bytes + count));
  const n = Math.min(text.length, room);
  for (let i = 0; i < n; ++i) HEAPU16[(units >> 1) + i] = text.charCodeAt(i);
  return n;
});
// Encodes `count` UTF-16 units into at most `room` bytes; a letter GB18030
// can't hold (a lone surrogate) becomes `substitute`. Gives the bytes written.
EM_JS(int, qihe_gb18030_encode, (const char16_t* units, int count, char* bytes, int room,
                                 int substitute), {
  if (!Module.qiheGb18030) {
    // Every two-byte code, and every four-byte code below U+10000, decoded once.
    const table = new Map();
    const one = new TextDecoder("gb18030");
    const put = (code) => {
      const text = one.decode(code);
      if (text.length === 1 && text !== "\ufffd" && !table.has(text.charCodeAt(0))) {
        table.set(text.charCodeAt(0), code);
      }
    };
    for (let a = 0x81; a <= 0xfe; ++a) {
      for (let b = 0x40; b <= 0xfe; ++b) if (b !== 0x7f) put(Uint8Array.of(a, b));
    }
    for (let p = 0; p < 39420; ++p) {
      put(Uint8Array.of(0x81 + Math.floor(p / 12600), 0x30 + Math.floor(p / 1260) % 10,
                        0x81 + Math.floor(p / 10) % 126, 0x30 + p % 10));
    }
    Module.qiheGb18030 = table;
  }
  const table = Module.qiheGb18030;
  const text = String.fromCharCode.apply(null, HEAPU16.subarray(units >> 1, (units >> 1) + count));
  let n = 0;
  const out = (b) => { if (n < room) HEAPU8[bytes + n] = b; ++n; };
  for (const letter of text) {
    const c = letter.codePointAt(0);
    if (c < 0x80) {
      out(c);
    } else if (c >= 0x10000) {
      const p = c - 0x10000 + 189000;
      out(0x81 + Math.floor(p / 12600)); out(0x30 + Math.floor(p / 1260) % 10);
      out(0x81 + Math.floor(p / 10) % 126); out(0x30 + p % 10);
    } else if (table.has(c)) {
      for (const b of table.get(c)) out(b);
    } else {
      out(substitute);
    }
  }
  return Math.min(n, room);
});
// clang-format on

namespace qihe {
namespace {

bool Known(const char* converter) {
  return converter && std::strcmp(converter, "GB18030") == 0;
}

}  // namespace

std::u16string DecodeWith(const char* converter, std::string_view bytes, bool* ok) {
  if (ok) *ok = Known(converter);
  if (!Known(converter) || bytes.empty()) return {};
  std::u16string out(bytes.size(), u'\0');  // a byte gives at most one unit
  out.resize(static_cast<std::size_t>(qihe_gb18030_decode(
      bytes.data(), static_cast<int>(bytes.size()), out.data(), static_cast<int>(out.size()))));
  return out;
}

std::string EncodeWith(const char* converter, std::u16string_view units, char substitute,
                       bool* ok) {
  if (ok) *ok = Known(converter);
  if (!Known(converter) || units.empty()) return {};
  std::string out(units.size() * 4, '\0');  // a unit gives at most four bytes
  out.resize(static_cast<std::size_t>(
      qihe_gb18030_encode(units.data(), static_cast<int>(units.size()), out.data(),
                          static_cast<int>(out.size()), static_cast<unsigned char>(substitute))));
  return out;
}

// The page's script reads UTF-8.
std::string ToSystemText(std::string_view text) { return ToNative(text); }

}  // namespace qihe
