/*
 * Builds a new text from left to right, copying what lies between hits and putting the replacement
 * in place of each hit. In character mode the position moves by whole characters through the
 * text_internal helpers; in byte mode a miss moves it one byte.
 */
#include "text/replace.h"

#include "text/text_internal.h"

namespace qihe {
namespace {

namespace ti = text_internal;

unsigned char FoldAscii(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

bool BytesMatchAt(std::string_view text, std::size_t at, std::string_view needle, bool ignoreCase) {
  if (at + needle.size() > text.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    auto a = static_cast<unsigned char>(text[at + i]);
    auto b = static_cast<unsigned char>(needle[i]);
    if (ignoreCase) {
      a = FoldAscii(a);
      b = FoldAscii(b);
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace

Text ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                const ReplaceOptions& options) {
  // Bytes found nowhere from the start offset on cannot match by characters either; a search
  // ignoring case may still hit, so it takes the loop.
  if (search.empty() || (!options.ignoreCase && text.find(search, options.from) == text.npos)) {
    return Text(text);
  }
  const bool whole = options.unit == MatchUnit::kCharacter;
  std::size_t at = options.from;
  if (whole) at = ti::NextBoundary(text, options.from);
  std::size_t left = options.count.value_or(text.size() + 1);
  Text out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (left > 0 && at + search.size() <= text.size()) {
    const bool hit = whole ? ti::CharactersMatchAt(text, at, search, options.ignoreCase)
                           : BytesMatchAt(text, at, search, options.ignoreCase);
    if (!hit) {
      at += whole ? ti::CharLength(text, at) : 1;
      continue;
    }
    // In "a-b-c" the hits at 1 and 3 copy "a" and "b"; the tail "c" follows after the loop.
    out.append(text.substr(copied, at - copied));
    out.append(replacement);
    at += search.size();
    copied = at;
    --left;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qihe
