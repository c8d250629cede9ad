#pragma once
// The substring replacement that the text tools, the header operations and
// the JSON reader share.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/types.h"

namespace qihe {

// Where an occurrence of a search text may stand.
enum class MatchUnit {
  // Beginning and ending at character boundaries of the program's code page
  // (GBK two-byte characters, GB18030 four-byte codes): a search text never
  // matches the trail byte of a character. Letter case is ignored only where
  // a character is a single byte.
  kCharacter,
  // At any byte; letter case is ignored on every byte.
  kByte,
};

struct ReplaceOptions {
  // Byte offset where the search begins (moved on to the next character
  // boundary when it falls inside a character); the text before it is kept.
  std::size_t from = 0;
  // At most this many replacements; all when not set.
  std::optional<std::size_t> count = std::nullopt;
  // ASCII letters match either case.
  bool ignoreCase = false;
  MatchUnit unit = MatchUnit::kCharacter;
};

// Replaces the occurrences of `search` in `text` by `replacement`, left to
// right and without overlaps; the search goes on after each replacement, so
// a replacement is never searched again. An empty search text changes
// nothing.
//
//   ReplaceAll("a-b-c", "-", "+") == "a+b+c"
//   ReplaceAll("a-b-c", "-", "+", {.from = 2}) == "a-b+c"
//   ReplaceAll("Set-Cookie: set-cookie:x", "set-cookie:", "",
//              {.ignoreCase = true, .unit = MatchUnit::kByte}) == " x"
Text ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                const ReplaceOptions& options = {});

}  // namespace qihe
