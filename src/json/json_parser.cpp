#include "json/json_parser.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/codepage.h"
#include "platform/pump.h"
#include "text/replace.h"

namespace qihe {
namespace {

// The four expressions, stored with two apostrophes wherever a double quote is
// meant ("　" is the full-width space).
constexpr const char* kQuoteEdgeStored = R"([\s　]+''|''[\s　]+|^[ 　''\t]+|[ 　''\t]+$)";
constexpr const char* kSpaceBeforeStored = R"([\s　]+(\[|{|''))";
constexpr const char* kSpaceAfterStored = R"((\]|}|'')[\s　]+)";
constexpr const char* kEdgeSpaceStored = R"(^[ 　\t]+|[ 　\t]+$)";

// What ReadKey and ReadValue answer when they run out of text; never stored.
const Text& OutOfRange() {
  static const Text text = Gbk("超出");
  return text;
}

// Every `from` replaced by `to`, in place and over whole characters: the
// trail byte of a two-byte character (which may be a backslash, 0x5C) never
// starts a match, so a character such as 0x81 0x5C right before a closing
// quote does not escape that quote. The text is left alone (not copied) when
// `from` does not occur in it.
void ReplaceInPlace(Text& text, std::string_view from, std::string_view to) {
  if (text.find(from) == Text::npos) return;
  text = ReplaceAll(text, from, to);
}

// Whether the space expressions can match anywhere in `text`: they need white
// space, which is an ASCII byte of its own or the full-width space (A1 A1).
bool MayHoldSpace(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ' || (b >= '\t' && b <= '\r') || b == 0xA1) return true;
  }
  return false;
}

// The space expressions run over pieces of about this size, each ending after
// a comma. A comma is a character of its own in any byte context (it is no
// trail byte of the code page), and no match can reach across it, so the
// pieces give the same result as the whole text at a fraction of the memory.
constexpr std::size_t kCompactPiece = 256 << 10;

// Texts that the edge expressions can be decided on without running them:
// one line of plain ASCII ("^" and "$" then stand only at the ends).
bool OneAsciiLine(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\n' || c == '\r') return false;
  }
  return true;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the edge expression of TrimSpaces leaves `text`, as a stretch of it,
// when that can be told without running it: on one line of plain ASCII it
// only takes the runs of spaces and tabs at the two ends.
bool TrimShortcut(std::string_view text, std::size_t& from, std::size_t& length) {
  if (!OneAsciiLine(text)) return false;
  std::size_t end = text.size();
  while (end > 0 && IsSpaceOrTab(text[end - 1])) --end;
  from = 0;
  while (from < end && IsSpaceOrTab(text[from])) ++from;
  length = end - from;
  return true;
}

// As TrimShortcut for the quote expression of StripQuotes, for its two
// commonest shapes: a bare word and a word in quotes, where the expression
// can match nothing but the edge quotes.
bool StripShortcut(std::string_view t, std::size_t& from, std::size_t& length) {
  if (t.empty() || !OneAsciiLine(t)) return false;
  if (t.find('"') == std::string_view::npos && !IsSpaceOrTab(t.front()) &&
      !IsSpaceOrTab(t.back())) {
    from = 0;
    length = t.size();
    return true;
  }
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    const std::string_view inner = t.substr(1, t.size() - 2);
    if (inner.empty() || (inner.find('"') == std::string_view::npos &&
                          !IsAsciiSpace(inner.front()) && !IsAsciiSpace(inner.back()))) {
      from = 1;
      length = inner.size();
      return true;
    }
  }
  return false;
}

Text Unstore(const char* stored) { return ReplaceAll(Gbk(stored), "''", "\""); }

std::string_view View(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Texts longer than this are not loaded (positions are 32-bit).
constexpr std::size_t kMaxLoad = 0x3fffffff;

}  // namespace

