#include "shell/workers.h"

#include <utility>

#include "engine/part_set.h"
#include "platform/codepage.h"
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

}  // namespace

Text FailureReason(const FileSplitter& engine, const Text& path, const Text& before,
                   const Text& log, bool merging) {
  if (log != before) return log.substr(0, log.find(kLineEnd));
  if (merging && SetsOf(path).empty()) {  // neither a _part name nor a numbered volume
    return engine.PathPart(path, 4) + texts().notAPart;
  }
  return texts().unknownReason;
}

bool WasCancelled(const Text& reason) {
  static const Text kCancelled = Gbk("操作已取消");
  return reason.compare(0, kCancelled.size(), kCancelled) == 0;
}

void split_worker(WindowBehaviour& window, SplitJob job) {
  const ShellTexts& t = texts();
  window.PostStatus(t.splitBusy);
  window.PostButtonEnabled(kSplitJob, false);
  Text log = t.splitStart;
  job_log.Start(kSplitJob, log);
  window.PostTimerPeriod(kSplitJob, WindowBehaviour::kLogPeriodMs);

  const Text before = log;
  bool ok = true;
  JobProgress progress = Mirror(window, kSplitJob, log);
  if (job.mode == kSplitByCount) {
    ok = static_cast<bool>(job.engine->SplitByCount(job.path, CountFromText(job.countText), log,
                                                    progress, job.cancel.get()));
  } else if (job.mode == kSplitBySize) {
    ok = static_cast<bool>(job.engine->SplitBySize(
        job.path, SizeFromText(job.sizeText, job.unitIndex), log, progress, job.cancel.get()));
  }

  window.PostTimerPeriod(kSplitJob, 0);
  const Text reason = ok ? Text() : FailureReason(*job.engine, job.path, before, log, false);
  const Text head = ok                     ? t.splitDone
                    : WasCancelled(reason) ? t.splitCancelled
                                           : t.splitFailed + reason;
  log = head + kLineEnd + log;
  job_log.Finish(kSplitJob, log);
  window.PostShowJobLog();
  window.PostStatus(ok ? t.splitDoneStatus : " " + head);
  window.PostJobEnded(kSplitJob);
}

void merge_worker(WindowBehaviour& window, MergeJob job) {
  const ShellTexts& t = texts();
  Text log = t.mergeStart;
  job_log.Start(kMergeJob, log);
  window.PostTimerPeriod(kMergeJob, WindowBehaviour::kLogPeriodMs);
  window.PostStatus(t.mergeBusy);
  window.PostButtonEnabled(kMergeJob, false);

  const Text before = log;
  bool ok = static_cast<bool>(
      job.engine->MergeStreamed(job.path, log, Mirror(window, kMergeJob, log), job.cancel.get()));

  const Text reason = ok ? Text() : FailureReason(*job.engine, job.path, before, log, true);
  const Text head = ok                     ? t.mergeDone
                    : WasCancelled(reason) ? t.mergeCancelled
                                           : t.mergeFailed + reason;
  window.PostStatus(ok ? t.mergeDoneStatus : " " + head);
  window.PostTimerPeriod(kMergeJob, 0);
  log = head + kLineEnd + log;
  job_log.Finish(kMergeJob, log);
  window.PostShowJobLog();
  window.PostJobEnded(kMergeJob);
}

}  // namespace qihe
