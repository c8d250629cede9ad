#include "text/regex_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstdio>

namespace qihe {
namespace {

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsOctal(char16_t c) { return c >= u'0' && c <= u'7'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsClassEscapeLetter(char16_t c) {
  return c == u'd' || c == u'D' || c == u'w' || c == u'W' || c == u's' || c == u'S';
}

// "\x{HHHH}": one code point, written so that no following character can
// extend the escape.
void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(cp));
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
}

void AppendAscii(std::u16string& out, const char* s) {
  for (; *s; ++s) out.push_back(static_cast<char16_t>(*s));
}

// Counts capture groups the way a JScript pattern defines them (needed to
// tell a backreference "\12" from an octal escape). Also reports named groups.
int CountCaptureGroups(std::u16string_view p, bool* hasNamedGroups) {
  int count = 0;
  bool inClass = false;
  *hasNamedGroups = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char16_t c = p[i];
    if (c == u'\\') {
      ++i;
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
      continue;
    }
    if (c == u'[') {
      inClass = true;
      if (i + 1 < p.size() && p[i + 1] == u'^') ++i;
      if (i + 1 < p.size() && p[i + 1] == u']') {  // "[]" or "[^]": the class ends here
        ++i;
        inClass = false;
      }
      continue;
    }
    if (c != u'(') continue;
    if (i + 1 >= p.size() || p[i + 1] != u'?') {
      ++count;
    } else if (i + 2 < p.size() && p[i + 2] == u'<' && i + 3 < p.size() && p[i + 3] != u'=' &&
               p[i + 3] != u'!') {
      ++count;
      *hasNamedGroups = true;
    }
  }
  return count;
}

// A JScript "{n}", "{n,}" or "{n,m}" quantifier starting at p[i] == '{'.
bool IsQuantifier(std::u16string_view p, std::size_t i) {
  std::size_t j = i + 1;
  std::size_t digits = 0;
  while (j < p.size() && IsDigit(p[j])) ++j, ++digits;
  if (digits == 0 || j >= p.size()) return false;
  if (p[j] == u'}') return true;
  if (p[j] != u',') return false;
  ++j;
  while (j < p.size() && IsDigit(p[j])) ++j;
  return j < p.size() && p[j] == u'}';
}

// Legacy octal escape starting at p[i] (an octal digit): up to three digits,
// value at most 0377. Returns the value and advances i past the digits.
std::uint32_t ReadOctal(std::u16string_view p, std::size_t& i) {
  std::uint32_t value = 0;
  std::size_t maxDigits = (p[i] <= u'3') ? 3 : 2;
  std::size_t n = 0;
  while (i < p.size() && n < maxDigits && IsOctal(p[i])) {
    value = value * 8 + static_cast<std::uint32_t>(p[i] - u'0');
    ++i;
    ++n;
  }
  return value;
}

}  // namespace

