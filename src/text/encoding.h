#pragma once
// Text encoding and replacement helpers.
//
// Code pages are Windows code page numbers, mapped to ICU converters:
// 65001 UTF-8, 936 GBK (windows-936), 0 the program's code page (936),
// 54936 GB18030, 1200/1201 UTF-16LE/BE, 20127 US-ASCII, 28591.. ISO-8859-x,
// 125x windows-125x, 932/949/950 and the other code pages ICU knows.
// An unknown code page gives the empty result.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

namespace qihe {

// ICU converter name for a Windows code page number; empty when ICU knows
// no converter for it.
std::string CodePageConverterName(std::int32_t codePage);

// The text read in `codePage`, as UTF-16LE bytes followed by one zero unit
// (so "abc" gives 8 bytes; the empty text gives 2 zero bytes). Invalid bytes
// become U+FFFD. Unknown code page: empty array.
Bytes CodePageToUtf16(const Text& text, std::int32_t codePage = 65001);

// The UTF-16LE units of `utf16` up to its first zero unit, converted to
// `codePage`; characters the code page cannot hold become "?". The result
// ends at its first zero byte. Unknown code page or empty array: empty text.
Text Utf16ToCodePage(const Bytes& utf16, std::int32_t codePage = 0);

// UTF-8 bytes -> GBK text: Utf16ToCodePage(CodePageToUtf16(text, 65001), 936).
Text Utf8ToGbk(const Text& utf8);

// Applies up to five search/replacement pairs in order, each to the result of
// the one before, beginning at the 1-based `start` (0 counts as 1; the text
// before it is kept). `count` given: at most that many replacements per pair
// (none when it is 0 or less); omitted (nullopt): all. Letter case (ASCII
// letters) is ignored unless `caseSensitive`. An empty search text changes
// nothing. Occurrences are found at character boundaries only, so a search
// text never matches the trail byte of a two-byte character.
Text ReplacePairs(const Text& text, std::optional<std::int32_t> count, std::int32_t start,
                  bool caseSensitive, const Text& search1, const Text& replacement1,
                  const Text& search2 = {}, const Text& replacement2 = {},
                  const Text& search3 = {}, const Text& replacement3 = {},
                  const Text& search4 = {}, const Text& replacement4 = {},
                  const Text& search5 = {}, const Text& replacement5 = {});

}  // namespace qihe
