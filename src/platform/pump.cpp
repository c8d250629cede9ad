#include "platform/pump.h"

#include <atomic>
#include <thread>
#include <utility>

namespace qihe {
namespace {

// The hook belongs to the installing thread; other threads only read `owner`
// and never touch the hook.
std::atomic<std::thread::id> owner;

std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetPumpHook(std::function<void()> hook) {
  owner.store(std::this_thread::get_id());
  Hook() = std::move(hook);
}

void PumpMessages() {
  if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (Hook()) Hook()();
}

std::function<void()> Throttled(std::function<void()> hook, std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  return [hook = std::move(hook), interval, next = Clock::time_point()]() mutable {
    if (Clock::now() < next) return;
    hook();
    // From the end of the run: a hook slower than the interval still leaves
    // the loop that calls it time of its own.
    next = Clock::now() + interval;
  };
}

}  // namespace qihe
