#pragma once
// Runs one pass of a set's erasure code (engine/recovery/stripe_pass.h) on a
// thread of its own, over the whole stripe or a range of it, while the
// caller does other work on the same bytes: a split copies its parts in the
// kernel meanwhile, and a rebuilding merge runs the other half of the stripe.
// The coder reads its inputs, takes their CRCs, and writes its outputs and
// copies itself, so the two never wait on each other until the end.
//
//   StripeCoder coder(fs, rows, 0, rows.stripe, job.CancelSource());
//   ... copy the parts ...
//   StripeSums sums;
//   StripeFault fault;
//   if (!coder.Wait(&sums, &fault)) ...
//
// Its memory is that of one pass (kStripeMemory at most). The handles of
// the rows must stay open until the coder is destroyed, which stops its
// thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "engine/base/job_cancel.h"
#include "engine/recovery/stripe_pass.h"
#include "platform/file_system.h"

namespace qihe {

class StripeCoder {
 public:
  // Starts the pass of `rows` over the bytes [from, to) of the stripe; the
  // spans of `rows` must outlive the coder. With `cancel`, a raised flag
  // ends it with kCancelled.
  StripeCoder(FileSystem& fs, const StripeRows& rows, std::int64_t from, std::int64_t to,
              const CancelFlag* cancel);
  ~StripeCoder();
  StripeCoder(const StripeCoder&) = delete;
  StripeCoder& operator=(const StripeCoder&) = delete;

  // Waits for the pass to end; its sums, or false with where it failed.
  bool Wait(StripeSums* sums, StripeFault* fault);

  // The input bytes read so far, from any thread.
  std::int64_t Done() const { return done_.load(std::memory_order_relaxed); }

  // Ends the pass early: Wait then gives kCancelled, unless it had ended.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> done_{0};
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::function<void()> run_;  // the pass; run by Wait where there are no threads
  StripeSums sums_;
  StripeFault fault_;
  std::thread thread_;  // last: starts once the fields above are made
};

// Runs the pass of `rows` in two halves at once, the second on a coder of
// its own: a pass that writes every byte it reads (a rebuilding merge) takes
// about half the time on two processors, in no more memory than one pass
// (each half's windows are half as large where kStripeMemory bounds them).
// Outputs must be positional.
// `step` is told the input bytes both halves have read, on this thread.
//   RunStripesInHalves(fs, rows, job.CancelSource(), job.Step(0), &sums, &fault);
bool RunStripesInHalves(FileSystem& fs, const StripeRows& rows, const CancelFlag* cancel,
                        const StripeStep& step, StripeSums* sums, StripeFault* fault);

}  // namespace qihe
