#include "platform/pump.h"

#include <memory>
#include <utility>

namespace qihe {
namespace {

// Each thread has its own hook; only the window's thread installs one.
thread_local std::function<void()> hook;

}  // namespace

void SetPumpHook(std::function<void()> newHook) { hook = std::move(newHook); }

void PumpMessages() {
  if (hook) hook();
}

std::function<void()> Throttled(std::function<void()> run, std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  // The clock is read only every `stride` calls. The stride doubles while
  // reads come much closer together than the interval and halves when they
  // fall far apart, so a loop of tiny steps pays a countdown per call and a
  // loop of slow steps still looks at the clock after each.
  struct State {
    std::function<void()> run;
    Clock::duration interval;
    Clock::time_point next{};
    Clock::time_point lastRead = Clock::now();
    int stride = 1;
    int countdown = 1;
  };
  return [state = std::make_shared<State>(State{std::move(run), interval})] {
    State& s = *state;
    if (--s.countdown > 0) return;
    Clock::time_point now = Clock::now();
    const Clock::duration sinceRead = now - s.lastRead;
    if (sinceRead < s.interval / 16 && s.stride < 1024) {
      s.stride *= 2;
    } else if (sinceRead > s.interval / 4 && s.stride > 1) {
      s.stride /= 2;
    }
    s.countdown = s.stride;
    s.lastRead = now;
    if (now < s.next) return;
    s.run();
    // From the end of the run: a hook slower than the interval still leaves
    // the loop that calls it time of its own.
    now = Clock::now();
    s.next = now + s.interval;
    s.lastRead = now;
  };
}

}  // namespace qihe
