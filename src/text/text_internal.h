#pragma once
// Helpers shared by the text tools (not part of their interface).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "text/regex_engine.h"

namespace qihe::text_internal {

// Length in bytes of the character that starts at text[i] (GBK two-byte
// characters and GB18030 four-byte codes; a stray byte counts as one).
std::size_t CharLength(std::string_view text, std::size_t i);

// `from` if it is a character boundary of `text`, else the next boundary
// after it (text.size() at the most).
std::size_t NextBoundary(std::string_view text, std::size_t from);

// Whether `needle` stands at the character boundary `i` of `text`, ending at
// a boundary as well. With `ignoreCase`, ASCII letters match either case
// where they are characters of their own in both texts.
bool CharactersMatchAt(std::string_view text, std::size_t i, std::string_view needle,
                       bool ignoreCase);

// First occurrence of `needle` in `text` at a character boundary at or after
// byte `from` (NextBoundary). std::string::npos when there is none; an empty
// needle is found at NextBoundary(text, from).
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreCase);

// Program text -> UTF-16 for the regular-expression engine. When
// `unitToByte` is given it receives, for every code unit, the byte offset of
// the character it comes from, plus one last entry: text.size().
std::u16string DecodeProgramText(std::string_view text, std::vector<std::uint32_t>* unitToByte);
// The same into `units`, reusing its storage.
void DecodeProgramText(std::string_view text, std::u16string* units,
                       std::vector<std::uint32_t>* unitToByte);

// A match span in code units -> bytes of the subject it was found in.
std::string_view SpanBytes(std::string_view subject, const std::vector<std::uint32_t>& unitToByte,
                           const RegexSpan& span);
std::size_t UnitToByte(const std::vector<std::uint32_t>& unitToByte, std::size_t unit);

// The subject with `matches` replaced by the expanded template: $1..$99 (a
// two-digit number only when that group exists, so "$10" with one group is
// group 1 and "0"), $& the match, $` the text before it, $' the text after
// it, $$ one "$"; any other "$" stays as written. Groups that did not take
// part insert nothing.
Text ExpandReplace(std::string_view subject, const std::vector<std::uint32_t>& unitToByte,
                   const RegexMatches& matches, std::string_view replacement, int captureCount);

}  // namespace qihe::text_internal
