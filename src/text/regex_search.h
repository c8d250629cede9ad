#pragma once
// RegexSearch: one regular expression tied to one subject text.
//
// Create sets the expression and its options and runs it over the subject at
// once; the other operations read the matches and capture groups, report where
// a match lies in the subject (byte offsets in the program's GBK text) or
// replace over the same subject. Patterns use the JScript (VBScript.RegExp)
// syntax; matching runs on UTF-16 code units through PCRE2 (text/regex_engine.h).
//
// Indexes are 1-based. Nothing fails loudly: an invalid pattern makes Create
// return false; indexes out of range give the empty text or 0.
//
// Copying copies by value; the compiled expression (immutable) is shared.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "text/regex_engine.h"

namespace qihe {

class RegexSearch {
 public:
  RegexSearch();
  RegexSearch(const RegexSearch& other);
  RegexSearch& operator=(const RegexSearch& other);

  // Dispatch table, in order: finaliser, copier, then the operations.
  virtual ~RegexSearch();
  virtual std::unique_ptr<RegexSearch> Clone() const;

  // Sets the expression and runs it over `subject`. True when the expression
  // is valid (a valid expression without matches also gives true). With
  // `quoteMarker`, every "#引号" (GBK bytes 23 D2 FD BA C5) in the pattern
  // stands for a double quote.
  virtual bool Create(const Text& pattern, const Text& subject, bool caseSensitive = false,
                      bool multiline = true, bool global = true, bool quoteMarker = false);
  // The dispatch table's "(no operation)" entry: does nothing.
  virtual void NoOperation();
  // The current pattern (after the quote marker was applied); empty before Create.
  virtual Text GetPattern() const;
  // The stored subject with the matches replaced (all with global, else the
  // first) by `replacement`: $1..$99, $&, $`, $', $$; any other "$" stays.
  // Empty without a successful Create.
  virtual Text Replace(const Text& replacement) const;
  virtual std::int32_t MatchCount() const;
  // Text of match `index` (1-based). `position` (when given) receives its
  // 0-based byte offset in the subject, or -1 when there is no such match.
  virtual Text MatchText(std::int32_t index, std::int32_t* position = nullptr) const;
  // Text of capture group `groupIndex` of match `matchIndex` (both 1-based);
  // empty when the group did not take part. `position` (when given) receives
  // the 0-based byte offset of the first occurrence of that text in the
  // subject from the match's own offset on (letter case ignored when the
  // expression ignores it), or -1 when there is no such match or group.
  virtual Text SubMatchText(std::int32_t matchIndex, std::int32_t groupIndex,
                            std::int32_t* position = nullptr) const;
  // Number of capture groups, read from match 1 (0 when there is no match).
  virtual std::int32_t SubMatchCount() const;

 private:
  std::shared_ptr<const RegexEngine> regex_;  // empty until a successful Create
  Text pattern_;                              // as set by the last Create
  bool hasExpression_ = false;                // Create was called
  Text subject_;
  RegexMatches matches_;                      // spans in UTF-16 code units
  std::vector<std::uint32_t> unitToByte_;     // UTF-16 unit index -> byte offset in subject_
};

}  // namespace qihe
