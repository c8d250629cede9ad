#include "shell/workers.h"

#include <utility>

#include "engine/job/job_messages.h"
#include "engine/job/join_page.h"
#include "engine/forms/part_set.h"
#include "platform/file.h"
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

// The parts root the Parts' done line names: "files" beside the program.
bool BesideProgram(const FileSplitter& engine) {
  return engine.PartsRoot() == ProgramFolder() + "/files";
}

// "/d/a.zip" -> "/d".
Text FolderOf(const Text& file) {
  const std::size_t slash = file.rfind('/');
  return slash == Text::npos ? Text() : file.substr(0, slash == 0 ? 1 : slash);
}

// How a failed or cancelled job ends: the top line of its log and its
// status. A failure is said once in each: the log's top line only says the
// job failed when the engine's line below it gives the reason.
struct Ending {
  Text head;
  Text status;
};

Ending FailedEnding(const FileSplitter& engine, const JobOutcome& outcome, const Text& path,
                    bool merging) {
  const ShellTexts& t = texts();
  if (outcome.IsCancelled()) {
    const Text& line = merging ? t.mergeCancelled : t.splitCancelled;
    return {line, " " + line};
  }
  const Text reason = FailureReason(engine, outcome, path, merging);
  const Text line = merging ? MergeFailedLine(reason) : SplitFailedLine(reason);
  const bool logged = !JobOutcomeLine(outcome).empty();
  const Text& head = merging ? t.mergeFailedHead : t.splitFailedHead;
  return {logged ? head : line, " " + line};
}

}  // namespace

Text FailureReason(const FileSplitter& engine, const JobOutcome& outcome, const Text& path,
                   bool merging) {
  if (Text line = JobOutcomeLine(outcome); !line.empty()) return line;
  if (merging && SetsOf(path).empty()) {  // neither a _part name nor a numbered volume
    return NotAPartReason(engine.PathPart(path, 4));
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
  if (outcome.Ok()) {
    const Text folder = job.engine->SplitFolderOf(job.path);
    Text status = SplitDoneStatus(folder, BesideProgram(*job.engine));
    if (!job.page.empty()) {
      const Text target = JoinPageIn(folder);
      const FileError e = CopyJoinPage(job.page, target);
      log = (e.Ok() ? JoinPageWrittenLine(target) : JoinPageNotWrittenLine(target, e)) +
            kLineEnd + log;
      if (!e.Ok()) status = SplitDonePageNotWrittenStatus(folder, SystemReason(e));
    }
    log = t.splitDone + kLineEnd + log;
    job_log.Finish(kSplitJob, log);
    window.PostShowJobLog();
    window.PostStatus(status, folder);
  } else {
    const Ending ending = FailedEnding(*job.engine, outcome, job.path, false);
    log = ending.head + kLineEnd + log;
    job_log.Finish(kSplitJob, log);
    window.PostShowJobLog();
    window.PostStatus(ending.status);
  }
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

  window.PostTimerPeriod(kMergeJob, 0);
  if (outcome.Ok()) {
    const Text joined = job.engine->JoinedFileOf(job.path);
    window.PostStatus(outcome.rebuilt > 0 ? MergeRebuiltStatus(joined, outcome.rebuilt)
                                          : MergeDoneStatus(joined),
                      FolderOf(joined));
    log = t.mergeDone + kLineEnd + log;
  } else {
    const Ending ending = FailedEnding(*job.engine, outcome, job.path, true);
    window.PostStatus(ending.status);
    log = ending.head + kLineEnd + log;
  }
  job_log.Finish(kMergeJob, log);
  window.PostShowJobLog();
  window.PostJobEnded(kMergeJob);
  if (outcome.failure == JobFailure::kOutputExists) {  // asked once the job has ended
    const Text output = outcome.file;
    window.PostAskReplace(std::move(job), output, log);
  }
}

}  // namespace qihe