Text CutBetween(const Text& text, const Text& left, const Text& right, bool literalApostrophes) {
  Text l = literalApostrophes ? left : ReplaceAll(left, "''", "\"");
  Text r = literalApostrophes ? right : ReplaceAll(right, "''", "\"");
  Text subject = text;
  if (l.empty()) {
    l = Gbk("#云杉头#");
    subject = l + subject;
  }
  if (r.empty()) {
    r = Gbk("#云杉尾#");
    subject += r;
  }
  const std::size_t a = subject.find(l);
  if (a == Text::npos) return {};
  const std::size_t from = a + l.size();
  const std::size_t b = subject.find(r, from);
  if (b == Text::npos) return {};
  return subject.substr(from, b - from);
}

JsonParser::JsonParser() {
  quoteEdge_.Create(Unstore(kQuoteEdgeStored));
  spaceBefore_.Create(Unstore(kSpaceBeforeStored));
  spaceAfter_.Create(Unstore(kSpaceAfterStored));
  edgeSpace_.Create(Unstore(kEdgeSpaceStored));
}

JsonParser::~JsonParser() = default;

std::unique_ptr<JsonParser> JsonParser::Clone() const {
  return std::make_unique<JsonParser>(*this);
}

void JsonParser::ListBlocks(const Text& text) {
  RegexPattern objects;
  RegexPattern arrays;
  objects.Create(R"({[\s\S]+})");
  arrays.Create(R"(\[[\s\S]+\])");
  const Text quoted = CutBetween(text, "''", "''");
  (void)quoted;
  const std::int32_t count = objects.Execute(text);
  for (std::int32_t i = 1; i <= count; ++i) {
    const Text block = objects.MatchText(i);
    (void)block;
    PumpMessages();
  }
}

bool JsonParser::BudgetAllows(std::size_t bytes) {
  if (searchDepth_ > kJsonMaxDepth) return false;
  if (static_cast<std::int64_t>(bytes) > searchBudget_) return false;
  searchBudget_ -= static_cast<std::int64_t>(bytes);
  return true;
}

Text JsonParser::FindByPath(const Text& text, const Text& path, bool zeroBased) {
  if (path.empty() || SplitPath(path) == 0) return CompactSpaces(text);
  searchBase_ = zeroBased ? 1 : 0;
  searchDepth_ = 1;
  searchResult_.clear();
  // Each step down reloads the buffers with the element's own text; a path
  // through a deeply nested text stops once it has loaded 16 times the text.
  searchBudget_ = 16 * static_cast<std::int64_t>(text.size()) + (4 << 20);
  std::vector<JsonMember> members;
  std::vector<Text> elements;
  std::int32_t kind = 0;
  SplitTop(text, members, elements, kind);
  if (kind == 2) {
    FindInArray(elements);
  } else {
    FindInObject(members);
  }
  Text result = StripQuotes(searchResult_);
  return DecodeQuotes(result);
}

bool JsonParser::FindInArray(std::vector<Text>& elements) {
  const auto parts = static_cast<std::int32_t>(pathParts_.size());
  if (searchDepth_ < 1 || searchDepth_ > parts) return true;
  for (std::size_t i = 1; i <= elements.size(); ++i) {
    PumpMessages();
    const Text name = "[" + std::to_string(static_cast<std::int64_t>(i) - searchBase_) + "]";
    if (name != pathParts_[searchDepth_ - 1]) continue;
    Text& element = elements[i - 1];
    if (searchDepth_ == parts) {
      searchResult_ = element;
    } else {
      ++searchDepth_;
      const std::int32_t kind = ValueKind(element);
      if (kind == 1 && BudgetAllows(element.size())) {
        std::vector<JsonMember> sub;
        SplitObject(sub, &element);
        FindInObject(sub);
      } else if (kind == 2 && BudgetAllows(element.size())) {
        std::vector<Text> sub;
        SplitArray(sub, &element);
        FindInArray(sub);
      }
    }
    break;
  }
  return true;
}

