#pragma once
// JsonParser does the character-level work of the JSON reader: it pre-cleans
// a JSON text, finds the members of an object and the elements of an array at
// one nesting level, tells objects from arrays, splits and normalises paths,
// and strips and decodes value texts.
//
// It never builds a tree and never validates. Delimiters are found by forward
// searches for single characters in `maskedText`, a copy of the text in which
// the contents of every string are blanked out, and a candidate delimiter is
// taken only when the stretch before it holds balanced braces, brackets and
// quotes. These rules define what the reader accepts as JSON, quirks
// included: white space next to quotes, brackets and braces is dropped even
// inside strings, and only the escaped double quote is decoded. Escapes are
// looked for in whole characters of the program's double-byte code page, so
// the second byte of a character is never taken for a backslash.
//
// Positions are 1-based byte positions in the loaded buffers; -1 means none.
// The scanning loops let the window process pending messages after each step.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/byte_buffer.h"
#include "platform/types.h"
#include "text/regex_pattern.h"

namespace qihe {

struct JsonMember {
  Text key;
  Text value;
  bool operator==(const JsonMember&) const = default;
};

// A piece of the loaded text found by the span splitters: `length` bytes from
// the 0-based `offset` of PlainText(), or, when trimming took out more than
// its ends, the text texts[-1 - length] of its JsonSpans.
struct JsonSpan {
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

// The spans of one container, in order (members as key, value, key, ...),
// kept as the distance from the previous span and the length, each in a
// variable-length code: about two bytes a span in a dense container.
class JsonSpans {
 public:
  void clear();
  void push_back(const JsonSpan& span);
  std::size_t size() const { return count_; }
  JsonSpan front() const { return first_; }
  // Makes room for about `count` spans.
  void reserve(std::size_t count) { bytes_.reserve(count * 2); }

  // Reads the spans from the first on.
  class Reader {
   public:
    explicit Reader(const JsonSpans& spans) : spans_(spans) {}
    JsonSpan Next();
    bool Done() const { return read_ == spans_.count_; }

   private:
    const JsonSpans& spans_;
    std::size_t at_ = 0;
    std::size_t read_ = 0;
    std::int64_t last_ = 0;
  };

  std::vector<Text> texts;  // the texts that spans stand for when trimming changed them

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
  std::int64_t last_ = 0;  // the offset of the last span
  JsonSpan first_;
};

// Nesting deeper than this is not split further: by the reader while loading
// and by the direct path search.
inline constexpr std::int32_t kJsonMaxDepth = 512;

// The text between the first occurrence of `left` and the next occurrence of
// `right` after it; the empty text when either is missing. An empty `left`
// means the start of the text and an empty `right` its end. Unless
// `literalApostrophes`, two apostrophes in a delimiter stand for a double quote.
Text CutBetween(const Text& text, const Text& left, const Text& right,
                bool literalApostrophes = false);

class JsonParser {
 public:
  JsonParser();
  JsonParser(const JsonParser&) = default;
  JsonParser& operator=(const JsonParser&) = default;
  JsonParser(JsonParser&&) noexcept = default;
  JsonParser& operator=(JsonParser&&) noexcept = default;

  // Dispatch table, in order: finaliser, copier, then the operations.
  virtual ~JsonParser();
  virtual std::unique_ptr<JsonParser> Clone() const;

