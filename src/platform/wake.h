#pragma once
// A wake-up that any thread may raise and one event loop watches, without
// the raising thread calling into the loop's toolkit.

#include <cstdint>

namespace qihe {

// A counter the system can watch: raised from any thread, read back to zero
// by the thread that watches it. Where the system has no such handle,
// Handle() is -1 and the owner wakes its loop by other means.
//
//   WakeSignal wake;
//   QSocketNotifier notifier(wake.Handle(), QSocketNotifier::Read);  // when >= 0
//   wake.Raise();   // any thread
//   wake.Clear();   // the watching thread, before it drains its work
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // What an event loop watches for readability (a file descriptor), or -1.
  std::intptr_t Handle() const { return handle_; }
  void Raise();
  void Clear();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace qihe
