/*
 * Runs a range of a stripe on a second thread and hands its result over when Wait joins it.
 * Without threads the same pass is kept in `run_` until Wait calls it. RunStripesInHalves pairs
 * such a coder with a pass on the calling thread and joins their CRCs.
 */
#include "engine/recovery/stripe_coder.h"

#include <algorithm>

namespace qihe {

StripeCoder::StripeCoder(FileSystem& fs, const StripeRows& rows, std::int64_t from, std::int64_t to,
                         const CancelFlag* cancel) {
  run_ = [this, &fs, rows, from, to, cancel] {
    const StripeStep step = [this, cancel](std::int64_t done) {
      // Relaxed order is enough: these atomics guard no other data, and the join in Wait publishes
      // the sums and the fault.
      done_.store(done, std::memory_order_relaxed);
      return !stop_.load(std::memory_order_relaxed) && !(cancel && cancel->Cancelled());
    };
    ok_ = RunStripeRange(fs, rows, from, to, step, &sums_, &fault_);
  };
  if (!QIHE_ONE_THREAD) thread_ = std::thread(run_);
}

StripeCoder::~StripeCoder() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

bool StripeCoder::Wait(StripeSums* sums, StripeFault* fault) {
  if (thread_.joinable()) {
    thread_.join();
  } else if (QIHE_ONE_THREAD && run_) {  // no threads: the pass runs now
    run_();
  }
  // A second Wait then repeats the stored result instead of running the pass again.
  run_ = nullptr;
  if (!ok_) {
    *fault = fault_;
    return false;
  }
  *sums = sums_;
  return true;
}

bool RunStripesInHalves(FileSystem& fs, const StripeRows& whole, const CancelFlag* cancel,
                        const StripeStep& step, StripeSums* sums, StripeFault* fault) {
  // Each half's windows take half of what one pass's may, and the halves
  // meet at a window's border, so neither reads a window twice.
  StripeRows rows = whole;
  rows.window = StripeWindow(rows.stripe, 2 * (rows.inputs.size() + rows.outputs.size()));
  const std::int64_t window = rows.window;
  // Half the stripe, rounded up to a whole window: 2560 KiB with windows of 512 KiB splits at 1536
  // KiB. A stripe of one window leaves the second half empty.
  const std::int64_t mid = std::min(rows.stripe, (rows.stripe / 2 + window - 1) / window * window);
  StripeCoder second(fs, rows, mid, rows.stripe, cancel);
  const StripeStep both = [&](std::int64_t done) { return !step || step(done + second.Done()); };
  StripeSums firstSums, secondSums;
  if (!RunStripeRange(fs, rows, 0, mid, both, &firstSums, fault)) {
    // Keeps the first half's fault; the coder's destructor then waits for its thread.
    second.Stop();
    return false;
  }
  if (!second.Wait(&secondSums, fault)) return false;
  *sums = JoinStripeSums(rows, mid, firstSums, secondSums);
  return true;
}

}  // namespace qihe