bool JsonParser::FindInObject(std::vector<JsonMember>& members) {
  const auto parts = static_cast<std::int32_t>(pathParts_.size());
  if (searchDepth_ < 1 || searchDepth_ > parts) return true;
  for (JsonMember& member : members) {
    PumpMessages();
    if (member.key != pathParts_[searchDepth_ - 1]) continue;
    if (searchDepth_ == parts) {
      searchResult_ = member.value;
    } else {
      ++searchDepth_;
      const std::int32_t kind = ValueKind(member.value);
      if (kind == 1 && BudgetAllows(member.value.size())) {
        std::vector<JsonMember> sub;
        SplitObject(sub, &member.value);
        FindInObject(sub);
      } else if (kind == 2 && BudgetAllows(member.value.size())) {
        std::vector<Text> sub;
        SplitArray(sub, &member.value);
        FindInArray(sub);
      }
    }
    break;
  }
  return true;
}

Text JsonParser::DecodeQuotes(Text& text) {
  text = ReplaceAll(text, "\\''", "\"");
  return text;
}

Text JsonParser::StripQuotes(const Text& text) {
  std::size_t from = 0;
  std::size_t length = 0;
  if (text.empty()) return {};
  if (StripShortcut(text, from, length)) return text.substr(from, length);
  return quoteEdge_.Replace(text);
}

Text JsonParser::TrimSpaces(const Text& text) {
  std::size_t from = 0;
  std::size_t length = 0;
  if (text.empty()) return {};
  if (TrimShortcut(text, from, length)) return text.substr(from, length);
  return edgeSpace_.Replace(text);
}

