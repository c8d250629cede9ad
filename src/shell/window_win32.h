#pragma once
// Win32Window: the window on Windows, made of plain Win32 controls. What a
// drop, a press, the timer and a job's end do is WindowBehaviour's; this
// class makes the controls, hands the user's actions to it and shows what it
// is told.
//
// Controls carry the ids below (GetDlgItem finds them); the group boxes'
// controls are children of the window itself, placed at the group's offset,
// so every notification reaches the window. The form's positions and sizes
// are those at 96 DPI; the window is per-monitor DPI aware and scales them,
// and its font, to the monitor it is on.
//
// Threads. Workers never touch a control: their writes go through Post onto
// a locked list, and one private message per batch wakes the window's thread
// to run them in order. Esc (through IsDialogMessage, as IDCANCEL) and the
// status bar's cancel button cancel the running jobs; closing the window
// during a job asks first. The questions' buttons and the text fields'
// context menus speak the program's language, whatever the system's.
//
// A click on the status message opens the folder it names; its tooltip holds
// the whole line. A click on the hint line, a double-click on the empty log
// and Ctrl+O open the file chooser. The user's choices are kept in a file
// (choices.ini under the roaming application data folder's qihe-splitter).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/types.h"
#include "shell/window_behaviour.h"
#include "vendor/vendor.h"

namespace qihe {

class Win32Window : public VendorWindow, private WindowView {
 public:
  // Control ids, in the form's definition order.
  enum ControlId : int {
    kPicture = 101,  // 图片框ad
    kHint,           // 透明标签1
    kMergeButton,    // btn_hb
    kLog,            // bjk_files
    kStatus,         // 状态条1
    kSizeBox,        // bjk_1
    kUnitBox,        // zhk_2
    kCountBox,       // zhk_1
    kBySize,         // dxk_2
    kByCount,        // dxk_1
    kSplitButton,    // btn_fg
    kGroup2,         // 分组框2
    kGroup1,         // 分组框1
    kProgress,       // the status bar's progress bar
    kVolumes,        // fxk_1, the volumes box along the bottom of 分组框1
    kRecovery,       // fxk_2, the recovery box right of it
    kRecoveryCount,  // bjk_rec, the recovery box's count
    kCancel,         // the status bar's cancel button, beside the progress bar
    kPage,           // fxk_3, the join page box along the top of 分组框1
  };
  static constexpr int kLeft = 50;
  static constexpr int kTop = 50;
  static constexpr int kWidth = 437;
  static constexpr int kHeight = 333;  // the client area, status bar included
  // The window class, for FindWindow.
  static constexpr const wchar_t* kClassName = L"QiheSplitterWindow";

  // `choicesFile`: the file the user's choices are kept in; "" keeps none.
  explicit Win32Window(Text choicesFile = DefaultChoicesFile());
  ~Win32Window() override;
  // %APPDATA%/qihe-splitter/choices.ini; "" when the system names no such folder.
  static Text DefaultChoicesFile();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Makes the window and its controls, hidden. False when the system refused
  // (no display).
  bool Create();
  void Show();
  // The created handler: the globals' start values, the status bar's
  // tooltip, the message pump for long loops and the vendor requests.
  void OnCreated();
  // A file named on the command line: taken as if dropped; `focus` (a
  // control id, 0 for none) gets the keyboard focus.
  void TakeFile(const std::string& nativePath, int focus);
  // The message loop; returns once the window is gone.
  int Run();
  // Takes the window's own keys from `msg` (a MSG): Ctrl+O opens the file
  // chooser. True when it was one, and must not be dispatched.
  bool TakeShortcut(const void* msg);

  void* Handle() const { return hwnd_; }
  bool JobRunning(int kind) const { return behaviour_.JobRunning(kind); }
  const Text& StatusText() const { return behaviour_.StatusText(); }
  // The vendor requests have ended and every update they made has been shown.
  bool VendorSettled();
  // The picture box's decoded picture in pixels; 0 x 0 when it has none.
  int PictureWidth() const { return picture_ ? pictureWidth_ : 0; }
  int PictureHeight() const { return picture_ ? pictureHeight_ : 0; }

  // VendorWindow.
  std::int32_t Width() const override;
  void SetWidth(std::int32_t width) override;
  Text Title() const override;
  void SetTitle(const Text& title) override;
  void SetPicture(const Bytes& image) override;
  Text Tag() const override { return tag_; }
  void SetTag(const Text& tag) override { tag_ = tag; }
  void OpenAddress(const Text& address) override;

  // The window procedure's work (the window's thread).
  std::intptr_t OnMessage(void* hwnd, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam);

 private:
  // OnMessage's steps.
  void OnCommand(int id, int code);
  void OnDropFiles(void* drop);
  void OnNotify(const void* header);
  bool DrawPicture(void* drawItem);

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
  void ShowStatusTip(const Text& tip) override;
  void ChooseFile(const Text& title) override;
  void ChooseFolder(const Text& title) override;
  Choices ReadChoices() const override;
  void ShowChoices(const Choices& choices) override;
  void Post(std::function<void()> fn) override;
  bool PageChosen() const override;
  void OfferPage(bool usable, const Text& tip) override;
  // Asks `question` Yes or No (No by default) with the program's buttons.
  bool AskYesNo(const Text& question);
  // Points the status bar's tooltip at `tip`.
  void SetStatusTip(const std::wstring& tip);

  void Drain();
  // Create's steps (an HINSTANCE each).
  void MakeControls(void* instance);
  void FillControls();
  void AddTooltips(void* instance);
  void Layout();
  // Divides the status bar: the message takes the whole width while no
  // progress is shown, and gives the progress bar its part while it is.
  void LayoutStatusParts();
  // The log and its group fill the window below the form's other controls.
  void LayoutLog();
  // Fills a MINMAXINFO with the least frame: the form's.
  void MinimumFrame(void* minMaxInfo) const;
  void* Control(int id) const;
  int Scale(int designPixels) const;

  void* hwnd_ = nullptr;
  void* font_ = nullptr;
  void* tooltips_ = nullptr;
  void* picture_ = nullptr;  // the picture box's bitmap
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  int dpi_ = 96;
  bool progressShown_ = false;  // the status bar's progress part is open
  std::wstring statusTip_;      // the status bar's tooltip
  std::wstring pageTip_;        // the join page box's tooltip
  std::unique_ptr<ChoiceStore> choices_;
  int clientWidth_ = kWidth;    // in 96-DPI pixels
  Text tag_;

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wakePending_ = false;

#if QIHE_WITH_VENDOR
  VendorWorker vendor_;
#endif
  WindowBehaviour behaviour_{*this};
};

}  // namespace qihe
