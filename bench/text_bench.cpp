// Throughput of the text tools on 1 MB inputs, each beside a reference run
// on the same input in the same process:
//   RegexPattern::Execute  vs  a bare PCRE2-16 (JIT) match loop on UTF-16
//   RegexPattern::Replace  vs  pcre2_substitute (global, JIT) on UTF-16
//   Utf8ToGbk              vs  glibc iconv UTF-8 -> GBK
// The references start from text already in their own form, so the ratio
// shows what the program-text handling costs on top of the engine.
#include <benchmark/benchmark.h>
#include <iconv.h>

// Has to come before pcre2.h, which uses it to map the generic names such as pcre2_match to their
// 16-bit versions.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "text/encoding.h"
#include "text/regex_pattern.h"

namespace {

using qihe::Text;

constexpr std::size_t kSize = 1 << 20;

// A JSON-like program text (GBK) of about 1 MB, mixed ASCII and Chinese.
const Text& JsonText() {
  // Built on the first call and then shared, so every benchmark sees the same bytes and the
  // references handed out stay valid. Whole items are appended, so the text ends slightly above
  // kSize and never inside a two-byte character.
  static const Text text = [] {
    Text t;
    const Text item = qihe::Gbk(
        "{ \"id\" : 12345, \"标题\" : \"广告 title 文字\" ,\r\n  \"list\" : [ 1, 2, 3 ]\t} , ");
    while (t.size() < kSize) t += item;
    return t;
  }();
  return text;
}

const std::string& Utf8Text() {
  static const std::string text = qihe::ToNative(JsonText());
  return text;
}

// Joins the converted bytes into units, low byte first: 0x07 0x68 becomes 0x6807, the first
// character of the Chinese key in JsonText. A zero unit ends the text and is not copied, and an
// odd last byte is ignored.
std::u16string Utf16(const Text& text) {
  const qihe::Bytes bytes = qihe::CodePageToUtf16(text, 936);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return units;
}

const char* const kExecutePattern = "\"([^\"]*)\"";
// Matches blanks before an opening bracket, brace or quote; replacing with $1 keeps only that
// character, so `: [` becomes `:[`.
const char* const kReplacePattern = "[\\s\xA1\xA1]+(\\[|{|\")";  // "　" in GBK

// Owns the compiled pattern and its match data. Keep each instance where it was built, since a
// copy would free both a second time.
struct Pcre2 {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  explicit Pcre2(const Text& pattern) {
    const std::u16string p = Utf16(pattern);
    int err = 0;
    PCRE2_SIZE off = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(),
                         PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE, &err, &off, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    // Sized from the compiled pattern, so it has room for the whole match and every group; this is
    // why it follows the compilation.
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  ~Pcre2() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
};

void BM_Execute(benchmark::State& state) {
  // The pattern is compiled outside the timed loop, here and in the reference, so compilation
  // counts for neither.
  qihe::RegexPattern re;
  re.Create(kExecutePattern);
  const Text& subject = JsonText();
  for (auto _ : state) {
    const int n = re.Execute(subject);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(re.MatchText(n));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.size()));
}

void BM_Execute_Reference(benchmark::State& state) {
  Pcre2 re(kExecutePattern);
  const std::u16string subject = Utf16(JsonText());
  for (auto _ : state) {
    std::size_t pos = 0;
    int n = 0;
    std::uint32_t check = 0;  // the subject's UTF-16 is checked on the first call only
    while (pcre2_match(re.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos,
                       check, re.data, nullptr) > 0) {
      check = PCRE2_NO_UTF_CHECK;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(re.data);
      // The next search starts where this match ended: `"id"` at units 2 to 6 sets pos to 6. An
      // empty match would leave pos in place and loop forever, hence the extra step of one unit.
      pos = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  // Counts the GBK bytes, not the UTF-16 ones, so that this rate has the same base as
  // BM_Execute's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * JsonText().size()));
}

void BM_Replace(benchmark::State& state) {
  qihe::RegexPattern re;
  re.Create(kReplacePattern);
  const Text& subject = JsonText();
  for (auto _ : state) benchmark::DoNotOptimize(re.Replace(subject, "$1"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject.size()));
}

void BM_Replace_Reference(benchmark::State& state) {
  Pcre2 re(kReplacePattern);
  const std::u16string subject = Utf16(JsonText());
  const std::u16string replacement = u"$1";
  // Each match loses at least one blank and gains nothing, so the result is shorter than the
  // subject and fits with its closing zero. A replacement that lengthens the text would need a
  // larger buffer.
  std::u16string out(subject.size() + 16, u'\0');
  for (auto _ : state) {
    // Goes in as the buffer's capacity and comes back as the length written, so it must be set
    // afresh for every call.
    PCRE2_SIZE outLength = out.size();
    pcre2_substitute(re.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                     PCRE2_SUBSTITUTE_GLOBAL, re.data, nullptr,
                     reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                     reinterpret_cast<PCRE2_UCHAR*>(out.data()), &outLength);
    benchmark::DoNotOptimize(outLength);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * JsonText().size()));
}

void BM_Utf8ToGbk(benchmark::State& state) {
  const std::string& utf8 = Utf8Text();
  for (auto _ : state) benchmark::DoNotOptimize(qihe::Utf8ToGbk(utf8));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
}

void BM_Utf8ToGbk_Reference(benchmark::State& state) {
  const std::string& utf8 = Utf8Text();
  iconv_t cd = iconv_open("GBK", "UTF-8");
  // ASCII stays at one byte and a Chinese character shrinks from three to two, so a single iconv
  // call has ample room.
  std::string out(utf8.size() * 2 + 16, '\0');
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv advances both pointers and lowers both counts. Without resetting them here, the second
    // iteration would find no input left and time an empty conversion.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    benchmark::DoNotOptimize(outLeft);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
}

// The function names become the keys that main looks up, with `_Reference` added for the partner.
// Options that extend a benchmark's name, such as arguments or a minimum time, would make its row
// disappear from the summary.
BENCHMARK(BM_Execute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Execute_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replace_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk_Reference)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as means are passed over; if a name is reported again, the later run
      // replaces the earlier.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        const auto rate = run.counters.find("bytes_per_second");
        if (rate != run.counters.end()) bytesPerSecond[run.benchmark_name()] = rate->second.value;
      }
    }
  }
  // Holds times in the unit each benchmark is registered with, here milliseconds. Only ratios are
  // taken from it, so a benchmark and its reference must share a unit.
  std::map<std::string, double> seconds;
  std::map<std::string, double> bytesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nInput: %.2f MiB GBK text (%.2f MiB as UTF-8)\n", JsonText().size() / 1048576.0,
              Utf8Text().size() / 1048576.0);
  for (const char* name : {"BM_Execute", "BM_Replace", "BM_Utf8ToGbk"}) {
    const auto own = reporter.seconds.find(name);
    const auto ref = reporter.seconds.find(std::string(name) + "_Reference");
    // A filter on the command line can leave out either half of a pair, and then there is no ratio
    // to print.
    if (own == reporter.seconds.end() || ref == reporter.seconds.end()) continue;
    // Skipping three characters drops the `BM_` prefix. The ratio compares times, so below 1 the
    // program's own routine is the faster, while for the two rates higher is better.
    std::printf("%-10s %8.1f MiB/s   reference %8.1f MiB/s   time ratio %.2f (own / reference)\n",
                name + 3, reporter.bytesPerSecond[name] / 1048576.0,
                reporter.bytesPerSecond[std::string(name) + "_Reference"] / 1048576.0,
                own->second / ref->second);
  }
  benchmark::Shutdown();
  return 0;
}
