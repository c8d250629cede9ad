#include "shell/window_win32.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wincodec.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/job/join_page.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/open_address.h"
#include "platform/pump.h"
#include "platform/user_folder.h"
#include "platform/wide_win32.h"
#include "shell/choices.h"
#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/texts.h"

namespace qihe {
namespace {

constexpr UINT kDrainMessage = WM_APP + 1;
constexpr UINT kChooseFileMessage = WM_APP + 2;  // the log was double-clicked while empty
constexpr UINT_PTR kLogTimer = 1;
constexpr UINT_PTR kSubclass = 1;
constexpr int kProgressWidth = 100;
constexpr int kCancelWidth = 56;
constexpr int kStatusHeight = 20;
// The tooltip of the join page box's place in the window, which takes the
// mouse while the box is disabled (a disabled control gets none).
constexpr UINT_PTR kPageArea = 1;

HWND H(void* handle) { return static_cast<HWND>(handle); }

// A text from a control or a dropped name: by way of UTF-8, as a native
// name, so that units GB18030 has no letter for are kept as FromNative keeps
// them.
Text FromWide(std::wstring_view wide) { return FromNative(Narrow(wide, WideFrom::kUtf8)); }

Text WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return FromWide(text);
}

// A control of the form: its class, id, styles, place (at 96 DPI, in the
// window's client area) and text.
struct ControlSpec {
  const wchar_t* className;
  int id;
  DWORD style;
  DWORD exStyle;
  int x, y, w, h;
};

// The form in definition order. Controls of 分组框1 (16, 8) and 分组框2
// (16, 168) are placed at their group's offset. Combo boxes count their
// drop-down list in their height.
const ControlSpec kControls[] = {
    {L"Static", Win32Window::kPicture, SS_OWNERDRAW | SS_NOTIFY, 0, 432, 8, 328, 432},
    {L"Static", Win32Window::kHint, SS_CENTER | SS_NOTIFY | WS_VISIBLE, WS_EX_TRANSPARENT, 16, 144,
     416, 32},
    {L"Button", Win32Window::kMergeButton, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 16 + 312,
     8 + 32, 80, 80},
    {L"Edit", Win32Window::kLog,
     // No ES_AUTOHSCROLL and no horizontal scroll bar: long lines wrap.
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE,
     WS_EX_CLIENTEDGE, 16 + 8, 168 + 16, 400, 112},
    {L"Edit", Win32Window::kSizeBox, ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED,
     WS_EX_CLIENTEDGE, 16 + 84, 8 + 85, 48, 20},
    {L"ComboBox", Win32Window::kUnitBox,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED, 0, 16 + 136, 8 + 85, 48,
     24 + 80},
    {L"ComboBox", Win32Window::kCountBox, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0,
     16 + 84, 8 + 37, 100, 20 + 200},
    {L"Button", Win32Window::kBySize, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0,
     16 + 16, 8 + 80, 64, 32},
    {L"Button", Win32Window::kByCount, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 16 + 16, 8 + 32, 64, 32},
    {L"Button", Win32Window::kSplitButton, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0,
     16 + 216, 8 + 32, 80, 80},
    // In the free strip along the bottom of 分组框1: the volumes box, then the
    // recovery box and its count, unusable until the box is ticked.
    {L"Button", Win32Window::kVolumes, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0,
     16 + 16, 8 + 112, 190, 20},
    {L"Button", Win32Window::kRecovery, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 16 + 216,
     8 + 112, 120, 20},
    {L"Edit", Win32Window::kRecoveryCount,
     ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE | WS_DISABLED, WS_EX_CLIENTEDGE, 16 + 340,
     8 + 112, 40, 20},
    // In the free strip along the top of 分组框1, above 分 割 and 合 并.
    {L"Button", Win32Window::kPage, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0,
     16 + 216, 8 + 10, 190, 20},
    {L"Button", Win32Window::kGroup2, BS_GROUPBOX | WS_VISIBLE, 0, 16, 168, 416, 136},
    {L"Button", Win32Window::kGroup1, BS_GROUPBOX | WS_VISIBLE, 0, 16, 8, 416, 136},
};

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  return window->OnMessage(hwnd, message, wParam, lParam);
}