// Translation rules (JScript -> PCRE2), applied outside and inside classes:
//  - "\v" is the vertical tab; "\xHH" and "\uHHHH" (a surrogate pair of two
//    "\u" escapes makes one character) are code points, else "x"/"u" itself;
//    a lone surrogate escape leaves the pattern invalid (matching is UTF-16).
//  - "\cX" a control letter; "\c" before anything else a backslash and "c".
//  - "\0" NUL; "\N.." a backreference when the pattern has that many groups,
//    else a legacy octal escape ("\8", "\9": the digit itself).
//  - Any other escaped letter that JScript does not define ("\a", "\e", "\h",
//    "\A", "\Q", "\K", "\R", ...) is the letter itself, never a PCRE2 escape.
//  - "{" that does not start a quantifier is a literal brace.
//  - "[" inside a class is literal (no POSIX classes); "-" next to a class
//    escape inside a class is literal; "\B" inside a class is "B".
//  - "(?" may only start "(?:", "(?=", "(?!", "(?<=", "(?<!" or a named group
//    "(?<name>"; "(*" (PCRE2 verbs and start options) is rejected.
std::u16string RegexEngine::TranslatePattern(std::u16string_view p, bool* ok) {
  if (ok) *ok = true;
  auto fail = [&]() {
    if (ok) *ok = false;
  };
  bool hasNamedGroups = false;
  const int groups = CountCaptureGroups(p, &hasNamedGroups);

  std::u16string out;
  out.reserve(p.size() + 16);
  bool inClass = false;
  bool prevClassEscape = false;  // inside a class: the last item was \d \w \s or a negation
  int quantified = 0;            // 1 right after a quantifier, 2 after its lazy "?"

  std::size_t i = 0;
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 >= p.size()) {  // a trailing backslash
        fail();
        out.push_back(u'\\');
        out.push_back(u'\\');
        break;
      }
      char16_t e = p[i + 1];
      std::size_t next = i + 2;
      bool classEscape = false;
      if (IsClassEscapeLetter(e)) {
        out.push_back(u'\\');
        out.push_back(e);
        classEscape = true;
      } else if (e == u'b' || e == u'f' || e == u'n' || e == u'r' || e == u't') {
        out.push_back(u'\\');
        out.push_back(e);
      } else if (e == u'B') {
        if (inClass) {
          out.push_back(u'B');
        } else {
          AppendAscii(out, "\\B");
        }
      } else if (e == u'v') {
        AppendCodePoint(out, 0x0B);
      } else if (e == u'c') {
        if (next < p.size() && IsAsciiLetter(p[next])) {
          AppendCodePoint(out, static_cast<std::uint32_t>(p[next] % 32));
          ++next;
        } else {
          AppendAscii(out, "\\\\");
          next = i + 1;  // the "c" is read again as a plain character
        }
      } else if (e == u'x') {
        if (next + 1 < p.size() && IsHex(p[next]) && IsHex(p[next + 1])) {
          AppendCodePoint(out, static_cast<std::uint32_t>(HexValue(p[next]) * 16 +
                                                          HexValue(p[next + 1])));
          next += 2;
        } else {
          out.push_back(u'x');
        }
      } else if (e == u'u') {
        auto hex4 = [&](std::size_t at, std::uint32_t* v) {
          if (at + 3 >= p.size()) return false;
          std::uint32_t value = 0;
          for (std::size_t k = at; k < at + 4; ++k) {
            if (!IsHex(p[k])) return false;
            value = value * 16 + static_cast<std::uint32_t>(HexValue(p[k]));
          }
          *v = value;
          return true;
        };
        std::uint32_t unit = 0;
        if (hex4(next, &unit)) {
          next += 4;
          std::uint32_t low = 0;
          if (unit >= 0xD800 && unit <= 0xDBFF && next + 1 < p.size() && p[next] == u'\\' &&
              p[next + 1] == u'u' && hex4(next + 2, &low) && low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            next += 6;
          }
          AppendCodePoint(out, unit);
        } else {
          out.push_back(u'u');
        }
      } else if (e == u'0' && (next >= p.size() || !IsDigit(p[next]))) {
        AppendCodePoint(out, 0);
      } else if (IsDigit(e)) {
        // Decimal escape: a backreference when that many groups exist.
        std::size_t j = i + 1;
        std::uint64_t n = 0;
        while (j < p.size() && IsDigit(p[j]) && n < 100000) {
          n = n * 10 + static_cast<std::uint64_t>(p[j] - u'0');
          ++j;
        }
        if (!inClass && e != u'0' && n <= static_cast<std::uint64_t>(groups)) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "\\g{%u}", static_cast<unsigned>(n));
          AppendAscii(out, buf);
          next = j;
        } else if (e == u'8' || e == u'9') {
          out.push_back(e);
        } else {
          std::size_t k = i + 1;
          AppendCodePoint(out, ReadOctal(p, k));
          next = k;
        }
      } else if (e == u'k' && hasNamedGroups && next < p.size() && p[next] == u'<') {
        AppendAscii(out, "\\k");
      } else if (e < 0x80 && (IsAsciiLetter(e) || IsDigit(e))) {
        out.push_back(e);  // an identity escape: the letter itself
      } else if (e < 0x80) {
        out.push_back(u'\\');  // an escaped punctuation character stays literal
        out.push_back(e);
      } else {
        out.push_back(e);  // a character outside ASCII is never special
        if (IsHighSurrogate(e) && next < p.size() && IsLowSurrogate(p[next])) {
          out.push_back(p[next]);
          ++next;
        }
      }
      prevClassEscape = inClass && classEscape;
      quantified = 0;
      i = next;
      continue;
    }

    if (inClass) {
      if (c == u']') {
        inClass = false;
        out.push_back(c);
      } else if (c == u'[') {
        AppendAscii(out, "\\[");
      } else if (c == u'-') {
        bool nextIsClassEscape =
            i + 2 < p.size() && p[i + 1] == u'\\' && IsClassEscapeLetter(p[i + 2]);
        if (prevClassEscape || nextIsClassEscape) {
          AppendAscii(out, "\\-");
        } else {
          out.push_back(c);
        }
      } else {
        out.push_back(c);
      }
      prevClassEscape = false;
      ++i;
      continue;
    }

    // A quantifier may be made lazy by one "?"; PCRE2's possessive form
    // ("a++", "a*+", "a?+") is no JScript syntax.
    if (c == u'+' && quantified != 0) fail();
    if (c == u'?' && quantified == 1) {
      out.push_back(c);
      quantified = 2;
      ++i;
      continue;
    }
    quantified = 0;
    switch (c) {
      case u'[':
        inClass = true;
        prevClassEscape = false;
        out.push_back(c);
        ++i;
        if (i < p.size() && p[i] == u'^') out.push_back(p[i++]);
        if (i < p.size() && p[i] == u']') {  // "[]" matches nothing, "[^]" anything
          out.push_back(p[i++]);
          inClass = false;
        }
        continue;
      case u'{':
        if (IsQuantifier(p, i)) {
          while (p[i] != u'}') out.push_back(p[i++]);
          out.push_back(p[i++]);
          quantified = 1;
        } else {
          AppendAscii(out, "\\{");
          ++i;
        }
        continue;
      case u'}':
        AppendAscii(out, "\\}");
        ++i;
        continue;
      case u'(':
        if (i + 1 < p.size() && p[i + 1] == u'*') {
          fail();
        } else if (i + 1 < p.size() && p[i + 1] == u'?') {
          bool known = false;
          if (i + 2 < p.size()) {
            char16_t k = p[i + 2];
            if (k == u':' || k == u'=' || k == u'!') known = true;
            if (k == u'<' && i + 3 < p.size()) {
              char16_t k2 = p[i + 3];
              known = k2 == u'=' || k2 == u'!' || IsAsciiLetter(k2) || k2 == u'_' || k2 == u'$';
            }
          }
          if (!known) fail();
          out.push_back(c);  // "(?" together, so the "?" is no quantifier
          out.push_back(u'?');
          i += 2;
          continue;
        }
        out.push_back(c);
        ++i;
        continue;
      default:
        out.push_back(c);
        if (c == u'*' || c == u'+' || c == u'?') quantified = 1;
        ++i;
        continue;
    }
  }
  if (inClass) fail();  // an unterminated class
  return out;
}

