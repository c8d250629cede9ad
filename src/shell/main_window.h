#pragma once
// MainWindow: the program's one window, its controls and the handlers that
// turn drops and presses into split and merge jobs.
//
// Controls carry their names as Qt object names: 图片框ad, 透明标签1, btn_hb,
// bjk_files, 状态条1, bjk_1, zhk_2, zhk_1, dxk_2, dxk_1, btn_fg, 分组框2,
// 分组框1, 拖放对象1 (the drop target) and 时钟1 (the log timer).
//
// Threads. Every handler runs on the window's thread. A press of 分 割 or
// 合 并 starts one worker thread (workers.h) with its own copy of the dropped
// path, of the mode and input texts, and of the splitter. The worker writes
// to the controls only through the Post... members below, which carry each
// write to the window's thread in order. A press of a button whose job still
// runs starts nothing; the other button stays usable, so a split and a merge
// may run at once.
//
// Cancel. Esc cancels the running jobs: each job's CancelFlag is raised, the
// status bar says so at once, and each job ends as the engine undoes what it
// wrote, its log and the status bar saying it was cancelled. Closing the
// window while a job runs asks whether to cancel it; on yes the jobs are
// cancelled and the window closes once they have ended (the status bar shows
// that it is cancelling meanwhile), on no the jobs go on and the window stays.
// Destroying the window cancels and joins what still runs, so no worker
// outlives the window.
//
// The vendor requests run on a VendorWorker (vendor/vendor.h) started by the
// created handler; their updates come back through the same queue as the
// workers' writes. Closing the window abandons them without waiting for the
// network.

#include <QMainWindow>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/job_cancel.h"
#include "platform/types.h"
#include "vendor/vendor.h"

class QCloseEvent;
class QComboBox;
class QMessageBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace qihe {

class DropTarget;
class PictureBox;
class StatusBar;
class UiQueue;

class MainWindow : public QMainWindow, public VendorWindow {
  Q_OBJECT
 public:
  // The form: left, top and width as designed; the client area ends under
  // the status bar (its top 313 + its height 20), the design's 361 counting
  // the title bar. The picture box stays hidden until the window is widened.
  static constexpr int kLeft = 50;
  static constexpr int kTop = 50;
  static constexpr int kWidth = 437;
  static constexpr int kHeight = 333;
  static constexpr int kLogPeriodMs = 50;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Handlers (the window's thread).
  void OnCreated();
  void OnCountMode();
  void OnSizeMode();
  void OnDropped(const QList<QUrl>& urls);
  void OnSplitPressed();
  void OnMergePressed();
  void OnTimerTick();
  // Esc: cancels the running jobs; without one it does nothing.
  void OnCancelPressed();
  void set_mode_controls(bool byCount);
  // A file named on the command line (or by "Open with"): taken as if dropped.
  void TakeFile(const QString& path);

  bool JobRunning(int kind) const { return running_[kind]; }
  // The vendor requests have ended and every update they made has been shown.
  bool VendorSettled() const;
  QString StatusText() const;

  // For the workers; callable from any thread.
  void PostStatus(const Text& text);
  void PostButtonEnabled(int kind, bool enabled);
  void PostTimerPeriod(int kind, int milliseconds);
  void PostShowJobLog();
  void PostJobEnded(int kind);
  void ReportProgress(int kind, std::int64_t done, std::int64_t total);

  // VendorWindow.
  std::int32_t Width() const override;
  void SetWidth(std::int32_t width) override;
  Text Title() const override;
  void SetTitle(const Text& title) override;
  void SetPicture(const Bytes& image) override;
  Text Tag() const override;
  void SetTag(const Text& tag) override;
  void OpenAddress(const Text& address) override;

 signals:
  // A job's last step has run on the window's thread.
  void JobEnded(int kind);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool AnyJobRunning() const { return running_[0] || running_[1]; }
  void CancelJobs();
  QPushButton* Button(int kind) const;
  void ShowStatus(const QString& text);
  void ShowLog(bool always);
  void ApplyTimer();
  void UpdateProgress();

  PictureBox* picture_;
  QLabel* hint_;
  QGroupBox* group1_;
  QGroupBox* group2_;
  QPushButton* mergeButton_;
  QPlainTextEdit* logBox_;
  StatusBar* status_;
  QLineEdit* sizeBox_;
  QComboBox* unitBox_;
  QComboBox* countBox_;
  QRadioButton* bySize_;
  QRadioButton* byCount_;
  QPushButton* splitButton_;
  DropTarget* dropTarget_;
  QTimer* timer_;
  UiQueue* ui_;

  // The window's thread only.
  bool running_[2] = {false, false};
  std::shared_ptr<CancelFlag> cancel_[2];
  bool closeAfterJobs_ = false;           // the user chose to cancel and close
  QMessageBox* closeQuestion_ = nullptr;  // open while the user is asked
  int timerWants_[2] = {0, 0};
  Text shownLog_;
  std::thread workers_[2];
  VendorWorker vendor_;

  // Written by the workers, read by the timer tick.
  std::atomic<std::int64_t> done_[2] = {0, 0};
  std::atomic<std::int64_t> total_[2] = {0, 0};
};

}  // namespace qihe
