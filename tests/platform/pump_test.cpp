// The pump hook: whose thread runs it, and how often a throttled hook runs.

#include "platform/pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qihe {
namespace {

TEST(Pump, OnlyTheInstallingThreadRunsTheHook) {
  std::atomic<int> runs = 0;
  SetPumpHook([&] { ++runs; });
  PumpMessages();
  std::thread worker([] {
    for (int i = 0; i < 1000; ++i) PumpMessages();
  });
  worker.join();
  EXPECT_EQ(runs, 1);
  SetPumpHook(nullptr);
  PumpMessages();  // no hook: nothing to run
  EXPECT_EQ(runs, 1);
}

TEST(Pump, AThrottledHookRunsOnceAnIntervalHoweverOftenItIsCalled) {
  using Clock = std::chrono::steady_clock;
  int runs = 0;
  std::function<void()> hook = Throttled([&] { ++runs; }, std::chrono::milliseconds(10));
  const Clock::time_point start = Clock::now();
  long calls = 0;
  while (Clock::now() - start < std::chrono::milliseconds(100)) {
    hook();
    ++calls;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The first call runs it, then at most one run per 10 ms that passed.
  EXPECT_GE(runs, 1);
  EXPECT_LE(runs, elapsed / 10 + 1);
  EXPECT_GT(calls, runs * 10L);
}

}  // namespace
}  // namespace qihe
