#pragma once
// What the window does, apart from how it is drawn: what a drop, a press of a
// button, the log timer and a job's end do to the globals, the log and the
// texts; cancel; and the decision to close. The toolkit's face (the Qt window
// on Linux, the Win32 window on Windows) makes the controls, hands the user's
// actions to a WindowBehaviour and shows what it is told through WindowView.
//
// Threads. Every On... member runs on the window's thread. A press of 分 割 or
// 合 并 starts one worker thread (workers.h) with its own copy of the dropped
// path, of the mode and input texts, and of the splitter. The worker reaches
// the window only through the Post... members, which carry each write to the
// window's thread in order (WindowView::Post). A press of a button whose job
// still runs starts nothing; the other button stays usable, so a split and a
// merge may run at once.
//
// Cancel. Esc cancels the running jobs: each job's CancelFlag is raised, the
// status bar says so at once, and each job ends as the engine undoes what it
// wrote, its log and the status bar saying it was cancelled. Closing the
// window while a job runs asks whether to cancel it; on yes the jobs are
// cancelled and the window closes once they have ended, on no the jobs go on
// and the window stays. Shutdown (the face's destruction) cancels and joins
// what still runs, so no worker outlives the window.
//
// Recovery parts. While the recovery box is ticked, a split also writes the
// number of recovery parts its count box shows; a press of 分 割 with the box
// ticked and no whole number from 1 in it starts nothing and says so.
//
// Many parts. A press of 分 割 that would make more than
// FileSplitter::kPartLimit parts starts nothing: the user is asked, with the
// number of parts and the part size, and only a yes starts that split (with
// many parts allowed), from the texts read at the press.
//
// Refusals first. A split the engine refuses whatever its part count (too
// many parts for its recovery parts, say) starts at once without the
// many-parts question, and fails with the engine's reason.
//
// Places. After a split or a merge the status bar names where the files
// are: the set's folder (the Parts' line when it is "files" beside the
// program), or the joined file. A click on that status line opens the
// folder in the system's file manager, through the face's OpenAddress with
// a "file://" address; the message's tooltip holds the whole line. A merge
// of a set whose folder this user can't write first asks for a folder to
// save the joined file in (WindowView::ChooseFolder) and merges into it.
//
// A failure is said once: the engine's line in the log, and the status bar,
// which gives that line behind the job's failed text.
//
// Choosing a file. A click on the hint line, a double-click on the empty log
// and Ctrl+O open the face's file chooser; a file chosen there is taken as
// if dropped.
//
// Join page. While the join page box is ticked, a split that is done also
// copies the join page (engine/job/join_page.h) into the set's folder, and
// its log says so; a page that could not be written is said in the log and
// in the status line, the split itself still done. A cancelled or failed
// split writes no page. Without a page beside the program the box is
// unusable, and its tooltip says why.
//
// Choices. The count, the size and its unit, the three boxes and the recovery
// count are kept in the face's ChoiceStore at each press of 分 割 or 合 并
// and when the window closes, and shown again at the next start.
//
// Replacing. A merge that finds a file at its joined file's name which is not
// already the joined result writes nothing and fails; the user is then asked
// whether to replace that file. Yes merges the same set again, replacing it;
// no leaves it, and the log and status bar say that nothing was written.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/base/job_cancel.h"
#include "platform/types.h"
#include "shell/choices.h"
#include "shell/job_log.h"
#include "shell/workers.h"

namespace qihe {

// What the behaviour asks of the face. Every member but Post is called on the
// window's thread.
class WindowView {
 public:
  virtual ~WindowView() = default;