// Takes every waiting message; a quit is left for the message loop.
void PumpWindowMessages(HWND window) {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (::IsWindow(window) && ::IsDialogMessageW(window, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// A control's own text as the program's: folders separated by "/".
Text PathFromWide(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return FromWide(path);
}

// The text fields' context menu in the program's language: the edit
// commands of a plain Edit control, each usable when the field allows it.
void ShowEditMenu(HWND edit, LPARAM at) {
  const ShellTexts& t = texts();
  const bool readOnly = (::GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) != 0;
  DWORD from = 0, to = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  const bool selected = from != to;
  const bool canUndo = !readOnly && ::SendMessageW(edit, EM_CANUNDO, 0, 0);
  const bool canPaste = !readOnly && ::IsClipboardFormatAvailable(CF_UNICODETEXT);
  struct Item {
    const Text& text;
    UINT message;
    bool enabled;
  } items[] = {
      {t.menuUndo, WM_UNDO, canUndo},
      {t.menuCut, WM_CUT, !readOnly && selected},
      {t.menuCopy, WM_COPY, selected},
      {t.menuPaste, WM_PASTE, canPaste},
      {t.menuDelete, WM_CLEAR, !readOnly && selected},
      {t.menuSelectAll, EM_SETSEL, ::GetWindowTextLengthW(edit) > 0},
  };
  HMENU menu = ::CreatePopupMenu();
  UINT id = 1;
  for (const Item& item : items) {
    if (item.message == WM_CUT || item.message == EM_SETSEL) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    ::AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), id++,
                  Wide(item.text).c_str());
  }
  POINT place{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (at == -1) {  // from the keyboard: at the field's corner
    RECT field{};
    ::GetWindowRect(edit, &field);
    place = {field.left + 4, field.top + 4};
  }
  ::SetFocus(edit);
  const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, place.x, place.y, 0, edit, nullptr));
  ::DestroyMenu(menu);
  if (chosen == 0) return;
  const Item& item = items[chosen - 1];
  if (item.message == EM_SETSEL) {
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
  } else {
    ::SendMessageW(edit, item.message, 0, 0);
  }
}

// The text fields: their own context menu; the log, double-clicked while
// empty, asks its window for the file chooser.
LRESULT CALLBACK EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR) {
  if (message == WM_CONTEXTMENU) {
    ShowEditMenu(edit, lParam);
    return 0;
  }
  if (message == WM_LBUTTONDBLCLK && ::GetDlgCtrlID(edit) == Win32Window::kLog &&
      ::GetWindowTextLengthW(edit) == 0) {
    ::PostMessageW(::GetParent(edit), kChooseFileMessage, 0, 0);
    return 0;
  }
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(edit, EditProcedure, kSubclass);
  return ::DefSubclassProc(edit, message, wParam, lParam);
}

// The status bar hands its cancel button's commands to the window.
LRESULT CALLBACK StatusProcedure(HWND status, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR) {
  if (message == WM_COMMAND && LOWORD(wParam) == Win32Window::kCancel) {
    return ::SendMessageW(::GetParent(status), WM_COMMAND, wParam, lParam);
  }
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(status, StatusProcedure, kSubclass);
  return ::DefSubclassProc(status, message, wParam, lParam);
}

// The message box asked next on this thread gets the program's Yes and No.
thread_local HHOOK buttonHook = nullptr;
thread_local std::wstring yesText, noText;

LRESULT CALLBACK ButtonTextsHook(int code, WPARAM wParam, LPARAM lParam) {
  const LRESULT next = ::CallNextHookEx(buttonHook, code, wParam, lParam);
  if (code == HCBT_ACTIVATE) {
    auto box = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    ::GetClassNameW(box, className, 16);
    if (std::wstring_view(className) == L"#32770") {
      ::SetDlgItemTextW(box, IDYES, yesText.c_str());
      ::SetDlgItemTextW(box, IDNO, noText.c_str());
      ::UnhookWindowsHookEx(buttonHook);
      buttonHook = nullptr;
    }
  }
  return next;
}

template <typename T>
struct ComRelease {
  T* p = nullptr;
  ~ComRelease() {
    if (p) p->Release();
  }
};

// Decodes the bytes of an image file into a top-down 32-bit bitmap; nullptr
// when they are no image WIC can read.
HBITMAP DecodePicture(const Bytes& image, int* width, int* height) {
  if (image.empty() || image.size() > 0x7fffffff) return nullptr;
  ComRelease<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory.p)))) {
    return nullptr;
  }
  ComRelease<IWICStream> stream;
  if (FAILED(factory.p->CreateStream(&stream.p))) return nullptr;
  auto* bytes = const_cast<BYTE*>(image.data());
  if (FAILED(stream.p->InitializeFromMemory(bytes, static_cast<DWORD>(image.size()))))
    return nullptr;
  ComRelease<IWICBitmapDecoder> decoder;
  if (FAILED(factory.p->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                &decoder.p))) {
    return nullptr;
  }
  ComRelease<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder.p->GetFrame(0, &frame.p))) return nullptr;
  ComRelease<IWICBitmapSource> pixels;
  if (FAILED(::WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.p, &pixels.p))) {
    return nullptr;
  }
  UINT w = 0, h = 0;
  if (FAILED(pixels.p->GetSize(&w, &h)) || w == 0 || h == 0 || w > 16384 || h > 16384) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(w);
  info.bmiHeader.biHeight = -static_cast<LONG>(h);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  if (FAILED(pixels.p->CopyPixels(nullptr, w * 4, w * 4 * h, static_cast<BYTE*>(bits)))) {
    ::DeleteObject(bitmap);
    return nullptr;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return bitmap;
}

}  // namespace