  // Walks the outermost brace blocks of `text`; keeps nothing.
  virtual void ListBlocks(const Text& text);
  // Looks `path` up directly in `text`, without a node table. Array elements
  // count from 0 when `zeroBased`, else from 1. The empty path gives the
  // compacted text.
  virtual Text FindByPath(const Text& text, const Text& path, bool zeroBased = false);
  // Turns every stored escaped quote (backslash and two apostrophes) back into
  // a double quote; `text` receives the result, which is also returned.
  virtual Text DecodeQuotes(Text& text);
  // Removes white space next to double quotes, and runs of spaces, full-width
  // spaces, double quotes and tabs at the start and end (of each line).
  virtual Text StripQuotes(const Text& text);
  // Removes spaces, full-width spaces and tabs at the start and end (of each line).
  virtual Text TrimSpaces(const Text& text);
  // Loads `text` and splits its top level: members of an object (kind 1) or
  // elements of an array (kind 2). A text with neither braces nor brackets
  // outside strings is read as a one-element array. Returns the count found.
  virtual std::int32_t SplitTop(const Text& text, std::vector<JsonMember>& members,
                                std::vector<Text>& elements, std::int32_t& kind);
  // Members of the object that starts at the first brace of the loaded text
  // (of `text`, loaded first, when given).
  virtual std::int32_t SplitObject(std::vector<JsonMember>& members, const Text* text = nullptr);
  // Elements of the array that starts at the first bracket of the loaded text
  // (of `text`, loaded first, when given). "[]" has no elements.
  virtual std::int32_t SplitArray(std::vector<Text>& elements, const Text* text = nullptr);
  // 1 for a text starting with "{", 2 for "[", else 0.
  virtual std::int32_t ValueKind(const Text& text) const;
  static std::int32_t KindOf(std::string_view text) {
    return text.empty() ? 0 : text[0] == '[' ? 2 : text[0] == '{' ? 1 : 0;
  }
  // Kind of whichever of "{", "[" and the double quote comes first in `text`
  // (1, 2, or 0 for the quote or none); `position` receives its position or -1.
  virtual std::int32_t FirstToken(const Text& text, std::int32_t& position) const;
  // Splits a path at its dots (a dot between double quotes does not split;
  // "''" stands for a double quote). Returns the number of parts.
  virtual std::int32_t SplitPath(const Text& path);
  virtual std::int32_t GetPathParts(std::vector<Text>& parts) const;
  // Mode 0 removes the dot before each bracketed number, mode 1 inserts one
  // where missing; any other mode gives the empty text.
  virtual Text NormalizePath(const Text& path, std::int32_t mode);
  // Removes white space before "[", "{" and double quotes and after "]", "}"
  // and double quotes.
  virtual Text CompactSpaces(const Text& text);
  // Pre-cleans `text` into both buffers and blanks the string contents of `maskedText`.
  virtual void LoadText(const Text& text);
  virtual bool FindInArray(std::vector<Text>& elements);
  virtual bool FindInObject(std::vector<JsonMember>& members);
  // Whether `maskedText` strictly between the positions holds as many "{" as
  // "}", as many "[" as "]", and an even number of double quotes.
  virtual bool IsBalanced(std::int32_t start, std::int32_t end);
  // The key of the member after `start`; `end` receives the position of its
  // colon, or -1 when there is none.
  virtual Text ReadKey(std::int32_t start, std::int32_t& end);
  // The value after the colon at `start`; `end` receives the position of the
  // comma or brace that ends it, or -1 when it cannot be delimited.
  virtual Text ReadValue(std::int32_t start, std::int32_t& end);
  // `plainText` strictly between the positions, or from `start` to `end` inclusive.
  virtual Text Slice(std::int32_t start, std::int32_t end, bool inclusive = false) const;
  virtual bool HasEvenQuotes(std::int32_t start, std::int32_t end);

  // As SplitTop, SplitObject and SplitArray, giving spans of the loaded text
  // in place of copies (the reader keeps its values as stretches of the
  // document). The texts they stand for are exactly those the copying
  // splitters give.
  std::int32_t SplitTopSpans(std::string_view text, JsonSpans& out, std::int32_t& kind);
  std::int32_t SplitObjectSpans(JsonSpans& out);
  std::int32_t SplitArraySpans(JsonSpans& out);
  std::string_view SpanText(const JsonSpans& spans, const JsonSpan& span) const;
  // Loads `text` as LoadText does.
  void LoadView(std::string_view text);
  // Empties both buffers and gives their memory back.
  void ReleaseBuffers();

  // The loaded buffers, for callers that check the scanner's view.
  const ByteBuffer& MaskedText() const { return maskedText_; }
  const ByteBuffer& PlainText() const { return plainText_; }

 private:
  // Where the key after `start` begins; `end` as for ReadKey.
  std::int32_t KeyStart(std::int32_t start, std::int32_t& end);
  // The end of the value after `start` as for ReadValue; false when there is none.
  bool ValueEnd(std::int32_t start, std::int32_t& end);
  // The span of Slice(start, end).
  JsonSpan SliceSpan(std::int32_t start, std::int32_t end) const;
  // Spans of TrimSpaces(Slice(start, end)) and StripQuotes(Slice(start, end)).
  JsonSpan TrimSpan(std::int32_t start, std::int32_t end, JsonSpans& out);
  JsonSpan StripSpan(std::int32_t start, std::int32_t end, JsonSpans& out);
  // What `expression` leaves of the span: a stretch of it where `shortcut`
  // can tell or nothing but its ends went, else a text of the list's own.
  JsonSpan EdgeSpan(JsonSpan span, JsonSpans& out,
                    bool (*shortcut)(std::string_view, std::size_t&, std::size_t&),
                    const RegexPattern& expression);
  void CompactInPlace(Text& text);
  void ReserveSpans(JsonSpans& out, std::size_t perItem) const;
  void CountBetween(std::int32_t from, std::int32_t to, std::int64_t counts[5]) const;
  bool BudgetAllows(std::size_t bytes);

  Bytes openBrace_, closeBrace_, openBracket_, closeBracket_, quoteMark_, colon_, comma_;
  ByteBuffer maskedText_;
  ByteBuffer plainText_;
  RegexPattern quoteEdge_;
  RegexPattern spaceBefore_;
  RegexPattern spaceAfter_;
  RegexPattern edgeSpace_;
  std::vector<Text> pathParts_;
  std::int32_t searchDepth_ = 0;
  Text searchResult_;
  std::int32_t searchBase_ = 0;

  // The balance test extends its last count when asked again from the same
  // start with an end at or after the last one, so scanning a value with many
  // candidate delimiters stays linear. Valid while `balanceLoad_` matches `loads_`.
  std::uint64_t loads_ = 0;
  std::uint64_t balanceLoad_ = 0;
  std::int32_t balanceStart_ = 0;
  std::int32_t balanceEnd_ = 0;
  std::int64_t balanceCounts_[5] = {0, 0, 0, 0, 0};
  // Bytes the direct path search may still load before it stops descending.
  std::int64_t searchBudget_ = 0;
};

}  // namespace qihe