namespace {

void PutVarint(std::vector<std::uint8_t>& out, std::int64_t value) {
  auto v = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::int64_t GetVarint(const std::vector<std::uint8_t>& in, std::size_t& at) {
  std::uint64_t v = 0;
  int shift = 0;
  while (true) {
    const std::uint8_t b = in[at++];
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) break;
    shift += 7;
  }
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

}  // namespace

void JsonSpans::clear() {
  bytes_.clear();
  texts.clear();
  count_ = 0;
  last_ = 0;
  first_ = {};
}

void JsonSpans::push_back(const JsonSpan& span) {
  if (count_ == 0) first_ = span;
  PutVarint(bytes_, span.offset - last_);
  PutVarint(bytes_, span.length);
  last_ = span.offset;
  ++count_;
}

JsonSpan JsonSpans::Reader::Next() {
  JsonSpan span;
  last_ += GetVarint(spans_.bytes_, at_);
  span.offset = static_cast<std::int32_t>(last_);
  span.length = static_cast<std::int32_t>(GetVarint(spans_.bytes_, at_));
  ++read_;
  return span;
}

std::int32_t JsonParser::SplitTop(const Text& text, std::vector<JsonMember>& members,
                                  std::vector<Text>& elements, std::int32_t& kind) {
  members.clear();
  elements.clear();
  JsonSpans spans;
  SplitTopSpans(text, spans, kind);
  if (kind == 2) {
    for (JsonSpans::Reader r(spans); !r.Done();) elements.emplace_back(SpanText(spans, r.Next()));
    return static_cast<std::int32_t>(elements.size());
  }
  for (JsonSpans::Reader r(spans); !r.Done();) {
    const JsonSpan key = r.Next();
    const JsonSpan value = r.Next();
    members.push_back(JsonMember{Text(SpanText(spans, key)), Text(SpanText(spans, value))});
  }
  return static_cast<std::int32_t>(members.size());
}

std::int32_t JsonParser::SplitTopSpans(std::string_view text, JsonSpans& out, std::int32_t& kind) {
  out.clear();
  LoadView(text);
  std::int32_t brace = maskedText_.Find(View(openBrace_));
  std::int32_t bracket = maskedText_.Find(View(openBracket_));
  if (brace == -1 && bracket == -1) {
    LoadView("[" + Text(text) + "]");
    brace = maskedText_.Find(View(openBrace_));
    bracket = maskedText_.Find(View(openBracket_));
  }
  if (brace == -1 || (bracket != -1 && bracket < brace)) {
    kind = 2;
    return SplitArraySpans(out);
  }
  kind = 1;
  return SplitObjectSpans(out);
}

std::int32_t JsonParser::SplitObject(std::vector<JsonMember>& members, const Text* text) {
  if (text) LoadText(*text);
  members.clear();
  JsonSpans spans;
  SplitObjectSpans(spans);
  for (JsonSpans::Reader r(spans); !r.Done();) {
    const JsonSpan key = r.Next();
    const JsonSpan value = r.Next();
    members.push_back(JsonMember{Text(SpanText(spans, key)), Text(SpanText(spans, value))});
  }
  return static_cast<std::int32_t>(members.size());
}

std::int32_t JsonParser::SplitArray(std::vector<Text>& elements, const Text* text) {
  if (text) LoadText(*text);
  elements.clear();
  JsonSpans spans;
  SplitArraySpans(spans);
  for (JsonSpans::Reader r(spans); !r.Done();) elements.emplace_back(SpanText(spans, r.Next()));
  return static_cast<std::int32_t>(elements.size());
}

std::int32_t JsonParser::SplitObjectSpans(JsonSpans& out) {
  out.clear();
  ReserveSpans(out, 2);
  std::int32_t p = maskedText_.Find(View(openBrace_));
  while (true) {
    PumpMessages();
    std::int32_t end = -1;
    const std::int32_t keyStart = KeyStart(p, end);
    if (end == -1) break;
    const JsonSpan key = StripSpan(keyStart, end, out);
    p = end;
    if (!ValueEnd(p, end)) break;
    const JsonSpan value = TrimSpan(p, end, out);
    p = end;
    out.push_back(key);
    out.push_back(value);
  }
  return static_cast<std::int32_t>(out.size() / 2);
}

std::int32_t JsonParser::SplitArraySpans(JsonSpans& out) {
  out.clear();
  ReserveSpans(out, 1);
  std::int32_t p = maskedText_.Find(View(openBracket_));
  while (p != -1) {
    PumpMessages();
    const std::int32_t start = p;
    do {
      std::int32_t next = maskedText_.Find(View(comma_), p + 1);
      if (next == -1) next = maskedText_.Find(View(closeBracket_), p + 1);
      p = next;
      PumpMessages();
    } while (!(p == -1 || IsBalanced(start, p)));
    if (p == -1) break;
    out.push_back(TrimSpan(start, p, out));
  }
  if (out.size() == 1 && SpanText(out, out.front()).empty()) out.clear();
  return static_cast<std::int32_t>(out.size());
}

void JsonParser::ReserveSpans(JsonSpans& out, std::size_t perItem) const {
  // A large container: one item per comma at its own level outside strings,
  // and one more. The count spares the list its growth.
  const std::string_view masked = maskedText_.View();
  if (masked.size() < (64 << 10)) return;
  std::size_t commas = 0;
  std::int64_t depth = 0;
  for (const char c : masked) {
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      ++commas;
    }
  }
  out.reserve((commas + 1) * perItem);
}

std::string_view JsonParser::SpanText(const JsonSpans& spans, const JsonSpan& span) const {
  if (span.length < 0) return spans.texts[static_cast<std::size_t>(-1 - span.length)];
  return plainText_.View().substr(static_cast<std::size_t>(span.offset),
                                  static_cast<std::size_t>(span.length));
}

JsonSpan JsonParser::SliceSpan(std::int32_t start, std::int32_t end) const {
  const std::int64_t from = static_cast<std::int64_t>(start) + 1;
  const std::int64_t length = static_cast<std::int64_t>(end) - start - 1;
  if (length <= 0 || from > plainText_.Length()) return {};
  const std::int64_t first = std::max<std::int64_t>(from, 1);
  const std::int64_t last = std::min<std::int64_t>(from + length - 1, plainText_.Length());
  if (last < first) return {};
  return JsonSpan{static_cast<std::int32_t>(first - 1),
                  static_cast<std::int32_t>(last - first + 1)};
}

