/*
 * Turns the user's actions into split and merge jobs and brings their results back to the view. A
 * press copies its inputs into a job, which either starts or is parked in askedSplit_,
 * folderMerge_ or askedMerge_ until the matching answer handler moves it out. Start prepares the
 * cancel flag, the running mark and the counters before the thread is created. Workers answer
 * through closures posted to the window's thread; only the progress counts are written directly,
 * as atomics.
 */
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

// The cut of the whole set the engine will make for `job`; {0, 0} when the
// source can't be read or the split will be refused whatever its count.
Cut CutOf(const SplitJob& job) {
  // Runs on the window's thread at the press, before any worker exists. Any other mode falls
  // through to an empty cut, which OnSplitPressed treats as a split to be refused.
  if (job.mode == kSplitByCount) {
    return job.engine->PlanSetByCount(job.path, CountFromText(job.countText));
  }
  if (job.mode == kSplitBySize) {
    return job.engine->PlanSetBySize(job.path, SizeFromText(job.sizeText, job.unitIndex));
  }
  return {};
}

// "/d/a.zip" -> "/d"; "C:/a.zip" -> "C:/".
Text FolderOfFile(const Text& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == Text::npos) return {};
  // The slash is kept for a root: "/a.zip" gives "/", and "C:/a.zip" has its slash at 2 after a
  // colon and gives "C:/", because a bare "C:" means the current folder of that drive. "/d/a.zip"
  // has its slash at 2 too, but no colon at 1, so it gives "/d".
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

constexpr char kFileScheme[] = "file://";

}  // namespace

Text FolderAddress(const Text& folder) {
  // A drive path gets an extra slash so that the host part of the address stays empty.
  return kFileScheme + (folder.rfind('/', 0) == 0 ? folder : "/" + folder);
}

Text FolderOfAddress(const Text& address) {
  const Text scheme = kFileScheme;
  if (address.compare(0, scheme.size(), scheme) != 0) return {};
  Text path = address.substr(scheme.size());
  if (path.empty() || path[0] != '/') return {};  // file://host/... names no local folder
  // "/C:/x" is the Windows folder "C:/x".
  if (path.size() >= 3 && path[2] == ':') path.erase(0, 1);
  return path;
}

WindowBehaviour::~WindowBehaviour() { Shutdown(); }

void WindowBehaviour::Shutdown() {
  // Raised before the joins, so that closures still queued do nothing when they run. Each closure
  // holds its own shared_ptr to the flag and can read it even after this object is destroyed.
  gone_->store(true);
  // Both flags are raised before either thread is joined, so two jobs wind down together. A second
  // call is harmless: joined threads are no longer joinable.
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
  // An empty status also clears place_, so a click no longer opens the last job's folder.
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
  // drop_path is left alone here, so a file dropped earlier stays chosen.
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
  // A parked question blocks a new split just as a running one does, since askedSplit_ holds one
  // job only.
  if (running_[kSplitJob] || askedSplit_ || !splitter) return;
  KeepChoices();
  SplitJob job = TakeSplitJob();
  // Negative stands for a ticked recovery box without a valid count. The choices were already kept
  // above, even though this press starts nothing.
  if (job.engine->RecoveryCount() < 0) {
    ShowStatus(texts().badRecoveryCount);
    return;
  }
  const Cut cut = CutOf(job);
  // Exactly kPartLimit parts start without a question; one more asks.
  if (cut.count > FileSplitter::kPartLimit) {
    // Parked before the view is called, because the answer may come back inside AskManyParts.
    askedSplit_ = std::make_unique<SplitJob>(std::move(job));
    view_.AskManyParts(ManyPartsQuestion(cut.count, cut.partSize));
    return;
  }
  // A split refused whatever its count is refused at once for its own
  // reason, not for its many parts, and never after a question.
  if (cut.count == 0) job.engine->AllowManyParts(true);
  StartSplit(std::move(job));
}

