#pragma once
// A flag a caller raises to stop a running job. The job checks it between
// steps (every chunk it moves); when it finds it raised, the job undoes what
// it wrote, adds a log line saying it was cancelled, and returns a cancelled
// JobOutcome.
//
//   CancelFlag cancel;
//   std::thread t([&] { engine.MergeStreamed(part, log, {}, &cancel); });
//   cancel.Cancel();  // from any thread, or from a signal handler
//   t.join();

#include <atomic>

namespace qihe {

class CancelFlag {
 public:
  void Cancel() { raised_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return raised_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "Cancel() is called from signal handlers");

}  // namespace qihe
