#include "shell/workers.h"

#include <utility>

#include "engine/job/job_messages.h"
#include "engine/forms/part_set.h"
#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/texts.h"
#include "shell/window_behaviour.h"

namespace qihe {
namespace {

const Text kLineEnd = "\r\n";

// The engine's progress callback: keeps the window's progress figures and,
// whenever the log has gained a line, hands a copy of it to job_log.
JobProgress Mirror(WindowBehaviour& window, int kind, const Text& log) {
  return [&window, kind, &log, shown = log.size()](std::int64_t done, std::int64_t total) mutable {
    window.ReportProgress(kind, done, total);
    if (log.size() != shown) {
      shown = log.size();
      job_log.Set(kind, log);
    }
  };
}

// The top line of an ended job's log: `done`, `cancelled`, or `failed`
// followed by the reason.
Text EndLine(const JobOutcome& outcome, const Text& done, const Text& cancelled, const Text& failed,
             const Text& reason) {
  if (outcome.Ok()) return done;
  return outcome.IsCancelled() ? cancelled : failed + reason;
}

}  // namespace

Text FailureReason(const FileSplitter& engine, const JobOutcome& outcome, const Text& path,
                   bool merging) {
  if (Text line = JobOutcomeLine(outcome); !line.empty()) return line;
  if (merging && SetsOf(path).empty()) {  // neither a _part name nor a numbered volume
    return engine.PathPart(path, 4) + texts().notAPart;
  }
  return texts().unknownReason;
}

void split_worker(WindowBehaviour& window, SplitJob job) {
  const ShellTexts& t = texts();
  window.PostStatus(t.splitBusy);
  window.PostButtonEnabled(kSplitJob, false);
  Text log = t.splitStart;
  job_log.Start(kSplitJob, log);
  window.PostTimerPeriod(kSplitJob, WindowBehaviour::kLogPeriodMs);

  JobOutcome outcome;
  JobProgress progress = Mirror(window, kSplitJob, log);
  if (job.mode == kSplitByCount) {
    outcome = job.engine->SplitByCount(job.path, CountFromText(job.countText), log, progress,
                                       job.cancel.get());
  } else if (job.mode == kSplitBySize) {
    outcome = job.engine->SplitBySize(job.path, SizeFromText(job.sizeText, job.unitIndex), log,
                                      progress, job.cancel.get());
  }

  window.PostTimerPeriod(kSplitJob, 0);
  const Text reason = outcome.Ok() ? Text() : FailureReason(*job.engine, outcome, job.path, false);
  const Text head = EndLine(outcome, t.splitDone, t.splitCancelled, t.splitFailed, reason);
  log = head + kLineEnd + log;
  job_log.Finish(kSplitJob, log);
  window.PostShowJobLog();
  window.PostStatus(outcome.Ok() ? t.splitDoneStatus : " " + head);
  window.PostJobEnded(kSplitJob);
}

void merge_worker(WindowBehaviour& window, MergeJob job) {
  const ShellTexts& t = texts();
  Text log = t.mergeStart;
  job_log.Start(kMergeJob, log);
  window.PostTimerPeriod(kMergeJob, WindowBehaviour::kLogPeriodMs);
  window.PostStatus(t.mergeBusy);
  window.PostButtonEnabled(kMergeJob, false);

  const JobOutcome outcome =
      job.engine->MergeStreamed(job.path, log, Mirror(window, kMergeJob, log), job.cancel.get());

  const Text reason = outcome.Ok() ? Text() : FailureReason(*job.engine, outcome, job.path, true);
  const Text head = EndLine(outcome, t.mergeDone, t.mergeCancelled, t.mergeFailed, reason);
  window.PostStatus(outcome.Ok() ? t.mergeDoneStatus : " " + head);
  window.PostTimerPeriod(kMergeJob, 0);
  log = head + kLineEnd + log;
  job_log.Finish(kMergeJob, log);
  window.PostShowJobLog();
  window.PostJobEnded(kMergeJob);
  if (outcome.failure == JobFailure::kOutputExists) {  // asked once the job has ended
    const Text output = outcome.file;
    window.PostAskReplace(std::move(job), output, log);
  }
}

}  // namespace qihe