namespace {

// Adds `text` to the span list's own texts and gives its span.
JsonSpan Keep(JsonSpans& out, Text text) {
  out.texts.push_back(std::move(text));
  return JsonSpan{0, -static_cast<std::int32_t>(out.texts.size())};
}

}  // namespace

JsonSpan JsonParser::TrimSpan(std::int32_t start, std::int32_t end, JsonSpans& out) {
  return EdgeSpan(SliceSpan(start, end), out, TrimShortcut, edgeSpace_);
}

JsonSpan JsonParser::StripSpan(std::int32_t start, std::int32_t end, JsonSpans& out) {
  return EdgeSpan(SliceSpan(start, end), out, StripShortcut, quoteEdge_);
}

JsonSpan JsonParser::EdgeSpan(JsonSpan span, JsonSpans& out,
                              bool (*shortcut)(std::string_view, std::size_t&, std::size_t&),
                              const RegexPattern& expression) {
  const std::string_view text = SpanText(out, span);
  if (text.empty()) return span;
  std::size_t from = 0;
  std::size_t length = 0;
  if (shortcut(text, from, length)) {
    return JsonSpan{span.offset + static_cast<std::int32_t>(from),
                    static_cast<std::int32_t>(length)};
  }
  Text result = expression.Replace(Text(text));
  if (result.size() == text.size()) return span;  // the expressions only ever remove
  return Keep(out, std::move(result));
}

std::int32_t JsonParser::ValueKind(const Text& text) const { return KindOf(text); }

std::int32_t JsonParser::FirstToken(const Text& text, std::int32_t& position) const {
  const std::size_t at = text.find_first_of("{[\"");
  if (at == Text::npos || at >= kMaxLoad) {
    position = -1;
    return 0;
  }
  position = static_cast<std::int32_t>(at) + 1;
  if (text[at] == '{') return 1;
  if (text[at] == '[') return 2;
  return 0;
}

std::int32_t JsonParser::SplitPath(const Text& path) {
  const Text p = ReplaceAll(path, "''", "\"");
  pathParts_.clear();
  // Positions as in the rest of the scanner: 1-based, s = end of the last part
  // taken, d = the dot being looked at (length + 1 for the end).
  const std::size_t length = p.size();
  std::size_t s = 0;
  std::size_t d = 0;
  while (true) {
    bool last = false;
    const std::size_t dot = p.find('.', d);  // from position d + 1
    if (dot == Text::npos) {
      d = length + 1;
      last = true;
    } else {
      d = dot + 1;
    }
    int quotes = 0;
    const std::size_t q1 = p.find('"', s);  // from position s + 1
    if (q1 != Text::npos && q1 + 1 < d) {
      quotes = 1;
      const std::size_t q2 = p.find('"', q1 + 1);
      if (q2 != Text::npos && q2 + 1 < d) quotes = 2;
    }
    if (quotes != 1) {
      pathParts_.push_back(StripQuotes(p.substr(s, d - s - 1)));
      s = d;
    }
    if (last) break;
  }
  return static_cast<std::int32_t>(pathParts_.size());
}

std::int32_t JsonParser::GetPathParts(std::vector<Text>& parts) const {
  parts = pathParts_;
  return static_cast<std::int32_t>(parts.size());
}

Text JsonParser::NormalizePath(const Text& path, std::int32_t mode) {
  RegexPattern expression;
  if (mode == 0) {
    expression.Create(R"(\.(\[\d+\]))");
    return expression.Replace(path, "$1");
  }
  if (mode == 1) {
    expression.Create(R"(([^\.])(\[\d+\])(\.?))");
    return expression.Replace(path, "$1.$2$3");
  }
  return {};
}

Text JsonParser::CompactSpaces(const Text& text) {
  Text out = text;
  CompactInPlace(out);
  return out;
}