Win32Window::Win32Window(Text choicesFile) {
  if (!choicesFile.empty()) choices_ = std::make_unique<FileChoiceStore>(std::move(choicesFile));
}

Text Win32Window::DefaultChoicesFile() {
  const Text folder = UserSettingsFolder();
  return folder.empty() ? Text() : folder + "/qihe-splitter/choices.ini";
}

Win32Window::~Win32Window() {
#if QIHE_WITH_VENDOR
  // The vendor requests are abandoned first: nothing more is posted.
  vendor_.Stop();
#endif
  // A job still running is cancelled, and its undoing waited for, before the
  // window goes; its writes still queued are dropped with the queue.
  behaviour_.Shutdown();
  if (hwnd_ && ::IsWindow(H(hwnd_))) ::DestroyWindow(H(hwnd_));
  if (font_) ::DeleteObject(static_cast<HFONT>(font_));
  if (picture_) ::DeleteObject(static_cast<HBITMAP>(picture_));
  SetPumpHook(nullptr);
}

int Win32Window::Scale(int designPixels) const { return ::MulDiv(designPixels, dpi_, 96); }

void* Win32Window::Control(int id) const { return ::GetDlgItem(H(hwnd_), id); }

bool Win32Window::Create() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered

  const ShellTexts& t = texts();
  // Resizable: the log grows with the window, the form's size the least.
  const DWORD style =
      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
  HWND hwnd = ::CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, Wide(t.title).c_str(), style, kLeft,
                                kTop, kWidth, kHeight, nullptr, nullptr, instance, this);
  if (!hwnd) return false;
  hwnd_ = hwnd;
  dpi_ = static_cast<int>(::GetDpiForWindow(hwnd));
  if (dpi_ <= 0) dpi_ = 96;

  MakeControls(instance);
  FillControls();
  AddTooltips(instance);
  Layout();
  behaviour_.UseChoiceStore(choices_.get());
  behaviour_.UseJoinPage(FindJoinPage());
  return true;
}

// Create's steps: the controls of kControls and the status bar with its
// progress bar and cancel button, their subclasses for our own edit menus.
void Win32Window::MakeControls(void* instanceHandle) {
  HINSTANCE instance = static_cast<HINSTANCE>(instanceHandle);
  for (const ControlSpec& c : kControls) {
    ::CreateWindowExW(c.exStyle, c.className, L"", c.style | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                      H(hwnd_), reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
  }
  HWND status =
      ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, H(hwnd_),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatus)), instance, nullptr);
  ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, status,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgress)), instance, nullptr);
  ::SendMessageW(::GetDlgItem(status, kProgress), PBM_SETRANGE32, 0, 1000);
  ::CreateWindowExW(0, L"Button", Wide(texts().cancelButton).c_str(),
                    WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 0, status,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancel)), instance, nullptr);
  ::SetWindowSubclass(status, StatusProcedure, kSubclass, 0);
  for (const int id : {kSizeBox, kLog, kRecoveryCount}) {
    ::SetWindowSubclass(H(Control(id)), EditProcedure, kSubclass, 0);
  }
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  if (::GetComboBoxInfo(H(Control(kCountBox)), &combo) && combo.hwndItem) {
    ::SetWindowSubclass(combo.hwndItem, EditProcedure, kSubclass, 0);
  }
}