void WindowBehaviour::OnManyPartsAnswer(bool split) {
  // Moving the job out first empties askedSplit_ whatever the answer, so the next press is not
  // blocked and a repeated answer finds null.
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
  // The options below are set on this clone, so they never change the shared `splitter`.
  job.engine = splitter->Clone();
  job.engine->WriteVolumes(view_.VolumesChosen());
  job.engine->WriteRecovery(view_.RecoveryChosen());
  if (view_.PageChosen()) job.page = page_;
  return job;
}

void WindowBehaviour::StartSplit(SplitJob job) {
  Start(kSplitJob);
  // Copied after Start, which replaces the flag; taken earlier, it would be the previous job's,
  // and cancelling would not reach this one.
  job.cancel = cancel_[kSplitJob];
  // The worker holds a reference to this object, which stays valid because Shutdown joins it
  // before destruction ends.
  workers_[kSplitJob] = std::thread(split_worker, std::ref(*this), std::move(job));
}

void WindowBehaviour::OnMergePressed() {
  if (drop_path.empty()) {
    ShowStatus(texts().mergeNoFile);
    return;
  }
  if (running_[kMergeJob] || askedMerge_ || folderMerge_ || !splitter) return;
  KeepChoices();
  MergeJob job;
  job.path = drop_path;
  job.engine = splitter->Clone();
  // A set on a disc or a read-only share joins into a folder the user picks.
  const Text folder = FolderOfFile(job.engine->JoinedFileOf(job.path));
  // A path without a slash gives an empty folder and skips this check.
  if (!folder.empty() && !job.engine->CanWriteIn(folder)) {
    folderMerge_ = std::make_unique<MergeJob>(std::move(job));
    ShowStatus(FolderNotWritableStatus(folder));
    view_.ChooseFolder(texts().chooseFolder);
    return;
  }
  StartMerge(std::move(job));
}

void WindowBehaviour::OnFolderChosen(const Text& folder) {
  const std::unique_ptr<MergeJob> job = std::move(folderMerge_);
  if (!job || running_[kMergeJob] || *gone_) return;
  if (folder.empty()) {
    ShowStatus(texts().noFolderChosen);
    return;
  }
  job->engine->MergeInto(folder);
  StartMerge(std::move(*job));
}

void WindowBehaviour::OnStatusClicked() {
  if (!place_.empty()) view_.OpenAddress(FolderAddress(place_));
}

void WindowBehaviour::OnChooseFile() {
  if (choosingFile_) return;
  // Set before the view is called, since the answer may come at once. Only OnFileChosen clears it,
  // so the face must answer with "" when nothing is chosen, or the chooser never opens again.
  choosingFile_ = true;
  view_.ChooseFile(texts().chooseFile);
}

void WindowBehaviour::OnFileChosen(const Text& path) {
  choosingFile_ = false;
  if (!path.empty() && !*gone_) OnDropped({path});
}

void WindowBehaviour::UseChoiceStore(ChoiceStore* store) {
  choices_ = store;
  if (!choices_) return;
  const Choices choices = LoadChoices(*choices_);
  view_.ShowChoices(choices);
  // Set here too, so the count box is right whether or not showing the choices triggers
  // OnRecoveryToggled.
  view_.EnableRecoveryCount(choices.recovery);
}

void WindowBehaviour::UseJoinPage(const Text& page) {
  page_ = page;
  view_.OfferPage(!page_.empty(), page_.empty() ? texts().pageMissing : texts().pageTip);
}

void WindowBehaviour::KeepChoices() {
  if (choices_) SaveChoices(*choices_, view_.ReadChoices());
}