void JsonParser::CompactInPlace(Text& text) {
  if (text.empty() || !MayHoldSpace(text)) return;
  const auto compact = [this](const Text& piece) {
    return spaceAfter_.Replace(spaceBefore_.Replace(piece, "$1"), "$1");
  };
  if (text.size() <= kCompactPiece) {
    text = compact(text);
    return;
  }
  Text out;
  out.reserve(text.size());
  const std::string_view all = text;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t cut = all.size();
    if (all.size() - pos > kCompactPiece) {
      const std::size_t comma = all.find(',', pos + kCompactPiece);
      if (comma != std::string_view::npos) cut = comma + 1;
    }
    const std::string_view piece = all.substr(pos, cut - pos);
    if (MayHoldSpace(piece)) {
      out += compact(Text(piece));
    } else {
      out += piece;
    }
    pos = cut;
  }
  text.swap(out);
}

void JsonParser::LoadText(const Text& text) { LoadView(text); }

void JsonParser::ReleaseBuffers() {
  maskedText_.Release();
  plainText_.Release();
  ++loads_;
}

void JsonParser::LoadView(std::string_view text) {
  Text cleaned;
  if (text.size() <= kMaxLoad) {
    // Hide escaped backslashes, mark escaped quotes as "\''", bring the
    // backslashes back: afterwards no double quote in the text is escaped.
    cleaned.assign(text);
    // A large earlier text's buffers go first (`text` may have been a view of
    // them); small ones are kept for their room.
    if (maskedText_.View().size() > (1 << 20)) {
      maskedText_.Release();
      plainText_.Release();
    }
    ReplaceInPlace(cleaned, "\\\\", "\\|\\|");
    ReplaceInPlace(cleaned, "\\\"", "\\''");
    ReplaceInPlace(cleaned, "\\|\\|", "\\\\");
    CompactInPlace(cleaned);
    if (cleaned.size() > kMaxLoad) cleaned.clear();
  }
  maskedText_.Assign(cleaned);
  plainText_.Assign(std::move(cleaned));
  openBrace_ = ToBytes("{");
  closeBrace_ = ToBytes("}");
  openBracket_ = ToBytes("[");
  closeBracket_ = ToBytes("]");
  quoteMark_ = ToBytes("\"");
  colon_ = ToBytes(":");
  comma_ = ToBytes(",");
  ++loads_;

  // Blank the contents of every string: odd quotes open, even quotes close.
  std::int64_t count = 0;
  std::int32_t open = 0;
  std::int32_t from = 1;
  while (true) {
    const std::int32_t hit = maskedText_.Find(View(quoteMark_), from);
    if (hit == -1) break;
    ++count;
    if (count % 2 == 1) {
      open = hit;
    } else if (hit - open - 1 > 0) {
      maskedText_.FillRange(open + 1, hit - open - 1, ' ');
    }
    from = hit + 1;
  }
}

void JsonParser::CountBetween(std::int32_t from, std::int32_t to, std::int64_t counts[5]) const {
  from = std::max(from, 1);
  to = std::min(to, maskedText_.Length());
  const std::string_view bytes = maskedText_.View();
  for (std::int32_t i = from; i <= to; ++i) {
    switch (bytes[i - 1]) {
      case '{':
        ++counts[0];
        break;
      case '}':
        ++counts[1];
        break;
      case '[':
        ++counts[2];
        break;
      case ']':
        ++counts[3];
        break;
      case '"':
        ++counts[4];
        break;
      default:
        break;
    }
  }
}

bool JsonParser::IsBalanced(std::int32_t start, std::int32_t end) {
  if (start == -1 || end == -1) return false;
  if (balanceLoad_ == loads_ && start == balanceStart_ && end >= balanceEnd_) {
    CountBetween(std::max(balanceEnd_, start + 1), end - 1, balanceCounts_);
  } else {
    std::fill(std::begin(balanceCounts_), std::end(balanceCounts_), 0);
    CountBetween(start + 1, end - 1, balanceCounts_);
  }
  balanceLoad_ = loads_;
  balanceStart_ = start;
  balanceEnd_ = end;
  for (int i = 0; i < 5; ++i) PumpMessages();  // one step per character counted
  return balanceCounts_[0] == balanceCounts_[1] && balanceCounts_[2] == balanceCounts_[3] &&
         balanceCounts_[4] % 2 == 0;
}

