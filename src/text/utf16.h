#pragma once
// Conversions between program texts (GBK, code page 936) and UTF-16LE byte
// arrays, for every string that crosses a UTF-16 boundary.

#include "platform/types.h"

namespace qihe {

// The text converted from code page 936 to UTF-16LE, two bytes per code unit,
// followed by one zero unit unless `withoutTerminator`. An empty text gives an
// empty array (no terminator either way). Invalid GBK bytes become U+FFFD.
// "ab" -> 61 00 62 00 00 00; with withoutTerminator: 61 00 62 00.
Bytes TextToUtf16(const Text& text, bool withoutTerminator = false);

// The UTF-16LE code units of the array converted to code page 936. A zero code
// unit ends the text; an array without one converts whole (an odd last byte is
// ignored). Characters GBK cannot hold become "?".
// 61 00 00 00 62 00 -> "a".
Text Utf16ToText(const Bytes& utf16);

}  // namespace qihe