void WindowBehaviour::OnReplaceAnswer(bool replace) {
  const std::unique_ptr<MergeJob> job = std::move(askedMerge_);
  if (!job || running_[kMergeJob] || *gone_) return;
  if (!replace) {
    const Text line = ReplaceDeclinedLine(askedOutput_);
    // The refusal goes on top of the refused merge's own block, in keeping with the log's
    // newest-first order.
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
  // A fresh flag for each job: one left raised by an earlier cancel would stop the new job at
  // once.
  cancel_[kind] = std::make_shared<CancelFlag>();
  // Assigning to a std::thread that is still joinable ends the program, so the finished one is
  // joined before StartSplit or StartMerge assigns the next.
  if (workers_[kind].joinable()) workers_[kind].join();  // ended already
  running_[kind] = true;
  // Cleared before the thread starts, so the bar does not show the last job's numbers and the
  // worker's first report is not overwritten.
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
  if (!AnyJobRunning()) {
    KeepChoices();
    return true;
  }
  // The window stays until the jobs have ended; nothing waits hidden.
  if (closeAfterJobs_ || asking_) return false;
  // Set before AskClose, which may answer at once; set afterwards, it would stay true and the
  // question would never be asked again.
  asking_ = true;
  view_.AskClose();
  return false;
}

void WindowBehaviour::OnCloseAnswer(bool cancelAndClose) {
  asking_ = false;
  if (!cancelAndClose) return;
  // Read by PostJobEnded's closure, which closes the window when the last job ends.
  closeAfterJobs_ = true;
  KeepChoices();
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

void WindowBehaviour::ShowStatus(const Text& text, const Text& place) {
  status_ = text;
  place_ = place;
  view_.ShowStatus(text);
  // The tooltip reads the whole line however narrow the bar, and says what
  // a click does.
  Text tip = text;
  while (!tip.empty() && tip.front() == ' ') tip.erase(0, 1);
  if (!place.empty()) tip += (tip.empty() ? "" : "\n") + OpenFolderTip(place);
  view_.ShowStatusTip(tip);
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
  // The split's period is used when both jobs want the timer. With wants {50, 50}, a split's end
  // leaves {0, 50}: the period is still 50 and the running timer is not touched.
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
  // Both jobs share one bar: 30 of 100 and 50 of 300 give 80 * 1000 / 400 = 200 permille. A total
  // of 0, before the first report, shows 0 and avoids dividing by zero.
  view_.ShowProgress(AnyJobRunning(), total > 0 ? static_cast<int>(done * 1000 / total) : 0);
}

void WindowBehaviour::PostStatus(const Text& text) {
  // `gone` must be tested before anything is reached through `this`, which may no longer exist
  // when the closure runs.
  view_.Post([this, gone = gone_, text] {
    if (!*gone) ShowStatus(text);
  });
}

void WindowBehaviour::PostStatus(const Text& text, const Text& place) {
  view_.Post([this, gone = gone_, text, place] {
    if (!*gone) ShowStatus(text, place);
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
    // Cleared before the bar and the close test, which both ask AnyJobRunning. If two jobs were
    // cancelled for closing, the first end only updates the bar and the second closes the window.
    running_[kind] = false;
    UpdateProgress();
    if (closeAfterJobs_ && !AnyJobRunning()) view_.CloseNow();
  });
}

void WindowBehaviour::PostAskReplace(MergeJob job, const Text& output, const Text& log) {
  // std::function needs a copyable closure, so the job travels in a shared_ptr and is moved out
  // once, on the window's thread.
  auto asked = std::make_shared<MergeJob>(std::move(job));
  view_.Post([this, gone = gone_, asked, output, log] {
    // Once the user has chosen to close, the question is dropped along with its job.
    // OnReplaceAnswer ignores an answer while a merge still runs, so the job's end has to be
    // posted before this question.
    if (*gone || askedMerge_ || closeAfterJobs_) return;
    askedMerge_ = std::make_unique<MergeJob>(std::move(*asked));
    askedOutput_ = output;
    askedLog_ = log;
    view_.AskReplace(ReplaceQuestion(output));
  });
}

void WindowBehaviour::ReportProgress(int kind, std::int64_t done, std::int64_t total) {
  // Relaxed order is enough because the counts only draw the bar; the next timer tick evens out a
  // `done` and `total` read from different reports.
  done_[kind].store(done, std::memory_order_relaxed);
  total_[kind].store(total, std::memory_order_relaxed);
}

}  // namespace qihe
