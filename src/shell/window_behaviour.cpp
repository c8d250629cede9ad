#include "shell/window_behaviour.h"

#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/texts.h"
#include "shell/workers.h"

namespace qihe {
namespace {

// The cut the engine will make for `job`; {0, 0} when the source can't be
// read or the split would be refused anyway.
Cut CutOf(const SplitJob& job) {
  if (job.mode == kSplitByCount) {
    return job.engine->PlanByCount(job.path, CountFromText(job.countText));
  }
  if (job.mode == kSplitBySize) {
    return job.engine->PlanBySize(job.path, SizeFromText(job.sizeText, job.unitIndex));
  }
  return {};
}

// "1 MB", "3 KB" for whole units, else the bytes: "1000 字节".
Text PartSizeText(std::int64_t bytes) {
  for (auto [unit, name] : {std::pair<std::int64_t, const char*>{1048576, " MB"}, {1024, " KB"}}) {
    if (bytes % unit == 0) return std::to_string(bytes / unit) + name;
  }
  return std::to_string(bytes) + texts().bytes;
}

// "这次分割将生成 1500 个分割文件，每个 1 字节。\n..."
Text ManyPartsQuestion(const Cut& cut) {
  const ShellTexts& t = texts();
  return t.manyPartsHead + std::to_string(cut.count) + t.manyPartsMid + PartSizeText(cut.partSize) +
         t.manyPartsTail;
}

// "合并文件已存在: /d/a.zip\n它不是这组文件合并的结果。要用合并的结果替换它吗？"
Text ReplaceQuestion(const Text& output) {
  return texts().replaceHead + output + texts().replaceTail;
}

}  // namespace

WindowBehaviour::~WindowBehaviour() { Shutdown(); }

void WindowBehaviour::Shutdown() {
  gone_->store(true);
  for (auto& flag : cancel_) {
    if (flag) flag->Cancel();
  }
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void WindowBehaviour::OnCreated() {
  split_mode = kSplitByCount;
  drop_path.clear();
}

void WindowBehaviour::OnCountMode() {
  split_mode = kSplitByCount;
  view_.EnableModeInputs(true);
  ShowStatus(Text());
}

void WindowBehaviour::OnSizeMode() {
  split_mode = kSplitBySize;
  view_.EnableModeInputs(false);
  ShowStatus(Text());
}

void WindowBehaviour::OnRecoveryToggled(bool ticked) { view_.EnableRecoveryCount(ticked); }

void WindowBehaviour::OnDropped(const std::vector<Text>& paths) {
  // Folders, missing files and items that are no local file are passed over.
  for (const Text& path : paths) {
    if (path.empty() || !FileExists(path)) continue;
    drop_path = path;
    ShowStatus(drop_path);
    return;
  }
  ShowStatus(texts().notAFile);
}

void WindowBehaviour::TakeFile(const std::string& nativePath) {
  OnDropped({FromNative(AbsolutePath(nativePath))});
}

void WindowBehaviour::OnSplitPressed() {
  if (drop_path.empty()) {
    ShowStatus(texts().splitNoFile);
    return;
  }
  if (running_[kSplitJob] || askedSplit_ || !splitter) return;
  SplitJob job = TakeSplitJob();
  if (job.engine->RecoveryCount() < 0) {
    ShowStatus(texts().badRecoveryCount);
    return;
  }
  const Cut cut = CutOf(job);
  if (cut.count > FileSplitter::kPartLimit) {
    askedSplit_ = std::make_unique<SplitJob>(std::move(job));
    view_.AskManyParts(ManyPartsQuestion(cut));
    return;
  }
  StartSplit(std::move(job));
}

void WindowBehaviour::OnManyPartsAnswer(bool split) {
  const std::unique_ptr<SplitJob> job = std::move(askedSplit_);
  if (!job || !split || running_[kSplitJob] || *gone_) return;
  job->engine->AllowManyParts(true);
  StartSplit(std::move(*job));
}

// What the split job reads, copied at the press.
SplitJob WindowBehaviour::TakeSplitJob() const {
  SplitJob job;
  job.path = drop_path;
  job.mode = split_mode;
  job.countText = view_.CountText();
  job.sizeText = view_.SizeText();
  job.unitIndex = view_.UnitIndex();
  job.engine = splitter->Clone();
  job.engine->WriteVolumes(view_.VolumesChosen());
  job.engine->WriteRecovery(view_.RecoveryChosen());
  return job;
}

void WindowBehaviour::StartSplit(SplitJob job) {
  Start(kSplitJob);
  job.cancel = cancel_[kSplitJob];
  workers_[kSplitJob] = std::thread(split_worker, std::ref(*this), std::move(job));
}

void WindowBehaviour::OnMergePressed() {
  if (drop_path.empty()) {
    ShowStatus(texts().mergeNoFile);
    return;
  }
  if (running_[kMergeJob] || askedMerge_ || !splitter) return;
  MergeJob job;
  job.path = drop_path;
  job.engine = splitter->Clone();
  StartMerge(std::move(job));
}

void WindowBehaviour::OnReplaceAnswer(bool replace) {
  const std::unique_ptr<MergeJob> job = std::move(askedMerge_);
  if (!job || running_[kMergeJob] || *gone_) return;
  if (!replace) {
    const Text line = texts().replaceDeclined + askedOutput_;
    job_log.Finish(kMergeJob, line + "\r\n" + askedLog_);
    ShowLog(false);
    ShowStatus(" " + line);
    return;
  }
  job->engine->OverwriteOutput(true);
  StartMerge(std::move(*job));
}

void WindowBehaviour::StartMerge(MergeJob job) {
  Start(kMergeJob);
  job.cancel = cancel_[kMergeJob];
  workers_[kMergeJob] = std::thread(merge_worker, std::ref(*this), std::move(job));
}

void WindowBehaviour::Start(int kind) {
  cancel_[kind] = std::make_shared<CancelFlag>();
  if (workers_[kind].joinable()) workers_[kind].join();  // ended already
  running_[kind] = true;
  done_[kind] = 0;
  total_[kind] = 0;
  UpdateProgress();
}

void WindowBehaviour::OnCancelPressed() {
  if (AnyJobRunning()) CancelJobs();
}

void WindowBehaviour::CancelJobs() {
  for (int kind : {kSplitJob, kMergeJob}) {
    if (running_[kind] && cancel_[kind]) cancel_[kind]->Cancel();
  }
  ShowStatus(texts().cancelling);
}

bool WindowBehaviour::OnCloseRequested() {
  if (!AnyJobRunning()) return true;
  // The window stays until the jobs have ended; nothing waits hidden.
  if (closeAfterJobs_ || asking_) return false;
  asking_ = true;
  view_.AskClose();
  return false;
}

void WindowBehaviour::OnCloseAnswer(bool cancelAndClose) {
  asking_ = false;
  if (!cancelAndClose) return;
  closeAfterJobs_ = true;
  if (AnyJobRunning()) {
    CancelJobs();
  } else {
    view_.CloseNow();  // the jobs ended while the user was asked
  }
}

void WindowBehaviour::OnTimerTick() {
  ShowLog(false);
  UpdateProgress();
}

void WindowBehaviour::ShowStatus(const Text& text) {
  status_ = text;
  view_.ShowStatus(text);
}

void WindowBehaviour::ShowLog(bool always) {
  Text log = job_log.Get();
  if (!always && log == shownLog_) return;
  view_.ShowLog(log);
  shownLog_ = std::move(log);
}

// The log timer runs while any job wants it, so a split that ends during a
// merge does not stop the merge's log from being shown.
void WindowBehaviour::ApplyTimer() {
  int period = timerWants_[0] > 0 ? timerWants_[0] : timerWants_[1];
  if (period <= 0) {
    if (timerPeriod_ != 0) view_.SetTimer(0);
    timerPeriod_ = 0;
  } else if (timerPeriod_ == 0) {
    view_.SetTimer(period);
    timerPeriod_ = period;
  }
}

void WindowBehaviour::UpdateProgress() {
  std::int64_t done = 0;
  std::int64_t total = 0;
  for (int kind : {kSplitJob, kMergeJob}) {
    if (!running_[kind]) continue;
    done += done_[kind].load(std::memory_order_relaxed);
    total += total_[kind].load(std::memory_order_relaxed);
  }
  view_.ShowProgress(AnyJobRunning(), total > 0 ? static_cast<int>(done * 1000 / total) : 0);
}

void WindowBehaviour::PostStatus(const Text& text) {
  view_.Post([this, gone = gone_, text] {
    if (!*gone) ShowStatus(text);
  });
}

void WindowBehaviour::PostButtonEnabled(int kind, bool enabled) {
  view_.Post([this, gone = gone_, kind, enabled] {
    if (!*gone) view_.EnableButton(kind, enabled);
  });
}

void WindowBehaviour::PostTimerPeriod(int kind, int milliseconds) {
  view_.Post([this, gone = gone_, kind, milliseconds] {
    if (*gone) return;
    timerWants_[kind] = milliseconds;
    ApplyTimer();
  });
}

void WindowBehaviour::PostShowJobLog() {
  view_.Post([this, gone = gone_] {
    if (!*gone) ShowLog(true);
  });
}

void WindowBehaviour::PostJobEnded(int kind) {
  view_.Post([this, gone = gone_, kind] {
    if (*gone) return;
    view_.EnableButton(kind, true);
    running_[kind] = false;
    UpdateProgress();
    if (closeAfterJobs_ && !AnyJobRunning()) view_.CloseNow();
  });
}

void WindowBehaviour::PostAskReplace(MergeJob job, const Text& output, const Text& log) {
  auto asked = std::make_shared<MergeJob>(std::move(job));
  view_.Post([this, gone = gone_, asked, output, log] {
    if (*gone || askedMerge_ || closeAfterJobs_) return;
    askedMerge_ = std::make_unique<MergeJob>(std::move(*asked));
    askedOutput_ = output;
    askedLog_ = log;
    view_.AskReplace(ReplaceQuestion(output));
  });
}

void WindowBehaviour::ReportProgress(int kind, std::int64_t done, std::int64_t total) {
  done_[kind].store(done, std::memory_order_relaxed);
  total_[kind].store(total, std::memory_order_relaxed);
}

}  // namespace qihe