std::int32_t JsonParser::KeyStart(std::int32_t start, std::int32_t& end) {
  std::int32_t p = start;
  const int c = maskedText_.At(p);
  if (c != '{' && c != ',') {
    const std::int32_t brace = maskedText_.Find(View(openBrace_), p);
    if (brace != -1 && brace > p) p = brace;
  }
  const std::int32_t q1 = maskedText_.Find(View(quoteMark_), p);
  const std::int32_t q2 = maskedText_.Find(View(quoteMark_), q1 + 1);
  end = p;
  do {
    end = maskedText_.Find(View(colon_), end + 1);
  } while (end != -1 && q1 <= end && end <= q2);  // a colon inside the key's quotes
  return p;
}

Text JsonParser::ReadKey(std::int32_t start, std::int32_t& end) {
  const std::int32_t p = KeyStart(start, end);
  if (end == -1) return OutOfRange();
  return StripQuotes(Slice(p, end));
}

bool JsonParser::ValueEnd(std::int32_t start, std::int32_t& end) {
  end = start;
  std::int32_t prev = 0;
  while (true) {
    const std::int32_t x1 = maskedText_.Find(View(openBracket_), end + 1);
    const std::int32_t x2 = maskedText_.Find(View(openBrace_), end + 1);
    const std::int32_t x3 = maskedText_.Find(View(comma_), end + 1);
    const std::int32_t x4 = maskedText_.Find(View(closeBrace_), end + 1);
    if (x3 != -1 && (x3 < x4 || x4 == -1)) {
      end = x3;
    } else if (x4 != -1) {
      end = x4;
    } else {
      end = maskedText_.Length() + 1;
    }
    bool settle = true;  // whether the candidate goes through the progress check
    if (x1 != -1 && x1 < end) {
      end = maskedText_.Find(View(closeBracket_), x1 + 1);
      settle = end == -1;
    } else if (x2 != -1 && x2 < end) {
      end = maskedText_.Find(View(closeBrace_), x2 + 1);
      settle = end == -1;
    }
    if (settle) {
      if (end == prev || end == -1 || end < prev) {
        end = -1;
        return false;
      }
      prev = end;
    }
    if (IsBalanced(start, end)) return true;
  }
}

Text JsonParser::ReadValue(std::int32_t start, std::int32_t& end) {
  if (!ValueEnd(start, end)) return OutOfRange();
  return Slice(start, end);
}

Text JsonParser::Slice(std::int32_t start, std::int32_t end, bool inclusive) const {
  const std::int64_t from = inclusive ? start : static_cast<std::int64_t>(start) + 1;
  const std::int64_t length = inclusive ? static_cast<std::int64_t>(end) - start + 1
                                        : static_cast<std::int64_t>(end) - start - 1;
  if (length <= 0 || from > plainText_.Length()) return {};
  const std::int64_t first = std::max<std::int64_t>(from, 1);
  const std::int64_t last = std::min<std::int64_t>(from + length - 1, plainText_.Length());
  if (last < first) return {};
  return plainText_.TakeText(static_cast<std::int32_t>(first),
                             static_cast<std::int32_t>(last - first + 1));
}

bool JsonParser::HasEvenQuotes(std::int32_t start, std::int32_t end) {
  std::int64_t counts[5] = {0, 0, 0, 0, 0};
  CountBetween(static_cast<std::int32_t>(std::min<std::int64_t>(start + 1LL, INT32_MAX)), end - 1,
               counts);
  return counts[4] % 2 == 0;
}

}  // namespace qihe
