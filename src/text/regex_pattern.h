#pragma once
// RegexPattern: one regular expression, set once by Create and run
// over any number of subjects by Execute (matches kept for the reading
// operations) and Replace (subject as an argument). Also four operations that
// turn literal text or a wildcard mask into pattern text by escaping.
//
// Patterns use the JScript (VBScript.RegExp) syntax; matching runs on UTF-16
// code units through PCRE2 (text/regex_engine.h); the expression is
// compiled once per Create, never per call. Positions (MatchTextAt,
// SubMatchTextAt) are 0-based UTF-16 code-unit offsets, not converted to bytes.
//
// The escaping operations escape whole characters only: the trail byte of a
// two-byte character (which may equal "\", "[", "|", ...) is left alone.
//
// Indexes are 1-based. Nothing fails loudly: Create always returns true; with
// an invalid pattern Execute gives 0 and Replace the empty text; indexes out
// of range give the empty text.
//
// Copying copies by value; the compiled expression (immutable) is shared.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "text/regex_engine.h"

namespace qihe {

class RegexPattern {
 public:
  RegexPattern();
  RegexPattern(const RegexPattern& other);
  RegexPattern& operator=(const RegexPattern& other);

  // Dispatch table, in order: finaliser, copier, then the operations.
  virtual ~RegexPattern();
  virtual std::unique_ptr<RegexPattern> Clone() const;

  // Escapes "\^$+.{}[]=()-" and the double quote, then "*" -> ".*", "?" -> ".?".
  virtual Text WildcardToPattern(const Text& mask) const;
  // Escapes "\^$+.{}[]=()?*|" and the double quote.
  virtual Text EscapeAll(const Text& text) const;
  // Escapes "\^$+.{}[]=()?*" and the double quote ("|" stays an operator).
  virtual Text EscapeKeepAlternation(const Text& text) const;
  // Escapes "\^$+.{}[]=?*" and the double quote (parentheses and "|" stay operators).
  virtual Text EscapeKeepGroups(const Text& text) const;
  // Sets the pattern and options. Always true (the engine is always there);
  // an invalid pattern shows up at Execute and Replace.
  virtual bool Create(const Text& pattern, bool ignoreCase = true, bool multiline = true,
                      bool global = true);
  // Runs the expression over `subject`, keeps the matches; returns MatchCount().
  virtual std::int32_t Execute(const Text& subject);
  virtual Text GetPattern() const;
  // `subject` with the matches replaced (all with global, else the first) by
  // `replacement`: $1..$99, $&, $`, $', $$; any other "$" stays as written.
  // Empty text when there is no valid expression. Keeps no state.
  virtual Text Replace(const Text& subject, const Text& replacement = Text()) const;
  virtual std::int32_t MatchCount() const;
  virtual Text MatchText(std::int32_t index) const;
  virtual Text SubMatchText(std::int32_t matchIndex, std::int32_t groupIndex) const;
  // Number of capture groups, read from match 1 (0 when there is no match).
  virtual std::int32_t SubMatchCount() const;
  // As MatchText; `firstIndex` (when given) receives the match's 0-based
  // UTF-16 offset, or -1 when there is no such match.
  virtual Text MatchTextAt(std::int32_t index, std::int32_t* firstIndex = nullptr) const;
  // As SubMatchText; `firstIndex` (when given) receives the 0-based UTF-16
  // offset of the whole match, or -1 when there is no such match or group.
  virtual Text SubMatchTextAt(std::int32_t matchIndex, std::int32_t groupIndex,
                              std::int32_t* firstIndex = nullptr) const;

 private:
  std::shared_ptr<const RegexEngine> regex_;  // empty when no valid expression
  Text pattern_;
  bool hasExpression_ = false;                // Create was called
  Text subject_;
  RegexMatches matches_;                      // spans in UTF-16 code units
  std::vector<std::uint32_t> unitToByte_;     // UTF-16 unit index -> byte offset in subject_
};

}  // namespace qihe
