/*
 * Searches, splits and rejoins header and cookie texts byte by byte. The forward and backward
 * searches underlie the marker functions and give 1-based positions or -1, which is tested before
 * a position becomes a 0-based offset. SplitText feeds the header block and cookie list functions;
 * those that rebuild a text append a separator after each item and cut the last one off at the
 * end. The only state kept between calls is the constant quote marker.
 */
#include "http/headers.h"

#include <cstddef>

#include "platform/codepage.h"
#include "text/replace.h"

namespace qihe {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchAt(std::string_view text, std::size_t at, std::string_view needle, bool ignoreCase) {
  if (at + needle.size() > text.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    char a = text[at + i];
    char b = needle[i];
    if (ignoreCase) {
      a = FoldAscii(a);
      b = FoldAscii(b);
    }
    if (a != b) return false;
  }
  return true;
}

// 1-based position of the last `needle` beginning at or before `from`, or -1.
std::int32_t FindTextBackwards(std::string_view text, std::string_view needle, std::int64_t from,
                               bool ignoreCase) {
  if (needle.empty() || needle.size() > text.size() || from < 1) return -1;
  // The last 1-based position where the needle still fits: 7 bytes of text and a needle of 2 give
  // 6. A larger `from` is pulled back to it, so the scan starts inside the text.
  std::int64_t last = static_cast<std::int64_t>(text.size() - needle.size()) + 1;
  if (from > last) from = last;
  for (std::int64_t p = from; p >= 1; --p) {
    if (MatchAt(text, static_cast<std::size_t>(p - 1), needle, ignoreCase)) {
      return static_cast<std::int32_t>(p);
    }
  }
  return -1;
}

const Text& QuoteMarker() {
  static const Text marker = Gbk("#引号");
  return marker;
}

}  // namespace

std::int32_t FindText(std::string_view text, std::string_view needle, std::int32_t from,
                      bool ignoreCase) {
  if (from < 1) from = 1;
  // This test must come before the subtraction below, which is unsigned and would wrap around for
  // a needle longer than the text.
  if (needle.empty() || needle.size() > text.size()) return -1;
  std::size_t last = text.size() - needle.size();
  for (std::size_t at = static_cast<std::size_t>(from - 1); at <= last; ++at) {
    if (MatchAt(text, at, needle, ignoreCase)) return static_cast<std::int32_t>(at + 1);
  }
  return -1;
}

Text LowerAscii(std::string_view text) {
  Text out(text);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

std::vector<Text> SplitText(std::string_view text, std::string_view separator) {
  std::vector<Text> items;
  // An empty separator would be found at `begin` each time and the loop below would never advance,
  // so the text is returned as a single item.
  if (separator.empty()) {
    if (!text.empty()) items.emplace_back(text);
    return items;
  }
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) end = text.size();
    // With "; " as separator, "a; ; b" gives "a" (0 to 1), nothing at 3 where `end` equals
    // `begin`, then "b" (5 to 6).
    if (end > begin) items.emplace_back(text.substr(begin, end - begin));
    begin = end + separator.size();
  }
  return items;
}

Text TrimSpaces(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return Text(text.substr(begin, end - begin));
}

Text TextBeforeMarker(std::string_view text, std::string_view marker, std::int32_t start,
                      bool ignoreCase) {
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int32_t p;
  if (start < 0) {
    // Negated in 64 bits because the smallest 32-bit value has no positive counterpart. In "a.b.c"
    // with marker ".", start -1 searches back from 5, finds position 4 and gives "a.b"; start -2
    // searches back from 3 and gives "a".
    std::int64_t k = -static_cast<std::int64_t>(start);
    if (k == 1) k = 0;
    p = FindTextBackwards(text, marker, length - k, ignoreCase);
  } else {
    p = FindText(text, marker, start == 0 ? 1 : start, ignoreCase);
  }
  if (p < 1) return {};
  return Text(text.substr(0, static_cast<std::size_t>(p - 1)));
}

Text TextAfterMarker(std::string_view text, std::string_view marker, std::int32_t start,
                     bool ignoreCase) {
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int32_t p;
  if (start < 0) {
    std::int64_t from = -static_cast<std::int64_t>(start);
    // The length is compared before the cast, so a start beyond the text counts as not found
    // instead of being narrowed. In "a.b.c" with marker ".", start -3 finds position 4 and gives
    // "c".
    p = from > length ? -1 : FindText(text, marker, static_cast<std::int32_t>(from), ignoreCase);
  } else {
    p = FindTextBackwards(text, marker, length - start, ignoreCase);
  }
  if (p < 1) return {};
  return Text(text.substr(static_cast<std::size_t>(p - 1) + marker.size()));
}

