#pragma once
// Header and cookie text operations shared by the two request routines.
//
// All operate on program texts (GBK bytes). Positions are 1-based byte
// positions; "letter case ignored" folds the ASCII letters only. Splitting a
// text at a separator never yields empty items: two separators in a row, or a
// separator at the start or end, produce nothing between them.
//
// Every operation is a pure function of its arguments, except MergeCookies,
// which also writes both of its arguments.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace qihe {

// The text before a marker.
//   start >= 0: the first occurrence at or after position `start` (0 counts as 1).
//   start <  0: searching backwards, the last occurrence that begins at or
//               before position L - k, k = -start (k = 1 counts as 0, so -1
//               searches from the end).
// Marker not found: empty text.
Text TextBeforeMarker(std::string_view text, std::string_view marker, std::int32_t start = 0,
                      bool ignoreCase = false);

// The text after a marker; the directions are the mirror image:
//   start >= 0: the last occurrence that begins at or before position L - start.
//   start <  0: the first occurrence at or after position -start.
// Marker not found: empty text.
Text TextAfterMarker(std::string_view text, std::string_view marker, std::int32_t start = 0,
                     bool ignoreCase = false);

// The text strictly between the first `left` at or after `start` (0 counts as
// 1) and the first `right` after it; empty when either is missing. In both
// markers every "#引号" (GBK) stands for a double quote.
Text TextBetween(std::string_view text, std::string_view left, std::string_view right,
                 std::int32_t start = 0, bool ignoreCase = false);

// The first byte upper-cased (ASCII letters only), the rest unchanged.
Text CapitaliseFirst(std::string_view text);

// Rewrites a "\r\n"-separated header block: lines without ":" are dropped,
// every "-"-separated piece of each name gets a capital initial, values stay
// as they are, and the block has no "\r\n" after its last line.
// "content-type: text/html\r\nbad line\r\naccept: */*" ->
// "Content-Type: text/html\r\nAccept: */*".
Text NormaliseHeaderBlock(std::string_view block);

// The value of the first line that begins with `name` (exact case): the text
// after the last "name: " in that line (empty when the line has none). No
// such line: empty.
Text GetHeaderValue(std::string_view block, std::string_view name);

// Cookie list helpers. A cookie list is "; "-separated "name=value" items.
Text CookieName(std::string_view item);
bool HasCookieName(const std::vector<Text>& items, std::string_view name);
// 1-based index of the first item equal to `text`, -1 when there is none.
std::int32_t FindItem(const std::vector<Text>& items, std::string_view text);
// The list without exact repeats (the first of each kept), joined by `separator`.
Text RemoveDuplicateItems(std::string_view list, std::string_view separator);

// Merges the cookies sent with those received: a received cookie replaces a
// sent one of the same name, sent cookies the response did not touch stay
// (after the received ones), items ending in "=deleted" are dropped, exact
// repeats removed. Both arguments are first trimmed of spaces and get "; "
// completed when they end with ";" (written back); the result is stored in
// `sent` and returned.
// sent "a=1; b=2", received "b=3; c=4" -> "b=3; c=4; a=1".
Text MergeCookies(Text& sent, Text& received);

// Helpers shared by the request routines.
// Splits at `separator`, dropping empty items.
std::vector<Text> SplitText(std::string_view text, std::string_view separator);
// Removes leading and trailing ASCII spaces.
Text TrimSpaces(std::string_view text);
// 1-based position of the first `needle` at or after `from` (1-based), or -1.
std::int32_t FindText(std::string_view text, std::string_view needle, std::int32_t from = 1,
                      bool ignoreCase = false);
// The text with the ASCII letters lower-cased.
Text LowerAscii(std::string_view text);

}  // namespace qihe
