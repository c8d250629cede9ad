#pragma once
// The log of the running or last job, shared between the workers that write
// it and the window's timer that shows it.
//
// Each job kind (split, merge) owns one block of the log; a worker only ever
// replaces its own block, with a copy of the log text it works on. The shown
// log is the blocks joined, the most recently started job on top, so a merge
// started during a split leaves two intact blocks rather than interleaved
// lines. Starting a job drops the block of the other kind once that job has
// finished, so a single job's log reads exactly as that job wrote it.
//
// All members are safe to call from any thread.

#include <cstdint>
#include <mutex>

#include "platform/types.h"

namespace qihe {

enum JobKind : int { kSplitJob = 0, kMergeJob = 1 };

class JobLog {
 public:
  // A job of `kind` starts with `text` as its whole block.
  void Start(int kind, const Text& text);
  // Replaces the block of `kind` while its job runs.
  void Set(int kind, const Text& text);
  // The final block of `kind`; its job has ended.
  void Finish(int kind, const Text& text);
  // The whole log, newest job first.
  Text Get() const;
  void Clear();

 private:
  struct Block {
    Text text;
    bool present = false;
    bool running = false;
    std::uint64_t order = 0;
  };
  mutable std::mutex mutex_;
  Block blocks_[2];
  std::uint64_t started_ = 0;
};

}  // namespace qihe
