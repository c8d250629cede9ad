/*
 * Compiles a pattern and runs it over one subject in Create, then answers from the stored result
 * without running the expression again. Create keeps the subject's bytes, the match spans in
 * UTF-16 units and a table from units back to byte offsets. The reading methods and Replace map
 * spans through that table to cut bytes out of the subject, so the three must always come from the
 * same run.
 */
#include "text/regex_search.h"

#include <climits>

#include "platform/codepage.h"
#include "text/replace.h"
#include "text/text_internal.h"

namespace qihe {

namespace ti = text_internal;

RegexSearch::RegexSearch() = default;
RegexSearch::RegexSearch(const RegexSearch& other) = default;
RegexSearch& RegexSearch::operator=(const RegexSearch& other) = default;
RegexSearch::~RegexSearch() = default;

std::unique_ptr<RegexSearch> RegexSearch::Clone() const {
  return std::make_unique<RegexSearch>(*this);
}

bool RegexSearch::Create(const Text& pattern, const Text& subject, bool caseSensitive,
                         bool multiline, bool global, bool quoteMarker) {
  // The previous run's results go first, so after a pattern that fails to compile MatchCount gives
  // 0 and Replace the empty text, not stale matches.
  regex_.reset();
  matches_.clear();
  unitToByte_.clear();
  hasExpression_ = true;
  if (quoteMarker) {
    static const Text marker = Gbk("#引号");
    pattern_ = ReplaceAll(pattern, marker, "\"");
  } else {
    pattern_ = pattern;
  }
  subject_ = subject;

  RegexOptions options;
  options.ignoreCase = !caseSensitive;
  options.multiline = multiline;
  options.global = global;
  regex_ = RegexEngine::Compile(ti::DecodeProgramText(pattern_, nullptr), options);
  if (!regex_) return false;
  // The table gets one entry more than there are units, so a match ending at the end of the
  // subject still maps to a byte offset.
  matches_ = regex_->FindAll(ti::DecodeProgramText(subject_, &unitToByte_));
  return true;
}

void RegexSearch::NoOperation() {}

Text RegexSearch::GetPattern() const { return hasExpression_ ? pattern_ : Text(); }

Text RegexSearch::Replace(const Text& replacement) const {
  if (!regex_) return Text();
  return ti::ExpandReplace(subject_, unitToByte_, matches_, replacement, regex_->CaptureCount());
}

std::int32_t RegexSearch::MatchCount() const {
  return static_cast<std::int32_t>(std::min<std::size_t>(matches_.size(), INT32_MAX));
}

Text RegexSearch::MatchText(std::int32_t index, std::int32_t* position) const {
  if (position) *position = -1;
  if (index < 1 || static_cast<std::size_t>(index) > matches_.size()) return Text();
  const RegexSpan span = matches_.Span(static_cast<std::size_t>(index) - 1, 0);
  // Units become bytes here: after one two-byte character, a match at unit 1 is reported at byte
  // 2.
  if (position) *position = static_cast<std::int32_t>(ti::UnitToByte(unitToByte_, span.begin));
  return Text(ti::SpanBytes(subject_, unitToByte_, span));
}

Text RegexSearch::SubMatchText(std::int32_t matchIndex, std::int32_t groupIndex,
                               std::int32_t* position) const {
  if (position) *position = -1;
  if (!regex_ || matchIndex < 1 || static_cast<std::size_t>(matchIndex) > matches_.size() ||
      groupIndex < 1 || groupIndex > regex_->CaptureCount()) {
    return Text();
  }
  const auto m = static_cast<std::size_t>(matchIndex) - 1;
  const RegexSpan whole = matches_.Span(m, 0);
  Text text(
      ti::SpanBytes(subject_, unitToByte_, matches_.Span(m, static_cast<std::size_t>(groupIndex))));
  if (position) {
    // The group's text searched from the match's own offset on, letter case
    // ignored exactly when the expression ignores it.
    const std::size_t from = ti::UnitToByte(unitToByte_, whole.begin);
    // This can be earlier than the group itself: for a.(a) on "aba" the group lies at byte 2, but
    // the position is 0. A group that took no part has empty text, which is found at the match's
    // own offset.
    const std::size_t hit = ti::FindText(subject_, text, from, regex_->Options().ignoreCase);
    if (hit != std::string::npos) *position = static_cast<std::int32_t>(hit);
  }
  return text;
}

std::int32_t RegexSearch::SubMatchCount() const {
  if (!regex_ || matches_.empty()) return 0;
  return regex_->CaptureCount();
}

}  // namespace qihe
