// JSON reader benchmarks: the advertisement answer (Load plus its four
// reads), and Load alone on documents of 64 KB to 4 MB in three shapes (a
// flat array, nested objects, long strings). After the runs it prints, per
// shape, the growth of Load's time at each doubling of the size (about 2.0
// when loading is linear; the reader must stay below about 2.5) and the ratio
// to a reference on the same document and machine: one plain pass that counts
// the structural characters, the least any reader has to do.
//
// Last, the pump: the 1 MB flat array loaded as the window's thread loads it,
// with the pump hook set to the window's own (QCoreApplication::processEvents
// behind Throttled, under the offscreen platform, with a timer keeping the
// event loop busy), beside the same Load without a hook; and the cost of one
// PumpMessages call. The pumped load must stay under 0.5 s and cost nothing
// measurable beyond the plain one.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "json/json_object.h"
#include "platform/codepage.h"
#include "platform/pump.h"

namespace {

using qihe::Text;

constexpr std::int64_t kSizes[] = {64 << 10, 128 << 10, 256 << 10, 512 << 10,
                                   1 << 20,  2 << 20,   4 << 20};
const char* const kShapes[] = {"flat", "nested", "strings"};

Text AdAnswer() {
  return qihe::Gbk(
      R"({"code":1,"msg":"ok","data":[{"id":"7","title":"分割合并 专业版","imgurl":)"
      R"("http:\/\/ad.example\/img\/7.png","url":"http:\/\/ad.example\/go?id=7&from=15",)"
      R"("width":300,"height":120,"tags":["a","b"]}]})");
}

// Documents of about `size` bytes.
Text Flat(std::int64_t size) {  // [0,"s1",2,"s3",...]
  Text t = "[";
  for (std::int64_t i = 0; static_cast<std::int64_t>(t.size()) < size; ++i) {
    t += i % 2 ? "\"s" + std::to_string(i) + "\"," : std::to_string(i) + ",";
  }
  t += "0]";
  return t;
}

Text Nested(std::int64_t size) {  // {"k0":{"a":{"b":{"c":[1,2,3],"d":"x y"}},"e":true},...}
  Text t = "{";
  for (std::int64_t i = 0; static_cast<std::int64_t>(t.size()) < size; ++i) {
    t += "\"k" + std::to_string(i) +
         R"(": {"a": {"b": {"c": [1, 2, {"z": null}], "d": "x, y"}}, "e": true},)";
  }
  t += "\"end\":0}";
  return t;
}

Text Strings(std::int64_t size) {  // {"s0":"... 8 KB with commas, braces and escapes ...",...}
  Text chunk;
  while (chunk.size() < 8000) chunk += R"(text, with {braces} [and] \"quotes\" and \\ slashes; )";
  Text t = "{";
  for (std::int64_t i = 0; static_cast<std::int64_t>(t.size()) < size; ++i) {
    t += "\"s" + std::to_string(i) + "\":\"" + chunk + "\",";
  }
  t += "\"end\":0}";
  return t;
}

Text Make(int shape, std::int64_t size) {
  return shape == 0 ? Flat(size) : shape == 1 ? Nested(size) : Strings(size);
}

void BM_AdAnswer(benchmark::State& state) {
  const Text answer = AdAnswer();
  for (auto _ : state) {
    qihe::JsonObject json;
    json.Load(answer);
    benchmark::DoNotOptimize(json.GetText("data.[1].id"));
    benchmark::DoNotOptimize(json.GetText("data.[1].title"));
    benchmark::DoNotOptimize(json.GetText("data.[1].imgurl"));
    benchmark::DoNotOptimize(json.GetText("data.[1].url"));
  }
}
BENCHMARK(BM_AdAnswer);

