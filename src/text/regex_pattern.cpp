#include "text/regex_pattern.h"

#include <climits>
#include <string_view>

#include "text/replace.h"
#include "text/text_internal.h"

namespace qihe {

namespace ti = text_internal;

namespace {

constexpr std::size_t kKeepScratch = 4 << 20;  // code units

// Puts a backslash before every occurrence of each character of `set`, one
// character after the other in the set's order (the backslash comes first,
// so the backslashes added later are not escaped again). Only whole
// characters are escaped, never the trail byte of a two-byte character.
Text EscapeSet(const Text& text, std::string_view set) {
  Text out = text;
  for (char c : set) {
    const char one[1] = {c};
    const char two[2] = {'\\', c};
    out = ReplaceAll(out, std::string_view(one, 1), std::string_view(two, 2));
  }
  return out;
}

}  // namespace

RegexPattern::RegexPattern() = default;
RegexPattern::RegexPattern(const RegexPattern& other) = default;
RegexPattern& RegexPattern::operator=(const RegexPattern& other) = default;
RegexPattern::~RegexPattern() = default;

std::unique_ptr<RegexPattern> RegexPattern::Clone() const {
  return std::make_unique<RegexPattern>(*this);
}

Text RegexPattern::WildcardToPattern(const Text& mask) const {
  Text out = EscapeSet(mask, "\\^$+.{}[]=()-\"");
  out = ReplaceAll(out, "*", ".*");
  return ReplaceAll(out, "?", ".?");
}

Text RegexPattern::EscapeAll(const Text& text) const {
  return EscapeSet(text, "\\^$+.{}[]=()?*|\"");
}

Text RegexPattern::EscapeKeepAlternation(const Text& text) const {
  return EscapeSet(text, "\\^$+.{}[]=()?*\"");
}

Text RegexPattern::EscapeKeepGroups(const Text& text) const {
  return EscapeSet(text, "\\^$+.{}[]=?*\"");
}

bool RegexPattern::Create(const Text& pattern, bool ignoreCase, bool multiline, bool global) {
  hasExpression_ = true;
  pattern_ = pattern;
  RegexOptions options;
  options.ignoreCase = ignoreCase;
  options.multiline = multiline;
  options.global = global;
  // Compiled once here; an invalid pattern leaves no expression to run.
  regex_ = RegexEngine::Compile(ti::DecodeProgramText(pattern_, nullptr), options);
  return true;
}

std::int32_t RegexPattern::Execute(const Text& subject) {
  matches_.clear();
  unitToByte_.clear();
  subject_ = subject;
  if (regex_) matches_ = regex_->FindAll(ti::DecodeProgramText(subject_, &unitToByte_));
  return MatchCount();
}

Text RegexPattern::GetPattern() const { return hasExpression_ ? pattern_ : Text(); }

Text RegexPattern::Replace(const Text& subject, const Text& replacement) const {
  if (!regex_) return Text();
  // Working storage kept per thread: replacing over large texts again and
  // again then allocates only the result.
  thread_local std::u16string units;
  thread_local std::vector<std::uint32_t> unitToByte;
  thread_local RegexMatches matches;
  ti::DecodeProgramText(subject, &units, &unitToByte);
  regex_->FindAll(units, &matches);
  Text out = ti::ExpandReplace(subject, unitToByte, matches, replacement, regex_->CaptureCount());
  if (units.capacity() > kKeepScratch) {  // do not hold on to the memory of a huge text
    units = std::u16string();
    unitToByte = std::vector<std::uint32_t>();
    matches = RegexMatches();
  }
  return out;
}

std::int32_t RegexPattern::MatchCount() const {
  return static_cast<std::int32_t>(std::min<std::size_t>(matches_.size(), INT32_MAX));
}

Text RegexPattern::MatchText(std::int32_t index) const {
  return RegexPattern::MatchTextAt(index, nullptr);
}

Text RegexPattern::SubMatchText(std::int32_t matchIndex, std::int32_t groupIndex) const {
  return RegexPattern::SubMatchTextAt(matchIndex, groupIndex, nullptr);
}

std::int32_t RegexPattern::SubMatchCount() const {
  if (!regex_ || matches_.empty()) return 0;
  return regex_->CaptureCount();
}

Text RegexPattern::MatchTextAt(std::int32_t index, std::int32_t* firstIndex) const {
  if (firstIndex) *firstIndex = -1;
  if (index < 1 || static_cast<std::size_t>(index) > matches_.size()) return Text();
  const RegexSpan span = matches_.Span(static_cast<std::size_t>(index) - 1, 0);
  if (firstIndex)
    *firstIndex = static_cast<std::int32_t>(std::min<std::size_t>(span.begin, INT32_MAX));
  return Text(ti::SpanBytes(subject_, unitToByte_, span));
}

Text RegexPattern::SubMatchTextAt(std::int32_t matchIndex, std::int32_t groupIndex,
                                  std::int32_t* firstIndex) const {
  if (firstIndex) *firstIndex = -1;
  if (matchIndex < 1 || static_cast<std::size_t>(matchIndex) > matches_.size() || groupIndex < 1) {
    return Text();
  }
  const auto m = static_cast<std::size_t>(matchIndex) - 1;
  const auto g = static_cast<std::size_t>(groupIndex);
  if (!regex_ || groupIndex > regex_->CaptureCount()) return Text();
  const RegexSpan whole = matches_.Span(m, 0);
  if (firstIndex)
    *firstIndex = static_cast<std::int32_t>(std::min<std::size_t>(whole.begin, INT32_MAX));
  return Text(ti::SpanBytes(subject_, unitToByte_, matches_.Span(m, g)));
}

}  // namespace qihe
