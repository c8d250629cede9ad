#pragma once
// The split and merge jobs, each run on a thread of its own.
//
// A job owns everything it reads: the path, the mode and the input texts
// were copied on the window's thread when the button was pressed, and the
// engine is a clone of `splitter`. The job's log is a local text that the
// engine extends; each time it gains a line a copy goes to job_log, where the
// window's timer picks it up. Controls are written only through the window's
// Post... members. Nothing here waits for the window's thread.
//
// A split given a join page copies it into its set's folder once it is done,
// and says in its log (and, when that failed, in the status) how it went.
//
// A job is cancelled through its CancelFlag, which the window raises (Esc, or
// closing the window). The engine then removes what the job wrote and its
// outcome says it was cancelled; the worker tops the log and the status bar
// with the cancelled texts instead of the failure ones.

#include <cstdint>
#include <memory>

#include "engine/job/file_splitter.h"
#include "engine/base/job_cancel.h"
#include "platform/types.h"

namespace qihe {

class WindowBehaviour;

struct SplitJob {
  Text path;
  std::int32_t mode = 0;  // split_mode at the press
  Text countText;         // what zhk_1 showed
  Text sizeText;          // what bjk_1 showed
  int unitIndex = -1;     // zhk_2's selected index
  Text page;              // the join page a done split copies beside its set; "" for none
  std::unique_ptr<FileSplitter> engine;
  std::shared_ptr<const CancelFlag> cancel;  // raised by the window
};

struct MergeJob {
  Text path;
  std::unique_ptr<FileSplitter> engine;
  std::shared_ptr<const CancelFlag> cancel;
};

void split_worker(WindowBehaviour& window, SplitJob job);
void merge_worker(WindowBehaviour& window, MergeJob job);

// The reason a failed job gives: the engine's line for `outcome`
// (JobOutcomeLine), or, when it left none, that the file is not a part of a
// set (a merge of a name without "_part" that is no numbered volume either)
// or that the reason is unknown.
Text FailureReason(const FileSplitter& engine, const JobOutcome& outcome, const Text& path,
                   bool merging);

}  // namespace qihe