namespace {

struct MatchDataCloser {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataCloser>;

}  // namespace

struct RegexEngine::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* matchContext = nullptr;
  bool jit = false;

  // Writes captureCount + 1 spans to `spans`.
  bool Match(std::u16string_view subject, std::size_t start, pcre2_match_data* data,
             int captureCount, RegexSpan* spans) const;

  ~Impl() {
    if (matchContext) pcre2_match_context_free(matchContext);
    if (code) pcre2_code_free(code);
  }
};

bool RegexEngine::Impl::Match(std::u16string_view subject, std::size_t start,
                              pcre2_match_data* data, int captureCount, RegexSpan* spans) const {
  if (start > subject.size()) return false;
  auto run = [&](std::uint32_t extra) {
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       extra, data, matchContext);
  };
  int rc = run(0);
  // The JIT's own stack is small; a deep match falls back to the interpreter,
  // whose backtracking memory lives on the heap (bounded by the heap limit).
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);
  if (rc <= 0) return false;  // no match, or a limit reached: both count as no match

  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  const std::uint32_t pairs = pcre2_get_ovector_count(data);
  for (int k = 0; k <= captureCount; ++k) spans[k] = RegexSpan{};
  for (std::uint32_t k = 0; k < pairs && k <= static_cast<std::uint32_t>(captureCount); ++k) {
    if (ov[2 * k] == PCRE2_UNSET || ov[2 * k + 1] == PCRE2_UNSET) continue;
    std::size_t b = ov[2 * k];
    std::size_t e = ov[2 * k + 1];
    if (b > subject.size() || e > subject.size()) continue;
    if (e < b) std::swap(b, e);
    spans[k] = RegexSpan{b, e};
  }
  return spans[0].IsSet();
}

