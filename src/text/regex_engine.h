#pragma once
// A thin wrapper over PCRE2's 16-bit library that plays the part of the
// Windows component VBScript.RegExp (ECMAScript/JScript expression syntax).
//
// Patterns are written in JScript syntax and translated into PCRE2 syntax
// where the two differ (see TranslatePattern). Matching works on UTF-16 code
// units; every offset here counts code units. A compiled expression is
// immutable and may be shared between objects and threads.
//
// Nothing here throws or crashes on any pattern or subject: an invalid
// pattern fails to compile (Compile gives nullptr), and a match that runs
// into the match, depth or heap limit counts as a failed match.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qihe {

struct RegexOptions {
  bool ignoreCase = false;
  bool multiline = false;  // "^" and "$" as line anchors (lines end at "\n")
  bool global = true;      // FindAll finds every match, else only the first
};

// One match: spans[0] is the whole match, spans[i] capture group i.
// A group that did not take part in the match has begin == end == kUnset.
struct RegexSpan {
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::size_t begin = kUnset;
  std::size_t end = kUnset;
  bool IsSet() const { return begin != kUnset; }
  std::size_t Length() const { return IsSet() ? end - begin : 0; }
};

// The matches of one run, stored flat (no allocation per match).
class RegexMatches {
 public:
  std::size_t size() const { return width_ ? spans_.size() / width_ : 0; }
  bool empty() const { return spans_.empty(); }
  void clear() { spans_.clear(); }
  // Group g (0: the whole match) of match m, both 0-based; unset when either
  // is out of range.
  RegexSpan Span(std::size_t m, std::size_t g) const {
    if (g >= width_ || m >= size()) return {};
    return spans_[m * width_ + g];
  }

 private:
  friend class RegexEngine;
  std::size_t width_ = 0;  // capture groups + 1
  std::vector<RegexSpan> spans_;
};

class RegexEngine {
 public:
  // Limits on one match attempt (sensible defaults; see regex_engine.cpp).
  static constexpr std::uint32_t kMatchLimit = 10'000'000;
  static constexpr std::uint32_t kDepthLimit = 10'000'000;
  static constexpr std::uint32_t kHeapLimitKiB = 512 * 1024;

  // Compiles a JScript-syntax pattern; nullptr when the pattern is invalid.
  static std::shared_ptr<const RegexEngine> Compile(std::u16string_view pattern,
                                                    const RegexOptions& options);

  ~RegexEngine();
  RegexEngine(const RegexEngine&) = delete;
  RegexEngine& operator=(const RegexEngine&) = delete;

  const RegexOptions& Options() const { return options_; }
  // Number of capture groups in the expression.
  int CaptureCount() const { return captureCount_; }

  // Runs the expression over the subject the way the component's Execute does:
  // all matches (global) or the first one, each later search starting at the
  // end of the previous match, one character further after an empty match.
  // A match attempt that hits a limit ends the search (quietly, as no match).
  RegexMatches FindAll(std::u16string_view subject) const;
  // The same into `matches`, reusing its storage.
  void FindAll(std::u16string_view subject, RegexMatches* matches) const;

  // JScript pattern syntax -> PCRE2 pattern syntax (exposed for the tests).
  // `ok` becomes false for a pattern the translation already knows is invalid.
  static std::u16string TranslatePattern(std::u16string_view pattern, bool* ok = nullptr);

 private:
  struct Impl;
  RegexEngine(std::unique_ptr<Impl> impl, RegexOptions options, int captureCount);
  std::unique_ptr<Impl> impl_;
  RegexOptions options_;
  int captureCount_ = 0;
};

}  // namespace qihe