  // The status bar's message part.
  virtual void ShowStatus(const Text& text) = 0;
  // The log box; the log's lines end in "\r\n", newest first.
  virtual void ShowLog(const Text& log) = 0;
  // 分 割 (kSplitJob) or 合 并 (kMergeJob).
  virtual void EnableButton(int kind, bool enabled) = 0;
  // By count: the count box usable, the size box and unit box not; by size
  // the other way round.
  virtual void EnableModeInputs(bool byCount) = 0;
  // The status bar's progress bar; `permille` of the work is done.
  virtual void ShowProgress(bool visible, int permille) = 0;
  // Starts the log timer with `periodMs`, or stops it when `periodMs` is 0.
  virtual void SetTimer(int periodMs) = 0;
  // What the input boxes show: zhk_1's text, bjk_1's text, zhk_2's index.
  virtual Text CountText() const = 0;
  virtual Text SizeText() const = 0;
  virtual int UnitIndex() const = 0;
  // Asks whether to cancel the running jobs and close; the answer comes back,
  // now or later, through WindowBehaviour::OnCloseAnswer.
  virtual void AskClose() = 0;
  // Closes the window without asking.
  virtual void CloseNow() = 0;
  // Whether the volumes box (fxk_1) is ticked: splits write numbered volumes.
  virtual bool VolumesChosen() const = 0;
  // The recovery parts a split is to write: 0 while the recovery box (fxk_2)
  // is off, else the count its box (bjk_rec) shows, read by
  // RecoveryCountFromText: -1 when that is no whole number from 1.
  //   fxk_2 ticked, bjk_rec "2": 2;  ticked, "0": -1;  off: 0
  virtual std::int32_t RecoveryChosen() const = 0;
  // The recovery count box (bjk_rec) usable or not.
  virtual void EnableRecoveryCount(bool enabled) = 0;
  // Asks `question`, whether to go on with a split of many parts; the answer
  // comes back, now or later, through WindowBehaviour::OnManyPartsAnswer.
  virtual void AskManyParts(const Text& question) = 0;
  // Asks `question`, whether a merge may replace the file it found at its
  // joined file's name; the answer comes back, now or later, through
  // WindowBehaviour::OnReplaceAnswer.
  virtual void AskReplace(const Text& question) = 0;
  // The status message's tooltip: the whole status line, and what a click
  // on it does; "" for none.
  virtual void ShowStatusTip(const Text& tip) = 0;
  // Opens `address` with the desktop: a web address, or a local folder as
  // "file://" + its path (FolderAddress). Anything else is not opened.
  virtual void OpenAddress(const Text& address) = 0;
  // Opens the file chooser titled `title`; the chosen file (a program text,
  // "" for none) comes back, now or later, through
  // WindowBehaviour::OnFileChosen.
  virtual void ChooseFile(const Text& title) = 0;
  // Opens the folder chooser titled `title`; the answer comes back through
  // WindowBehaviour::OnFolderChosen.
  virtual void ChooseFolder(const Text& title) = 0;
  // What the input boxes show, as the user left them; and showing `choices`
  // in them (the recovery count box follows its box).
  virtual Choices ReadChoices() const = 0;
  virtual void ShowChoices(const Choices& choices) = 0;
  // Runs `fn` on the window's thread, after everything posted before it.
  // Callable from any thread.
  virtual void Post(std::function<void()> fn) = 0;
  // Whether the join page box (fxk_3) is ticked.
  virtual bool PageChosen() const = 0;
  // The join page box usable or not, and its tooltip `tip`.
  virtual void OfferPage(bool usable, const Text& tip) = 0;
};

// The address OpenAddress opens `folder` by.
//   FolderAddress("/home/ann/files") == "file:///home/ann/files"
//   FolderAddress("C:/Users/ann") == "file:///C:/Users/ann"
Text FolderAddress(const Text& folder);
// The folder of a FolderAddress; "" for any other address.
//   FolderOfAddress("file:///C:/Users/ann") == "C:/Users/ann"
Text FolderOfAddress(const Text& address);

class WindowBehaviour {
 public:
  static constexpr int kLogPeriodMs = 50;

  explicit WindowBehaviour(WindowView& view) : view_(view) {}
  // Shuts down, as Shutdown does.
  ~WindowBehaviour();
  WindowBehaviour(const WindowBehaviour&) = delete;
  WindowBehaviour& operator=(const WindowBehaviour&) = delete;