// Their first texts and items.
void Win32Window::FillControls() {
  const ShellTexts& t = texts();
  ::SetWindowTextW(H(Control(kHint)), Wide(t.dropHint).c_str());
  ::SetWindowTextW(H(Control(kMergeButton)), Wide(t.mergeButton).c_str());
  ::SetWindowTextW(H(Control(kSplitButton)), Wide(t.splitButton).c_str());
  ::SetWindowTextW(H(Control(kBySize)), Wide(t.bySize).c_str());
  ::SetWindowTextW(H(Control(kByCount)), Wide(t.byCount).c_str());
  ::SetWindowTextW(H(Control(kVolumes)), Wide(t.volumes).c_str());
  ::SetWindowTextW(H(Control(kRecovery)), Wide(t.recovery).c_str());
  ::SetWindowTextW(H(Control(kPage)), Wide(t.pageBox).c_str());
  ::SetWindowTextW(H(Control(kSizeBox)), L"10");
  ::SetWindowTextW(H(Control(kRecoveryCount)), L"1");
  ::SendMessageW(H(Control(kRecoveryCount)), EM_SETLIMITTEXT, 3, 0);
  for (const wchar_t* unit : {L"B", L"KB", L"MB"}) {
    ::SendMessageW(H(Control(kUnitBox)), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));
  }
  ::SendMessageW(H(Control(kUnitBox)), CB_SETCURSEL, 2,
                 0);  // sizes of archives are thought of in MB
  for (const wchar_t* count :
       {L"1", L"2", L"3", L"4", L"5", L"10", L"15", L"20", L"30", L"50", L"100"}) {
    ::SendMessageW(H(Control(kCountBox)), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(count));
  }
  ::SendMessageW(H(Control(kCountBox)), CB_SETCURSEL, 1, 0);  // "2": the least count that splits
  ::SendMessageW(H(Control(kByCount)), BM_SETCHECK, BST_CHECKED, 0);
}

// The tooltips.
void Win32Window::AddTooltips(void* instanceHandle) {
  HINSTANCE instance = static_cast<HINSTANCE>(instanceHandle);
  const ShellTexts& t = texts();
  // Tooltips: the parts folder on the status bar, the cancel key on the
  // progress bar and its cancel button, how to choose a file on the hint.
  tooltips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, H(hwnd_),
                                nullptr, instance, nullptr);
  // A width makes the tooltips break lines at "\n": a long status line reads whole.
  ::SendMessageW(H(tooltips_), TTM_SETMAXTIPWIDTH, 0, 600);
  const auto add = [this](UINT flags, UINT_PTR id, wchar_t* text) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = flags;
    tool.hwnd = H(hwnd_);
    tool.uId = id;
    tool.lpszText = text;
    ::SendMessageW(H(tooltips_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  };
  HWND status = H(Control(kStatus));
  const std::pair<HWND, Text> tips[] = {{::GetDlgItem(status, kProgress), t.cancelHint},
                                        {::GetDlgItem(status, kCancel), t.cancelHint},
                                        {H(Control(kHint)), t.chooseFileHint}};
  for (const auto& [control, text] : tips) {
    std::wstring tip = Wide(text);
    add(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(control), tip.data());
  }
  // The join page box's, on the box and on its place (Layout sets the
  // place); OfferPage gives the text.
  add(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(Control(kPage)), pageTip_.data());
  add(TTF_SUBCLASS, kPageArea, pageTip_.data());
}