Text TextBetween(std::string_view text, std::string_view left, std::string_view right,
                 std::int32_t start, bool ignoreCase) {
  const Text l = ReplaceAll(left, QuoteMarker(), "\"", {.unit = MatchUnit::kByte});
  const Text r = ReplaceAll(right, QuoteMarker(), "\"", {.unit = MatchUnit::kByte});
  const std::int32_t a = FindText(text, l, start <= 0 ? 1 : start, ignoreCase);
  if (a < 1) return {};
  // Measured with the left marker after its quotes are put in, as that is the text that was
  // matched. For "<a>hi</a>" between "<a>" and "</a>", a = 1, p = 4 and q = 6, which gives the 2
  // bytes "hi". Searching from `p` keeps the right marker from overlapping the left one.
  const std::int32_t p = a + static_cast<std::int32_t>(l.size());
  const std::int32_t q = FindText(text, r, p, ignoreCase);
  if (q < 1) return {};
  return Text(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(q - p)));
}

Text CapitaliseFirst(std::string_view text) {
  Text out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

Text NormaliseHeaderBlock(std::string_view block) {
  Text out;
  for (const Text& line : SplitText(block, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon == Text::npos) continue;
    const std::string_view name(line.data(), colon);
    // Pieces of the name are rejoined exactly, so "-" runs are kept as written.
    Text newName;
    std::size_t begin = 0;
    while (true) {
      const std::size_t dash = name.find('-', begin);
      newName += CapitaliseFirst(name.substr(
          begin, dash == std::string_view::npos ? std::string_view::npos : dash - begin));
      if (dash == std::string_view::npos) break;
      newName += '-';
      begin = dash + 1;
    }
    out += newName;
    // Copied from the colon on, so the value and the spacing before it stay byte for byte.
    out.append(line, colon, Text::npos);
    out += "\r\n";
  }
  // Each kept line ended in "\r\n", so these two bytes are the last line's break; when no line was
  // kept there is nothing to cut.
  if (out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

Text GetHeaderValue(std::string_view block, std::string_view name) {
  for (const Text& line : SplitText(block, "\r\n")) {
    if (line.compare(0, name.size(), name) == 0 && line.size() >= name.size()) {
      // The marker includes the space, so "A:1" yields an empty text. The exact-case match means
      // that a block from NormaliseHeaderBlock has to be asked for "Content-Type", not
      // "content-type".
      return TextAfterMarker(line, Text(name) + ": ");
    }
  }
  return {};
}

Text CookieName(std::string_view item) {
  const std::size_t eq = item.find('=');
  // An item without "=" is its own name. Spaces around the name are removed, so " a =1" and "a=2"
  // count as the same cookie.
  return TrimSpaces(eq == std::string_view::npos ? item : item.substr(0, eq));
}

bool HasCookieName(const std::vector<Text>& items, std::string_view name) {
  for (const Text& item : items) {
    if (CookieName(item) == name) return true;
  }
  return false;
}

std::int32_t FindItem(const std::vector<Text>& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<std::int32_t>(i + 1);
  }
  return -1;
}

Text RemoveDuplicateItems(std::string_view list, std::string_view separator) {
  std::vector<Text> seen;
  Text out;
  for (Text& item : SplitText(list, separator)) {
    if (FindItem(seen, item) != -1) continue;
    out += item;
    out += separator;
    // Moved only after it has been appended to `out`, since the move may leave `item` without its
    // text.
    seen.push_back(std::move(item));
  }
  if (out.size() >= separator.size()) out.resize(out.size() - separator.size());
  return out;
}

Text MergeCookies(Text& sent, Text& received) {
  auto tidy = [](Text& list) {
    list = TrimSpaces(list);
    // A list ending in ";" gets the space that makes a full separator; without it the last item of
    // "a=1;" would be split off as "a=1;", semicolon included.
    if (!list.empty() && list.back() == ';') list += ' ';
  };
  tidy(sent);
  tidy(received);
  const std::vector<Text> sentItems = SplitText(sent, "; ");
  std::vector<Text> items = SplitText(received, "; ");
  const std::vector<Text> receivedItems = items;
  for (const Text& item : sentItems) {
    // Names are looked up in the untouched copy of the received items, not in the growing list, so
    // two sent cookies of the same name do not push each other out.
    if (!HasCookieName(receivedItems, CookieName(item))) items.push_back(item);
  }
  Text joined;
  static constexpr std::string_view kDeleted = "=deleted";
  for (const Text& item : items) {
    // Deleted items are dropped only after the merge, because a received one must first displace
    // the sent cookie of its name. Sent "a=1; b=2" with received "a=deleted" gives "a=deleted",
    // "b=2" and finally "b=2".
    if (item.size() >= kDeleted.size() &&
        item.compare(item.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      continue;
    }
    joined += item;
    joined += "; ";
  }
  if (joined.size() >= 2) joined.resize(joined.size() - 2);
  Text merged = RemoveDuplicateItems(joined, "; ");
  sent = merged;
  return merged;
}

}  // namespace qihe