RegexEngine::RegexEngine(std::unique_ptr<Impl> impl, RegexOptions options, int captureCount)
    : impl_(std::move(impl)), options_(options), captureCount_(captureCount) {}

RegexEngine::~RegexEngine() = default;

std::shared_ptr<const RegexEngine> RegexEngine::Compile(std::u16string_view pattern,
                                                        const RegexOptions& options) {
  bool ok = true;
  std::u16string translated = TranslatePattern(pattern, &ok);
  if (!ok) return nullptr;

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) return nullptr;
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  pcre2_set_parens_nest_limit(cctx, 250);

  // UTF mode so that case folding knows letters beyond ASCII and a match never
  // splits a surrogate pair; \w \s \d stay ASCII (no UCP). Invalid UTF-16 in a
  // subject is tolerated rather than rejected.
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_UCP |
                        PCRE2_NEVER_BACKSLASH_C | PCRE2_ALT_CIRCUMFLEX | PCRE2_DOLLAR_ENDONLY |
                        PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), flags, &errorCode, &errorOffset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) return nullptr;

  auto impl = std::make_unique<Impl>();
  impl->code = code;
  impl->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  impl->matchContext = pcre2_match_context_create(nullptr);
  if (!impl->matchContext) return nullptr;
  pcre2_set_match_limit(impl->matchContext, kMatchLimit);
  pcre2_set_depth_limit(impl->matchContext, kDepthLimit);
  pcre2_set_heap_limit(impl->matchContext, kHeapLimitKiB);

  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  return std::shared_ptr<const RegexEngine>(
      new RegexEngine(std::move(impl), options, static_cast<int>(captures)));
}

RegexMatches RegexEngine::FindAll(std::u16string_view subject) const {
  RegexMatches matches;
  FindAll(subject, &matches);
  return matches;
}

void RegexEngine::FindAll(std::u16string_view subject, RegexMatches* out) const {
  RegexMatches& matches = *out;
  matches.spans_.clear();
  const std::size_t width = static_cast<std::size_t>(captureCount_) + 1;
  matches.width_ = width;
  MatchData data(pcre2_match_data_create_from_pattern(impl_->code, nullptr));
  if (!data) return;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    const std::size_t used = matches.spans_.size();
    matches.spans_.resize(used + width);
    if (!impl_->Match(subject, pos, data.get(), captureCount_, matches.spans_.data() + used)) {
      matches.spans_.resize(used);
      break;
    }
    const RegexSpan whole = matches.spans_[used];
    if (!options_.global) break;
    if (whole.end > pos && whole.end > whole.begin) {
      pos = whole.end;
    } else {
      // An empty match: the next search starts one character further.
      std::size_t from = std::max(whole.end, pos);
      if (from >= subject.size()) break;
      pos = from + 1;
      if (IsHighSurrogate(subject[from]) && pos < subject.size() && IsLowSurrogate(subject[pos])) {
        ++pos;
      }
    }
  }
}

}  // namespace qihe