  // Handlers (the window's thread).
  void OnCreated();
  void OnCountMode();
  void OnSizeMode();
  // The recovery box was ticked or cleared: its count box follows.
  void OnRecoveryToggled(bool ticked);
  // Items dropped on the window, as local paths (program texts); "" stands
  // for an item that is no local file. The first regular file is taken.
  //
  //   behaviour.OnDropped({"/tmp/folder", "/tmp/a.zip"});  // drop_path == "/tmp/a.zip"
  void OnDropped(const std::vector<Text>& paths);
  // A file named on the command line, as given there (native, maybe
  // relative): taken as if dropped.
  void TakeFile(const std::string& nativePath);
  void OnSplitPressed();
  void OnMergePressed();
  void OnTimerTick();
  // Esc: cancels the running jobs; without one it does nothing.
  void OnCancelPressed();
  // The user asks to close the window. True: close now. False: the window
  // stays; when a job runs the user is asked (once) through the view.
  bool OnCloseRequested();
  // The answer to WindowView::AskClose.
  void OnCloseAnswer(bool cancelAndClose);
  // The answer to WindowView::AskManyParts: yes starts the split asked about.
  void OnManyPartsAnswer(bool split);
  // The answer to WindowView::AskReplace: yes merges again, replacing the file.
  void OnReplaceAnswer(bool replace);
  // The status message was clicked: opens the folder it names, if any.
  void OnStatusClicked();
  // The user asks for the file chooser (hint line, empty log, Ctrl+O).
  void OnChooseFile();
  // The answer to WindowView::ChooseFile: a file is taken as if dropped.
  void OnFileChosen(const Text& path);
  // The answer to WindowView::ChooseFolder: the merge asked about writes
  // its joined file there; "" merges nothing.
  void OnFolderChosen(const Text& folder);
  // Takes the choices kept in `store` (not owned; null keeps none), shows
  // them, and keeps the user's later choices there.
  void UseChoiceStore(ChoiceStore* store);
  // Keeps the choices the boxes show now.
  void KeepChoices();
  // The join page a ticked page box copies beside each split set (a program
  // text, as FindJoinPage gives it; "" for none, which makes the box
  // unusable).
  //   behaviour.UseJoinPage(FindJoinPage());
  void UseJoinPage(const Text& page);
  // The window goes: the jobs are cancelled and joined. Writes they still
  // post are never run.
  void Shutdown();

  bool JobRunning(int kind) const { return running_[kind]; }
  bool AnyJobRunning() const { return running_[0] || running_[1]; }
  // The last text given to the status bar's message part.
  const Text& StatusText() const { return status_; }
  // The folder a click on the status line opens; "" for none.
  const Text& StatusPlace() const { return place_; }

  // For the workers; callable from any thread.
  void PostStatus(const Text& text);
  // As PostStatus, for a line that names `place`, the folder a click opens.
  void PostStatus(const Text& text, const Text& place);
  void PostButtonEnabled(int kind, bool enabled);
  void PostTimerPeriod(int kind, int milliseconds);
  void PostShowJobLog();
  void PostJobEnded(int kind);
  void ReportProgress(int kind, std::int64_t done, std::int64_t total);
  // A merge refused to replace `output`, a file not its own, leaving `log`
  // as its block of the log: once the job has ended, asks whether to merge
  // `job` again replacing it.
  void PostAskReplace(MergeJob job, const Text& output, const Text& log);

 private:
  void ShowStatus(const Text& text, const Text& place = {});
  void ShowLog(bool always);
  void CancelJobs();
  void ApplyTimer();
  void UpdateProgress();
  void Start(int kind);
  SplitJob TakeSplitJob() const;
  void StartSplit(SplitJob job);
  void StartMerge(MergeJob job);

  WindowView& view_;

  // The window's thread only.
  bool running_[2] = {false, false};
  std::shared_ptr<CancelFlag> cancel_[2];
  bool closeAfterJobs_ = false;           // the user chose to cancel and close
  bool asking_ = false;                   // the close question is open
  std::unique_ptr<SplitJob> askedSplit_;  // the split the many-parts question is about
  std::unique_ptr<MergeJob> askedMerge_;  // the merge the replace question is about
  std::unique_ptr<MergeJob> folderMerge_;  // the merge the folder chooser is for
  bool choosingFile_ = false;             // the file chooser is open
  ChoiceStore* choices_ = nullptr;
  Text page_;                             // the join page; "" for none
  Text place_;                            // the folder the status line names
  Text askedOutput_;                      // the file it would replace
  Text askedLog_;                         // the refused merge's block of the log
  int timerWants_[2] = {0, 0};
  int timerPeriod_ = 0;
  Text shownLog_;
  Text status_;
  std::thread workers_[2];
  // Set by Shutdown: what the workers still post is dropped.
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);

  // Written by the workers, read by the timer tick.
  std::atomic<std::int64_t> done_[2] = {0, 0};
  std::atomic<std::int64_t> total_[2] = {0, 0};
};

}  // namespace qihe