void BM_Load(benchmark::State& state) {
  const Text doc = Make(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    qihe::JsonObject json;
    json.Load(doc);
    std::int32_t node = 0;
    benchmark::DoNotOptimize(json.CountMembers("", node));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

// Reference: one pass counting the structural characters.
void BM_Scan(benchmark::State& state) {
  const Text doc = Make(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    std::int64_t n = 0;
    for (const char c : doc) n += c == '{' || c == '}' || c == '[' || c == ']' || c == ',';
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 3; ++shape) {
    for (const std::int64_t size : kSizes) b->Args({shape, size});
  }
}
// Three repetitions each; the summary takes the fastest, the one least
// disturbed by other work on the machine.
BENCHMARK(BM_Load)
    ->Apply(Sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(3)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_Scan)
    ->Apply(Sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.05)
    ->Repetitions(3)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// Load with the window's pump hook in place (installed by main).
void BM_LoadPumped(benchmark::State& state) {
  const Text doc = Make(static_cast<int>(state.range(0)), state.range(1));
  std::int64_t calls = 0;
  qihe::SetPumpHook([&calls, hook = qihe::Throttled([] { QCoreApplication::processEvents(); })] {
    ++calls;
    hook();
  });
  for (auto _ : state) {
    qihe::JsonObject json;
    json.Load(doc);
    std::int32_t node = 0;
    benchmark::DoNotOptimize(json.CountMembers("", node));
  }
  qihe::SetPumpHook(nullptr);
  state.counters["pumps"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_LoadPumped)
    ->Args({0, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(3)
    ->ComputeStatistics("min", Min)
    ->DisplayAggregatesOnly(true);

// One PumpMessages call between two runs of the hook.
void BM_PumpCall(benchmark::State& state) {
  qihe::SetPumpHook(qihe::Throttled([] { QCoreApplication::processEvents(); }));
  for (auto _ : state) qihe::PumpMessages();
  qihe::SetPumpHook(nullptr);
}
BENCHMARK(BM_PumpCall);

// Keeps the least CPU time per iteration of each benchmark's repetitions, by
// name, for the summary (CPU time, as other work on a shared machine
// disturbs wall time more).
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Single repetitions, or the "min" statistic when only aggregates are reported.
      const bool single = run.run_type == Run::RT_Iteration;
      if (!single && run.aggregate_name != "min") continue;
      const std::string name = run.run_name.str();
      const auto [it, added] = times.emplace(name, run.GetAdjustedCPUTime());
      if (!added) it->second = std::min(it->second, run.GetAdjustedCPUTime());
      const auto [wit, wadded] = wall.emplace(name, run.GetAdjustedRealTime());
      if (!wadded) wit->second = std::min(wit->second, run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> wall;  // the same in wall time
};

std::string Name(const char* bench, int shape, std::int64_t size) {
  return std::string(bench) + "/" + std::to_string(shape) + "/" + std::to_string(size) +
         (std::string(bench) == "BM_Load" ? "/min_time:0.200" : "/min_time:0.050") + "/repeats:3";
}

void Summary(const Recorder& recorder) {
  std::printf("\nLoad CPU time growth per doubling of the document (linear = 2.00, limit ~2.5)\n");
  std::printf("%-8s", "shape");
  for (std::size_t i = 1; i < std::size(kSizes); ++i) {
    std::printf(" %5lldK>%lldK", static_cast<long long>(kSizes[i - 1] >> 10),
                static_cast<long long>(kSizes[i] >> 10));
  }
  std::printf("   worst  4M/64K  Load/scan at 4M\n");
  for (int shape = 0; shape < 3; ++shape) {
    std::printf("%-8s", kShapes[shape]);
    double worst = 0;
    bool complete = true;
    for (std::size_t i = 1; i < std::size(kSizes); ++i) {
      const auto a = recorder.times.find(Name("BM_Load", shape, kSizes[i - 1]));
      const auto b = recorder.times.find(Name("BM_Load", shape, kSizes[i]));
      if (a == recorder.times.end() || b == recorder.times.end() || a->second <= 0) {
        std::printf(" %12s", "-");
        complete = false;
        continue;
      }
      const double ratio = b->second / a->second;
      worst = std::max(worst, ratio);
      std::printf(" %12.2f", ratio);
    }
    const auto first = recorder.times.find(Name("BM_Load", shape, kSizes[0]));
    const auto last = recorder.times.find(Name("BM_Load", shape, kSizes[std::size(kSizes) - 1]));
    const auto scan = recorder.times.find(Name("BM_Scan", shape, kSizes[std::size(kSizes) - 1]));
    if (complete) {
      std::printf("   %5.2f  %6.1f", worst, last->second / first->second);
    } else {
      std::printf("   %5s  %6s", "-", "-");
    }
    if (last != recorder.times.end() && scan != recorder.times.end() && scan->second > 0) {
      std::printf("  %8.0fx", last->second / scan->second);
    }
    std::printf("%s\n", complete && worst > 2.5 ? "   ABOVE LIMIT" : "");
  }
}

void PumpSummary(const Recorder& recorder) {
  const std::string plain = Name("BM_Load", 0, 1 << 20);
  const std::string pumped = "BM_LoadPumped/0/1048576/min_time:0.200/repeats:3";
  const auto b = recorder.wall.find(pumped);
  const auto call = recorder.wall.find("BM_PumpCall");
  std::printf("\nThe pump (hook: throttled QCoreApplication::processEvents, offscreen)\n");
  if (b != recorder.wall.end()) {
    std::printf("1 MB flat array, pumped Load: %.1f ms wall (limit 500 ms)%s\n", b->second,
                b->second > 500 ? "   ABOVE LIMIT" : "");
  }
  const auto ac = recorder.times.find(plain);
  const auto bc = recorder.times.find(pumped);
  if (ac != recorder.times.end() && bc != recorder.times.end() && ac->second > 0) {
    std::printf(
        "pumped / plain Load, CPU time: %.2f (pumping costs nothing measurable near 1.00)\n",
        bc->second / ac->second);
  }
  if (call != recorder.wall.end()) {
    std::printf("one PumpMessages call between hook runs: %.1f ns\n", call->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The window's event loop, offscreen, kept busy by a timer as a window is by
  // its repaints and input.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char qtName[] = "json_bench";
  char* qtArgv[] = {qtName, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  QTimer busy;
  busy.start(1);
  // Keep every size on warm heap memory between iterations. Otherwise glibc
  // hands blocks above its mmap threshold (at most 32 MB, reached by the
  // table of the 4 MB flat document) back to the system after each Load and
  // faults them in again in the next, a cost that only the largest sizes pay
  // and that shows as a step in the growth ratios rather than in the reader.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  Summary(recorder);
  PumpSummary(recorder);
  benchmark::Shutdown();
  return 0;
}
