#pragma once
// MainWindow: the program's one window, its controls and the handlers that
// turn drops and presses into split and merge jobs.
//
// Controls carry their names as Qt object names: 图片框ad, 透明标签1, btn_hb,
// bjk_files, 状态条1, bjk_1, zhk_2, zhk_1, dxk_2, dxk_1, btn_fg, 分组框2,
// 分组框1, 拖放对象1 (the drop target) and 时钟1 (the log timer). The free
// strip along the bottom of 分组框1 holds fxk_1, the volumes box, and right of
// it fxk_2, the recovery box, with bjk_rec, its count. The free strip along
// its top holds fxk_3, the join page box, above 分 割 and 合 并.
//
// What a drop, a press, the timer and a job's end do is WindowBehaviour's
// (window_behaviour.h): this class makes the controls, hands the user's
// actions to it and shows what it is told.
//
// The vendor requests run on a VendorWorker (vendor/vendor.h) started by the
// created handler; their updates come back through the same queue as the
// workers' writes. Closing the window abandons them without waiting for the
// network.

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/types.h"
#include "shell/window_behaviour.h"
#include "vendor/vendor.h"

class QCheckBox;
class QCloseEvent;
class QResizeEvent;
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

class MainWindow : public QMainWindow, public VendorWindow, private WindowView {
  Q_OBJECT
 public:
  // The form: left, top and width as designed; the client area ends under
  // the status bar (its top 313 + its height 20), the design's 361 counting
  // the title bar. The picture box stays hidden until the window is widened.
  static constexpr int kLeft = 50;
  static constexpr int kTop = 50;
  static constexpr int kWidth = 437;
  static constexpr int kHeight = 333;

  // `choices`: where the user's choices are kept; null keeps them in the
  // user's QSettings (SettingsChoiceStore).
  explicit MainWindow(QWidget* parent = nullptr, std::unique_ptr<ChoiceStore> choices = nullptr);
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
  // A file named on the command line (or by "Open with"): taken as if dropped.
  void TakeFile(const QString& path);

  // The join page the box fxk_3 copies beside a split's set, as
  // FindJoinPage gives it ("" for none: the box can't be ticked). The
  // window starts with the program's own.
  void UseJoinPage(const Text& page) { behaviour_.UseJoinPage(page); }

  bool JobRunning(int kind) const { return behaviour_.JobRunning(kind); }
  // The vendor requests have ended and every update they made has been shown.
  bool VendorSettled() const;
  QString StatusText() const;

  // VendorWindow.
  std::int32_t Width() const override;
  void SetWidth(std::int32_t width) override;
  Text Title() const override;
  void SetTitle(const Text& title) override;
  void SetPicture(const Bytes& image) override;
  Text Tag() const override;
  void SetTag(const Text& tag) override;
  void OpenAddress(const Text& address) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The constructor's steps.
  void MakeFrame();
  void MakeSplitControls();
  void MakeBottomStrip();
  void MakeTopStrip();
  void MakeHelpers();
  void ConnectHandlers();
  // The log's group and box take the room the window gives them: the form's
  // size at least, up to the picture box while it shows.
  void LayoutLog();

  // WindowView.
  void ShowStatus(const Text& text) override;
  void ShowLog(const Text& log) override;
  void EnableButton(int kind, bool enabled) override;
  void EnableModeInputs(bool byCount) override;
  void ShowProgress(bool visible, int permille) override;
  void SetTimer(int periodMs) override;
  Text CountText() const override;
  Text SizeText() const override;
  int UnitIndex() const override;
  void AskClose() override;
  void CloseNow() override;
  bool VolumesChosen() const override;
  std::int32_t RecoveryChosen() const override;
  void EnableRecoveryCount(bool enabled) override;
  void AskManyParts(const Text& question) override;
  void AskReplace(const Text& question) override;
  // Opens `question` window-modal, Yes or No (No by default), named `name`
  // and kept in this->*open while it is open; the answer goes to `answer`.
  //   Ask(&MainWindow::closeQuestion_, "closeQuestion", text, &WindowBehaviour::OnCloseAnswer);
  void Ask(QMessageBox* MainWindow::*open, const QString& name, const QString& question,
           void (WindowBehaviour::*answer)(bool));
  void ShowStatusTip(const Text& tip) override;
  void ChooseFile(const Text& title) override;
  void ChooseFolder(const Text& title) override;
  Choices ReadChoices() const override;
  void ShowChoices(const Choices& choices) override;
  void Post(std::function<void()> fn) override;
  bool PageChosen() const override;
  void OfferPage(bool usable, const Text& tip) override;

  QPushButton* Button(int kind) const;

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
  QCheckBox* volumes_;
  QCheckBox* recovery_;
  QLineEdit* recoveryCount_;
  QCheckBox* page_;
  DropTarget* dropTarget_;
  QTimer* timer_;
  UiQueue* ui_;

  QMessageBox* closeQuestion_ = nullptr;      // open while the user is asked
  QMessageBox* manyPartsQuestion_ = nullptr;  // likewise
  QMessageBox* replaceQuestion_ = nullptr;    // likewise
  std::unique_ptr<ChoiceStore> choices_;
  bool pictureShown_ = false;
  VendorWorker vendor_;
  WindowBehaviour behaviour_{*this};
};

}  // namespace qihe