// Places every control and sets the font for the window's DPI.
void Win32Window::Layout() {
  HWND hwnd = H(hwnd_);
  if (font_) ::DeleteObject(static_cast<HFONT>(font_));
  // A font that holds Chinese at the form's 12 pixels.
  font_ = ::CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"SimSun");

  RECT frame{0, 0, Scale(clientWidth_), Scale(kHeight)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi_));
  ::SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  for (const ControlSpec& c : kControls) {
    HWND control = H(Control(c.id));
    ::SetWindowPos(control, nullptr, Scale(c.x), Scale(c.y), Scale(c.w), Scale(c.h),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  if (tooltips_) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd;
    tool.uId = kPageArea;
    ::GetWindowRect(H(Control(kPage)), &tool.rect);
    ::MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&tool.rect), 2);
    ::SendMessageW(H(tooltips_), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  HWND status = H(Control(kStatus));
  ::SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  ::SendMessageW(::GetDlgItem(status, kCancel), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  ::SendMessageW(status, SB_SETMINHEIGHT, static_cast<WPARAM>(Scale(kStatusHeight)), 0);
  ::SendMessageW(status, WM_SIZE, 0, 0);
  LayoutStatusParts();
  LayoutLog();
  ::ShowWindow(H(Control(kPicture)), clientWidth_ > kWidth ? SW_SHOW : SW_HIDE);
  ::InvalidateRect(hwnd, nullptr, TRUE);
}

// The log's group and box take the room the window gives them: the form's
// size at least, up to the picture box while it shows.
void Win32Window::LayoutLog() {
  RECT client{};
  ::GetClientRect(H(hwnd_), &client);
  const int right = clientWidth_ > kWidth ? Scale(432) : client.right - Scale(5);
  const int bottom = client.bottom - Scale(kStatusHeight + 9);
  const int width = std::max(Scale(416), right - Scale(16));
  const int height = std::max(Scale(136), bottom - Scale(168));
  ::SetWindowPos(H(Control(kGroup2)), nullptr, Scale(16), Scale(168), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(H(Control(kLog)), nullptr, Scale(16 + 8), Scale(168 + 16), width - Scale(16),
                 height - Scale(24), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The least frame: the one around the form's client area.
void Win32Window::MinimumFrame(void* minMaxInfo) const {
  RECT frame{0, 0, Scale(clientWidth_), Scale(kHeight)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(H(hwnd_), GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(H(hwnd_), GWL_EXSTYLE));
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi_));
  auto* info = static_cast<MINMAXINFO*>(minMaxInfo);
  info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
}

void Win32Window::LayoutStatusParts() {
  HWND status = H(Control(kStatus));
  RECT client{};
  ::GetClientRect(H(hwnd_), &client);
  // Part 0 is a narrow part at the left, part 1 the message, part 2 holds
  // the progress bar and part 3 its cancel button while a job runs. With no
  // job, parts 2 and 3 close: the completion texts need the whole width
  // ("...保存到软件所在目录files").
  const int progressWidth = progressShown_ ? Scale(kProgressWidth + 4) : 0;
  const int cancelWidth = progressShown_ ? Scale(kCancelWidth) : 0;
  const int cancelLeft = std::max<int>(Scale(4), client.right - cancelWidth);
  int edges[4] = {Scale(4), std::max<int>(Scale(4), cancelLeft - progressWidth), cancelLeft, -1};
  ::SendMessageW(status, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  RECT part{};
  ::SendMessageW(status, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part));
  ::SetWindowPos(::GetDlgItem(status, kProgress), nullptr, part.left + 2, part.top + 3,
                 std::max<int>(0, part.right - part.left - 4),
                 std::max<int>(0, part.bottom - part.top - 6), SWP_NOZORDER | SWP_NOACTIVATE);
  ::SendMessageW(status, SB_GETRECT, 3, reinterpret_cast<LPARAM>(&part));
  ::SetWindowPos(::GetDlgItem(status, kCancel), nullptr, part.left + 1, part.top + 1,
                 std::max<int>(0, part.right - part.left - 2),
                 std::max<int>(0, part.bottom - part.top - 2), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::Show() {
  ::ShowWindow(H(hwnd_), SW_SHOWNORMAL);
  ::UpdateWindow(H(hwnd_));
}

void Win32Window::OnCreated() {
  behaviour_.OnCreated();
  if (splitter && tooltips_) {
    std::wstring folder = Wide(PartsFolderTip(splitter->PartsRoot()));
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = H(hwnd_);
    tool.uId = reinterpret_cast<UINT_PTR>(Control(kStatus));
    tool.lpszText = folder.data();
    ::SendMessageW(H(tooltips_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    statusTip_ = folder;
  }
  // Long loops on this thread let the window paint and take input through
  // this hook, at most once every 10 ms. Workers never pump.
  SetPumpHook(Throttled([hwnd = H(hwnd_)] { PumpWindowMessages(hwnd); }));
#if QIHE_WITH_VENDOR
  // The vendor requests run on their own thread; each update they make comes
  // back to this thread through the queue, in order.
  vendor_.Start(
      [this](VendorUpdate update) { Post([this, update = std::move(update)] { update(*this); }); });
#endif
}

void Win32Window::TakeFile(const std::string& nativePath, int focus) {
  if (nativePath.empty()) return;
  behaviour_.TakeFile(nativePath);
  if (focus) ::SetFocus(H(Control(focus)));
}

bool Win32Window::TakeShortcut(const void* message) {
  const MSG& msg = *static_cast<const MSG*>(message);
  if (msg.message != WM_KEYDOWN || msg.wParam != 'O' || ::GetKeyState(VK_CONTROL) >= 0) {
    return false;
  }
  if (!hwnd_ || (msg.hwnd != H(hwnd_) && !::IsChild(H(hwnd_), msg.hwnd))) return false;
  behaviour_.OnChooseFile();
  return true;
}

int Win32Window::Run() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (TakeShortcut(&msg)) continue;
    if (hwnd_ && ::IsWindow(H(hwnd_)) && ::IsDialogMessageW(H(hwnd_), &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

bool Win32Window::VendorSettled() {
#if QIHE_WITH_VENDOR
  if (!vendor_.Finished()) return false;
#endif
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

// A control's command: a button pressed, a box ticked, Esc, the picture clicked.
void Win32Window::OnCommand(int id, int code) {
  if (id == IDCANCEL || (id == kCancel && code == BN_CLICKED)) {
    behaviour_.OnCancelPressed();  // Esc, or the status bar's cancel button
  } else if (id == kHint && code == STN_CLICKED) {
    behaviour_.OnChooseFile();
  } else if (id == kSplitButton && code == BN_CLICKED) {
    behaviour_.OnSplitPressed();
  } else if (id == kMergeButton && code == BN_CLICKED) {
    behaviour_.OnMergePressed();
  } else if (id == kByCount && code == BN_CLICKED) {
    behaviour_.OnCountMode();
  } else if (id == kBySize && code == BN_CLICKED) {
    behaviour_.OnSizeMode();
  } else if (id == kRecovery && code == BN_CLICKED) {
    behaviour_.OnRecoveryToggled(::SendMessageW(H(Control(kRecovery)), BM_GETCHECK, 0, 0) ==
                                 BST_CHECKED);
  } else if (id == kPicture && code == STN_CLICKED) {
#if QIHE_WITH_VENDOR
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(H(Control(kPicture)), &at);
    open_advertisement(*this, at.x, at.y, MK_LBUTTON);
#endif
  }
}

// Files dropped from Explorer (an HDROP), handed on as program paths.
void Win32Window::OnDropFiles(void* handle) {
  auto drop = static_cast<HDROP>(handle);
  std::vector<Text> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    // Folders are separated by "/" in the program's paths.
    std::replace(path.begin(), path.end(), L'\\', L'/');
    paths.push_back(FromWide(path));
  }
  ::DragFinish(drop);
  behaviour_.OnDropped(paths);
}

// The status bar's notifications: a click on the message part.
void Win32Window::OnNotify(const void* header) {
  const auto* note = static_cast<const NMHDR*>(header);
  if (note->idFrom != static_cast<UINT_PTR>(kStatus) || note->code != NM_CLICK) return;
  const auto* mouse = static_cast<const NMMOUSE*>(header);
  if (mouse->dwItemSpec == 1) behaviour_.OnStatusClicked();
}

// Draws the advertisement's control (a DRAWITEMSTRUCT); false for any other.
bool Win32Window::DrawPicture(void* drawItem) {
  auto* item = static_cast<DRAWITEMSTRUCT*>(drawItem);
  if (item->CtlID != static_cast<UINT>(kPicture)) return false;
  ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
  if (picture_) {
    HDC source = ::CreateCompatibleDC(item->hDC);
    HGDIOBJ old = ::SelectObject(source, picture_);
    ::SetStretchBltMode(item->hDC, HALFTONE);
    ::StretchBlt(item->hDC, 0, 0, item->rcItem.right, item->rcItem.bottom, source, 0, 0,
                 pictureWidth_, pictureHeight_, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
  }
  return true;
}

std::intptr_t Win32Window::OnMessage(void* handle, unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
  HWND hwnd = H(handle);
  if (!hwnd_) hwnd_ = hwnd;  // from the first message on, while CreateWindowExW runs
  switch (message) {
    case kDrainMessage:
      Drain();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<void*>(wParam));
      return 0;
    case WM_NOTIFY:
      OnNotify(reinterpret_cast<const void*>(lParam));
      break;
    case kChooseFileMessage:
      behaviour_.OnChooseFile();
      return 0;
    case WM_TIMER:
      if (wParam == kLogTimer) behaviour_.OnTimerTick();
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == Control(kHint)) {
        // The hint is drawn over the window's background, as a transparent label.
        auto dc = reinterpret_cast<HDC>(wParam);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        return reinterpret_cast<INT_PTR>(::GetStockObject(NULL_BRUSH));
      }
      break;
    case WM_DRAWITEM:
      if (!DrawPicture(reinterpret_cast<void*>(lParam))) break;
      return TRUE;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      auto* suggested = reinterpret_cast<RECT*>(lParam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_GETMINMAXINFO:
      if (hwnd_ && Control(kStatus)) MinimumFrame(reinterpret_cast<void*>(lParam));
      return 0;
    case WM_SIZE:
      if (Control(kStatus) && Control(kLog)) {
        ::SendMessageW(H(Control(kStatus)), WM_SIZE, 0, 0);
        LayoutStatusParts();
        LayoutLog();
      }
      return 0;
    case WM_CLOSE:
      if (behaviour_.OnCloseRequested()) ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::KillTimer(hwnd, kLogTimer);
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Window::Post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    wake = !wakePending_;
    wakePending_ = true;
  }
  // One message carries every function posted until Drain runs.
  if (wake) ::PostMessageW(H(hwnd_), kDrainMessage, 0, 0);
}

void Win32Window::Drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wakePending_ = false;
  }
  for (auto& fn : batch) fn();
}

void Win32Window::ShowStatus(const Text& text) {
  ::SendMessageW(H(Control(kStatus)), SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

void Win32Window::ShowLog(const Text& log) {
  ::SetWindowTextW(H(Control(kLog)), Wide(log).c_str());
}

void Win32Window::EnableButton(int kind, bool enabled) {
  ::EnableWindow(H(Control(kind == kSplitJob ? kSplitButton : kMergeButton)), enabled);
}

void Win32Window::EnableModeInputs(bool byCount) {
  ::EnableWindow(H(Control(kCountBox)), byCount);
  ::EnableWindow(H(Control(kSizeBox)), !byCount);
  ::EnableWindow(H(Control(kUnitBox)), !byCount);
}

void Win32Window::ShowProgress(bool visible, int permille) {
  HWND bar = ::GetDlgItem(H(Control(kStatus)), kProgress);
  HWND cancel = ::GetDlgItem(H(Control(kStatus)), kCancel);
  if (visible != progressShown_) {
    progressShown_ = visible;
    if (!visible) {
      ::ShowWindow(bar, SW_HIDE);
      ::ShowWindow(cancel, SW_HIDE);
    }
    LayoutStatusParts();
  }
  ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
  ::ShowWindow(bar, visible ? SW_SHOWNA : SW_HIDE);
  ::ShowWindow(cancel, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Window::SetStatusTip(const std::wstring& tip) {
  if (!tooltips_) return;
  statusTip_ = tip;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = H(hwnd_);
  tool.uId = reinterpret_cast<UINT_PTR>(Control(kStatus));
  tool.lpszText = statusTip_.data();
  ::SendMessageW(H(tooltips_), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32Window::ShowStatusTip(const Text& tip) {
  // With no line of its own the bar tells where the parts go.
  const Text shown = tip.empty() && splitter ? PartsFolderTip(splitter->PartsRoot()) : tip;
  SetStatusTip(Wide(shown));
}

void Win32Window::ChooseFile(const Text& title) {
  // Asked from the message queue, as the questions are.
  Post([this, title] {
    std::wstring file(32768, L'\0');
    const std::wstring caption = Wide(title);
    std::wstring folder;
    if (!drop_path.empty()) folder = Wide(drop_path.substr(0, drop_path.rfind('/') + 1));
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = H(hwnd_);
    open.lpstrFile = file.data();
    open.nMaxFile = static_cast<DWORD>(file.size());
    open.lpstrTitle = caption.c_str();
    open.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    open.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    const bool chosen = ::GetOpenFileNameW(&open) != FALSE;
    file.resize(chosen ? std::wcslen(file.c_str()) : 0);
    behaviour_.OnFileChosen(chosen ? PathFromWide(file) : Text());
  });
}

void Win32Window::ChooseFolder(const Text& title) {
  Post([this, title] {
    Text chosen;
    ComRelease<IFileOpenDialog> dialog;
    if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p)))) {
      FILEOPENDIALOGOPTIONS options = 0;
      dialog.p->GetOptions(&options);
      dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
      dialog.p->SetTitle(Wide(title).c_str());
      ComRelease<IShellItem> item;
      if (SUCCEEDED(dialog.p->Show(H(hwnd_))) && SUCCEEDED(dialog.p->GetResult(&item.p))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
          chosen = PathFromWide(path);
          ::CoTaskMemFree(path);
        }
      }
    }
    behaviour_.OnFolderChosen(chosen);
  });
}

Choices Win32Window::ReadChoices() const {
  Choices choices;
  choices.count = WindowText(H(Control(kCountBox)));
  choices.size = WindowText(H(Control(kSizeBox)));
  choices.unit = UnitIndex();
  choices.volumes = ::SendMessageW(H(Control(kVolumes)), BM_GETCHECK, 0, 0) == BST_CHECKED;
  choices.recovery = ::SendMessageW(H(Control(kRecovery)), BM_GETCHECK, 0, 0) == BST_CHECKED;
  choices.recoveryCount = WindowText(H(Control(kRecoveryCount)));
  choices.page = PageChosen();
  return choices;
}

void Win32Window::ShowChoices(const Choices& choices) {
  ::SetWindowTextW(H(Control(kCountBox)), Wide(choices.count).c_str());
  ::SetWindowTextW(H(Control(kSizeBox)), Wide(choices.size).c_str());
  ::SendMessageW(H(Control(kUnitBox)), CB_SETCURSEL, static_cast<WPARAM>(choices.unit), 0);
  ::SendMessageW(H(Control(kVolumes)), BM_SETCHECK, choices.volumes ? BST_CHECKED : BST_UNCHECKED,
                 0);
  ::SendMessageW(H(Control(kRecovery)), BM_SETCHECK,
                 choices.recovery ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SetWindowTextW(H(Control(kRecoveryCount)), Wide(choices.recoveryCount).c_str());
  ::SendMessageW(H(Control(kPage)), BM_SETCHECK, choices.page ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Window::AskYesNo(const Text& question) {
  yesText = Wide(texts().yes);
  noText = Wide(texts().no);
  buttonHook = ::SetWindowsHookExW(WH_CBT, ButtonTextsHook, nullptr, ::GetCurrentThreadId());
  const int answer = ::MessageBoxW(H(hwnd_), Wide(question).c_str(), Wide(Title()).c_str(),
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (buttonHook) {
    ::UnhookWindowsHookEx(buttonHook);
    buttonHook = nullptr;
  }
  return answer == IDYES;
}

void Win32Window::SetTimer(int periodMs) {
  if (periodMs <= 0) {
    ::KillTimer(H(hwnd_), kLogTimer);
  } else {
    ::SetTimer(H(hwnd_), kLogTimer, static_cast<UINT>(periodMs), nullptr);
  }
}

Text Win32Window::CountText() const { return WindowText(H(Control(kCountBox))); }

Text Win32Window::SizeText() const { return WindowText(H(Control(kSizeBox))); }

int Win32Window::UnitIndex() const {
  return static_cast<int>(::SendMessageW(H(Control(kUnitBox)), CB_GETCURSEL, 0, 0));
}

void Win32Window::AskClose() {
  // The question is asked from the message queue, so the close request
  // returns first; the jobs' writes go on being shown while it is open.
  Post([this] { behaviour_.OnCloseAnswer(AskYesNo(texts().closeQuestion)); });
}

void Win32Window::CloseNow() { ::DestroyWindow(H(hwnd_)); }

bool Win32Window::VolumesChosen() const {
  return ::SendMessageW(H(Control(kVolumes)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::int32_t Win32Window::RecoveryChosen() const {
  if (::SendMessageW(H(Control(kRecovery)), BM_GETCHECK, 0, 0) != BST_CHECKED) return 0;
  return RecoveryCountFromText(WindowText(H(Control(kRecoveryCount))));
}

bool Win32Window::PageChosen() const {
  return ::SendMessageW(H(Control(kPage)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Window::OfferPage(bool usable, const Text& tip) {
  ::EnableWindow(H(Control(kPage)), usable);
  if (!tooltips_) return;
  pageTip_ = Wide(tip);
  for (const UINT_PTR id : {reinterpret_cast<UINT_PTR>(Control(kPage)), kPageArea}) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = H(hwnd_);
    tool.uId = id;
    tool.lpszText = pageTip_.data();
    ::SendMessageW(H(tooltips_), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void Win32Window::EnableRecoveryCount(bool enabled) {
  ::EnableWindow(H(Control(kRecoveryCount)), enabled);
}

void Win32Window::AskManyParts(const Text& question) {
  // Asked from the message queue, as the close question is; the window takes
  // no input while it is open.
  Post([this, question] { behaviour_.OnManyPartsAnswer(AskYesNo(question)); });
}

void Win32Window::AskReplace(const Text& question) {
  // Asked as the many-parts question is, from the message queue.
  Post([this, question] { behaviour_.OnReplaceAnswer(AskYesNo(question)); });
}

std::int32_t Win32Window::Width() const { return clientWidth_; }

void Win32Window::SetWidth(std::int32_t width) {
  clientWidth_ = width;
  Layout();
}

Text Win32Window::Title() const { return WindowText(H(hwnd_)); }

void Win32Window::SetTitle(const Text& title) { ::SetWindowTextW(H(hwnd_), Wide(title).c_str()); }

void Win32Window::SetPicture(const Bytes& image) {
  if (picture_) ::DeleteObject(static_cast<HBITMAP>(picture_));
  picture_ = DecodePicture(image, &pictureWidth_, &pictureHeight_);
  ::InvalidateRect(H(Control(kPicture)), nullptr, TRUE);
}

void Win32Window::OpenAddress(const Text& address) {
  // A folder opens in Explorer; a file never does.
  if (const Text folder = FolderOfAddress(address); !folder.empty()) {
    qihe::OpenFolder(folder);
    return;
  }
  // Only web addresses reach the browser; a file or a launcher never runs.
  qihe::OpenAddress(address);
}

}  // namespace qihe
