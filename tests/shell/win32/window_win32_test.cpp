// The Win32 window as a user meets it: the form's controls and texts, drops,
// presses, cancel, and the program started with a file on its command line.
#include "shell/window_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the others build on it.
#include <commctrl.h>
#include <shlobj.h>
#include <dlgs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_bytes.h"
#include "common/scoped_env.h"
#include "common/scoped_language.h"
#include "common/settings_splitter.h"
#include "common/vendor_service.h"
#include "common/window_speech.h"
#include "engine/job/file_splitter.h"
#include "platform/codepage.h"
#include "platform/wide_win32.h"
#include "shell/globals.h"
#include "shell/texts.h"
#include "vendor/vendor.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

std::wstring WideOf(const char* utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

// `log` without its second line: a split's closing line, which names the
// folder as the system spells it.
std::wstring WithoutWhere(std::wstring log) {
  const std::size_t where = log.find(L"\r\n") + 2;
  log.erase(where, log.find(L"\r\n", where) + 2 - where);
  return log;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[4096] = {};
  ::GetWindowTextW(hwnd, buffer, 4096);
  return buffer;
}

std::wstring StatusOf(HWND status) {
  wchar_t buffer[4096] = {};
  ::SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::string ReadAll(const fs::path& path) {
  return testing::ReadBytes(path);
}

// Runs the thread's messages until `done` holds; fails after a generous bound
// so a lost message shows as a failure instead of a hang.
template <typename Done>
bool PumpUntil(Done done) {
  for (int i = 0; i < 60000 && !done(); ++i) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(2);
  }
  return done();
}

// A drop of `paths` as Explorer makes it: DROPFILES with wide names.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::size_t chars = 1;
  for (const auto& path : paths) chars += path.size() + 1;
  HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& path : paths) {
    std::memcpy(names, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    names += path.size() + 1;
  }
  *names = L'\0';
  ::GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    // A test of a table is named "Name/Case"; its folder "Name-Case".
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("qihe-win32-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    splitter = std::make_unique<FileSplitter>(FromNative((dir_ / "files").generic_string()));
    MakeWindow();
  }
  // A new window in place of the test's, its choices kept in the scratch
  // folder (never the user's), shown, after its created handler.
  void MakeWindow(std::unique_ptr<Win32Window> window = nullptr) {
    window_.reset();
    window_ = window ? std::move(window)
                     : std::make_unique<Win32Window>(
                           FromNative((dir_ / "choices.ini").generic_string()));
    if (!window_->Create()) GTEST_SKIP() << "no display: the window could not be made";
    window_->Show();
    window_->OnCreated();
    hwnd_ = static_cast<HWND>(window_->Handle());
  }
  // The status after a split of `base` into the scratch parts root, and
  // after a merge that wrote `joined`, in Chinese.
  std::wstring SplitDone(const std::string& base) const {
    return WideOf(" 文件分割 处理完成=>分割好的文件已为您保存到 ") +
           (dir_ / "files" / base).generic_wstring();
  }
  static std::wstring MergeDone(const fs::path& joined) {
    return WideOf(" 文件合并 处理完成=>合并好的文件是 ") + joined.generic_wstring();
  }
  void TearDown() override {
    window_.reset();
    splitter.reset();
    job_log.Clear();
    fs::remove_all(dir_);
    ::CoUninitialize();
  }
  HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
  fs::path MakeFile(const std::string& name, std::size_t size) const {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
    std::ofstream(dir_ / name, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(size));
    return dir_ / name;
  }
  void Drop(const fs::path& path) {
    ::SendMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({path.wstring()})), 0);
  }
  void PressAndWait(int button, int kind) {
    ::SendMessageW(Item(button), BM_CLICK, 0, 0);
    ASSERT_TRUE(window_->JobRunning(kind));
    ASSERT_TRUE(PumpUntil([&] { return !window_->JobRunning(kind); }));
  }

  fs::path dir_;
  std::unique_ptr<Win32Window> window_;
  HWND hwnd_ = nullptr;
};

TEST_F(Win32WindowTest, StartsAsDesignedWithItsChineseTexts) {
  EXPECT_EQ(TextOf(hwnd_), WideOf("【栖禾】zip、rar等压缩文件分割"));
  const UINT dpi = ::GetDpiForWindow(hwnd_);
  const auto scaled = [&](int v) { return ::MulDiv(v, static_cast<int>(dpi), 96); };
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  EXPECT_EQ(client.right, scaled(437));
  EXPECT_EQ(client.bottom, scaled(333));

  struct Control {
    int id;
    const wchar_t* className;
    RECT place;        // in the client area at 96 DPI
    const char* text;  // nullptr: not checked
    bool enabled;
  } controls[] = {
      {Win32Window::kHint,
       L"Static",
       {16, 144, 432, 176},
       "把需要分割的zip、rar等文件拖拽进来",
       true},
      {Win32Window::kMergeButton, L"Button", {328, 40, 408, 120}, "合 并", true},
      {Win32Window::kLog, L"Edit", {24, 184, 424, 296}, "", true},
      {Win32Window::kSizeBox, L"Edit", {100, 93, 148, 113}, "10", false},
      {Win32Window::kUnitBox, L"ComboBox", {152, 93, 200, 0}, "MB", false},
      {Win32Window::kCountBox, L"ComboBox", {100, 45, 200, 0}, "2", true},
      {Win32Window::kBySize, L"Button", {32, 88, 96, 120}, "按大小", true},
      {Win32Window::kByCount, L"Button", {32, 40, 96, 72}, "按份数", true},
      {Win32Window::kSplitButton, L"Button", {232, 40, 312, 120}, "分 割", true},
      {Win32Window::kVolumes, L"Button", {32, 120, 222, 140}, "生成 .001 分卷(7-Zip 可合并)", true},
      {Win32Window::kRecovery, L"Button", {232, 120, 352, 140}, "生成恢复分卷", true},
      {Win32Window::kRecoveryCount, L"Edit", {356, 120, 396, 140}, "1", false},
      // No join page beside the test program: the box is unusable.
      {Win32Window::kPage, L"Button", {232, 18, 422, 38}, "同时写合并网页", false},
      {Win32Window::kGroup2, L"Button", {16, 168, 432, 304}, "", true},
      {Win32Window::kGroup1, L"Button", {16, 8, 432, 144}, "", true},
      {Win32Window::kPicture, L"Static", {432, 8, 760, 440}, nullptr, true},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.id);
    HWND item = Item(c.id);
    ASSERT_NE(item, nullptr);
    wchar_t className[64] = {};
    ::GetClassNameW(item, className, 64);
    EXPECT_EQ(_wcsicmp(className, c.className), 0) << className;
    RECT place{};
    ::GetWindowRect(item, &place);
    ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, scaled(c.place.left));
    EXPECT_EQ(place.top, scaled(c.place.top));
    EXPECT_EQ(place.right, scaled(c.place.right));
    if (c.place.bottom) {
      EXPECT_EQ(place.bottom, scaled(c.place.bottom));
    }
    EXPECT_EQ(::IsWindowEnabled(item) != FALSE, c.enabled);
    if (c.text) {
      EXPECT_EQ(TextOf(item), WideOf(c.text));
    }
  }
  EXPECT_TRUE(::IsWindowVisible(Item(Win32Window::kHint)));
  EXPECT_FALSE(::IsWindowVisible(Item(Win32Window::kPicture)));
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kCountBox), CB_GETCOUNT, 0, 0), 11);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kByCount), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kBySize), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kVolumes), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kRecovery), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kPage), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The join page box lies inside 分组框1, clear of every other control in it.
  RECT page{}, group{};
  ::GetWindowRect(Item(Win32Window::kPage), &page);
  ::GetWindowRect(Item(Win32Window::kGroup1), &group);
  RECT inside{};
  ::IntersectRect(&inside, &page, &group);
  EXPECT_TRUE(::EqualRect(&inside, &page));
  for (const int id : {Win32Window::kMergeButton, Win32Window::kSizeBox, Win32Window::kUnitBox,
                       Win32Window::kCountBox, Win32Window::kBySize, Win32Window::kByCount,
                       Win32Window::kSplitButton, Win32Window::kVolumes, Win32Window::kRecovery,
                       Win32Window::kRecoveryCount}) {
    RECT other{}, both{};
    ::GetWindowRect(Item(id), &other);
    EXPECT_FALSE(::IntersectRect(&both, &page, &other)) << id;
  }
  EXPECT_EQ(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, WS_EX_ACCEPTFILES);
  HWND status = Item(Win32Window::kStatus);
  RECT bar{};
  ::GetWindowRect(status, &bar);
  ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(StatusOf(status), L"");
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(status, Win32Window::kProgress)));
  EXPECT_EQ(split_mode, kSplitByCount);
}

TEST_F(Win32WindowTest, ADropIsSplitAndMergedBack) {
  const fs::path source = MakeFile("backup.zip", 1000);
  Drop(source);
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), source.generic_wstring());
  ::SetWindowTextW(Item(Win32Window::kCountBox), L"3");
  PressAndWait(Win32Window::kSplitButton, kSplitJob);

  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), SplitDone("backup"));
  EXPECT_EQ(WithoutWhere(TextOf(Item(Win32Window::kLog))),
            WideOf("文件分割 处理完成\r\nbackup.sfv\r\nbackup.crc\r\nbackup_part3.zip\r\n"
                   "backup_part2.zip\r\nbackup_part1.zip\r\n文件分割 开始"));
  const fs::path parts = dir_ / "files" / "backup";
  EXPECT_EQ(fs::file_size(parts / "backup_part1.zip"), 333u);
  EXPECT_EQ(fs::file_size(parts / "backup_part3.zip"), 334u);
  EXPECT_TRUE(::IsWindowEnabled(Item(Win32Window::kSplitButton)));

  Drop(parts / "backup_part2.zip");
  PressAndWait(Win32Window::kMergeButton, kMergeJob);
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), MergeDone(parts / "backup.zip"));
  EXPECT_EQ(ReadAll(parts / "backup.zip"), ReadAll(source));
}

// With no job running the message part takes the status bar's width: the
// completion text of a split shows whole at 96 and at 144 DPI.
TEST_F(Win32WindowTest, TheCompletionTextShowsWholeAt96And144Dpi) {
  const fs::path source = MakeFile("backup.zip", 1000);
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    RECT frame{};
    ::GetWindowRect(hwnd_, &frame);
    ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
    Drop(source);
    PressAndWait(Win32Window::kSplitButton, kSplitJob);
    HWND status = Item(Win32Window::kStatus);
    ASSERT_EQ(StatusOf(status), SplitDone("backup"));
    // The longest fixed line, a split beside the program, is measured: a
    // line naming a long folder is read whole in the tooltip.
    const std::wstring text = WideOf(" 文件分割 处理完成=>分割好的文件已为您保存到软件所在目录files");
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(status, Win32Window::kProgress)));

    HDC dc = ::GetDC(status);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(status, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(status, dc);
    RECT part{};
    ::SendMessageW(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part));
    // The status bar draws its text a few pixels in from the part's edges.
    EXPECT_LE(extent.cx + ::MulDiv(8, dpi, 96), part.right - part.left)
        << "text " << extent.cx << " px, part " << part.right - part.left << " px";
  }
}

// The width `text` takes in the font of `control`.
int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return extent.cx;
}

// The texts of the strip along the bottom of 分组框1 show whole at 96 and 144
// DPI: the volumes box's and the recovery box's beside their check marks, and
// three digits in the recovery count box.
TEST_F(Win32WindowTest, TheBottomStripTextsShowWholeAt96And144Dpi) {
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    RECT frame{};
    ::GetWindowRect(hwnd_, &frame);
    ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
    for (const int id : {Win32Window::kVolumes, Win32Window::kRecovery}) {
      SCOPED_TRACE(id);
      HWND box = Item(id);
      const int width = TextWidth(box, TextOf(box));
      RECT place{};
      ::GetClientRect(box, &place);
      // The check mark and the gap after it.
      const int mark =
          ::GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi)) + ::MulDiv(6, dpi, 96);
      EXPECT_LE(width + mark, place.right) << "text " << width << " px";
    }
    HWND count = Item(Win32Window::kRecoveryCount);
    const int width = TextWidth(count, L"255");
    RECT place{};
    ::GetClientRect(count, &place);
    const auto margins = static_cast<DWORD>(::SendMessageW(count, EM_GETMARGINS, 0, 0));
    EXPECT_LE(width + LOWORD(margins) + HIWORD(margins), place.right)
        << "digits " << width << " px";
  }
}

// The lines of a log box's text, newest first.
std::vector<std::wstring> LinesOf(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(L"\r\n", from)) != std::wstring::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  lines.push_back(text.substr(from));
  return lines;
}

BOOL CALLBACK FindTooltips(HWND hwnd, LPARAM found) {
  wchar_t className[64] = {};
  ::GetClassNameW(hwnd, className, 64);
  auto* tips = reinterpret_cast<HWND*>(found);
  if (_wcsicmp(className, TOOLTIPS_CLASSW) != 0 || ::GetWindow(hwnd, GW_OWNER) != *tips) {
    return TRUE;
  }
  *tips = hwnd;
  return FALSE;
}

// The tooltip `window` shows over its child `control`.
std::wstring TooltipOf(HWND window, HWND control) {
  HWND tips = window;  // in: the owner; out: its tooltip control
  ::EnumThreadWindows(::GetCurrentThreadId(), FindTooltips, reinterpret_cast<LPARAM>(&tips));
  if (tips == window) return L"(no tooltip control)";
  wchar_t buffer[4096] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = buffer;
  ::SendMessageW(tips, TTM_GETTEXTW, 4096, reinterpret_cast<LPARAM>(&tool));
  return buffer;
}

// The window built in each language.
class Win32LanguageTest : public Win32WindowTest,
                          public ::testing::WithParamInterface<testing::Speech> {
 protected:
  void SetUp() override {
    language_.emplace(GetParam().language);
    Win32WindowTest::SetUp();
  }
  void TearDown() override {
    Win32WindowTest::TearDown();
    language_.reset();
  }
  void SetDpi(int dpi) {
    RECT frame{};
    ::GetWindowRect(hwnd_, &frame);
    ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
  }

 private:
  std::optional<testing::ScopedLanguage> language_;
};

// The texts of the language, each whole in its control at 96 and 144 DPI:
// the buttons', the radio and check boxes' beside their marks, the hint's.
TEST_P(Win32LanguageTest, ShowsItsTextsWholeAt96And144Dpi) {
  const testing::Speech& s = GetParam();
  EXPECT_EQ(TextOf(hwnd_), WideOf(s.title));
  const struct {
    int id;
    const char* text;
    bool marked;  // a radio or check box: its mark comes before the text
  } controls[] = {
      {Win32Window::kHint, s.hint, false},         {Win32Window::kSplitButton, s.split, false},
      {Win32Window::kMergeButton, s.merge, false}, {Win32Window::kByCount, s.byCount, true},
      {Win32Window::kBySize, s.bySize, true},      {Win32Window::kVolumes, s.volumes, true},
      {Win32Window::kRecovery, s.recovery, true},  {Win32Window::kPage, s.page, true},
  };
  HWND status = Item(Win32Window::kStatus);
  EXPECT_EQ(TooltipOf(hwnd_, ::GetDlgItem(status, Win32Window::kProgress)), WideOf(s.cancelHint));
  EXPECT_EQ(TooltipOf(hwnd_, status), WideOf(s.partsFolder) + Wide(splitter->PartsRoot()));
  EXPECT_EQ(TooltipOf(hwnd_, Item(Win32Window::kPage)), Wide(texts().pageMissing));

  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    SetDpi(dpi);
    for (const auto& c : controls) {
      SCOPED_TRACE(c.text);
      HWND control = Item(c.id);
      EXPECT_EQ(TextOf(control), WideOf(c.text));
      const int width = TextWidth(control, TextOf(control));
      // A mark and the gap after it; a button's edges and focus frame.
      const int room = c.marked ? ::GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi)) +
                                      ::MulDiv(6, dpi, 96)
                       : c.id == Win32Window::kHint ? 0
                                                    : ::MulDiv(8, dpi, 96);
      RECT place{};
      ::GetClientRect(control, &place);
      EXPECT_LE(width + room, place.right) << "text " << width << " px";
    }
  }
}

// A split and a merge of it, their log and status lines in the language; the
// split's status line, the longest, shows whole at 96 and 144 DPI.
TEST_P(Win32LanguageTest, SplitsAndMergesWithTheirLinesInTheLanguage) {
  const testing::Speech& s = GetParam();
  const fs::path source = MakeFile("backup.zip", 1000);
  Drop(source);
  ::SetWindowTextW(Item(Win32Window::kCountBox), L"3");
  PressAndWait(Win32Window::kSplitButton, kSplitJob);
  HWND status = Item(Win32Window::kStatus);
  EXPECT_EQ(StatusOf(status), WideOf(s.splitDoneIn) + (dir_ / "files" / "backup").generic_wstring());
  EXPECT_EQ(TooltipOf(hwnd_, status).rfind(StatusOf(status).substr(1) + L"\n", 0), 0u);
  EXPECT_EQ(WithoutWhere(TextOf(Item(Win32Window::kLog))),
            WideOf(s.splitDone) +
                L"\r\nbackup.sfv\r\nbackup.crc\r\nbackup_part3.zip\r\nbackup_part2.zip\r\n"
                L"backup_part1.zip\r\n" +
                WideOf(s.splitStarted));
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    SetDpi(dpi);
    const std::wstring text = Wide(SplitDoneStatus("", true));  // the longest fixed line
    const int width = TextWidth(status, text);
    RECT part{};
    ::SendMessageW(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part));
    // The status bar draws its text a few pixels in from the part's edges.
    EXPECT_LE(width + ::MulDiv(8, dpi, 96), part.right - part.left)
        << "text " << width << " px, part " << part.right - part.left << " px";
  }

  Drop(dir_ / "files" / "backup" / "backup_part2.zip");
  PressAndWait(Win32Window::kMergeButton, kMergeJob);
  EXPECT_EQ(StatusOf(status),
            WideOf(s.mergeDoneIs) + (dir_ / "files" / "backup" / "backup.zip").generic_wstring());
  std::vector<std::wstring> lines = LinesOf(TextOf(Item(Win32Window::kLog)));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].rfind(WideOf(s.joinedChecked), 0), 0u);
  lines.erase(lines.begin() + 1);
  EXPECT_EQ(lines, (std::vector<std::wstring>{WideOf(s.mergeDone), L"backup_part3.zip",
                                              L"backup_part2.zip", L"backup_part1.zip",
                                              WideOf(s.mergeStarted)}));
  EXPECT_EQ(ReadAll(dir_ / "files" / "backup" / "backup.zip"), ReadAll(source));
}

INSTANTIATE_TEST_SUITE_P(Languages, Win32LanguageTest, ::testing::ValuesIn(testing::kSpeeches),
                         [](const ::testing::TestParamInfo<testing::Speech>& info) {
                           return std::string(info.param.name);
                         });

// Names that end in a space or a dot before the extension: the set folders
// drop those and gain "_", so Windows keeps each set apart ("notes..zip"
// beside "notes.zip"); the window splits and merges them all.
TEST_F(Win32WindowTest, BasesEndingInASpaceOrADotSplitAndMergeBack) {
  struct Case {
    const char* source;
    const char* folder;
    const char* lastPart;
  } cases[] = {
      {"第1章 .zip", "第1章_", "第1章 _part2.zip"},
      {"notes.zip", "notes", "notes_part2.zip"},
      {"notes..zip", "notes_", "notes._part2.zip"},
  };
  std::size_t size = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const fs::path source = dir_ / WideOf(c.source);
    {
      std::string data(size++, '\0');
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 253);
      std::ofstream(source, std::ios::binary)
          .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    Drop(source);
    ::SetWindowTextW(Item(Win32Window::kCountBox), L"2");
    PressAndWait(Win32Window::kSplitButton, kSplitJob);
    const fs::path folder = dir_ / "files" / WideOf(c.folder);
    ASSERT_TRUE(fs::is_regular_file(folder / WideOf(c.lastPart)))
        << TextOf(Item(Win32Window::kLog));
    Drop(folder / WideOf(c.lastPart));
    PressAndWait(Win32Window::kMergeButton, kMergeJob);
    EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), MergeDone(folder / WideOf(c.source)));
    EXPECT_EQ(ReadAll(folder / WideOf(c.source)), ReadAll(source));
  }
  // The set of "notes.zip" is alone in its folder: two parts, checksum,
  // per-part list, joined file.
  const auto notes = fs::directory_iterator(dir_ / "files" / "notes");
  EXPECT_EQ(std::distance(fs::begin(notes), fs::end(notes)), 5);
}

TEST_F(Win32WindowTest, ChineseNamesAndSizesPassThroughTheControls) {
  const fs::path source = dir_ / WideOf("备份 数据.bin");
  {
    std::ofstream out(source, std::ios::binary);
    out << std::string(2500, 'x');
  }
  Drop(source);
  ::SendMessageW(Item(Win32Window::kBySize), BM_CLICK, 0, 0);
  EXPECT_EQ(split_mode, kSplitBySize);
  EXPECT_FALSE(::IsWindowEnabled(Item(Win32Window::kCountBox)));
  ::SetWindowTextW(Item(Win32Window::kSizeBox), L"1");
  ::SendMessageW(Item(Win32Window::kUnitBox), CB_SETCURSEL, 1, 0);  // KB
  PressAndWait(Win32Window::kSplitButton, kSplitJob);
  const fs::path parts = dir_ / "files" / WideOf("备份 数据");
  EXPECT_EQ(fs::file_size(parts / WideOf("备份 数据_part1.bin")), 1024u);
  EXPECT_EQ(fs::file_size(parts / WideOf("备份 数据_part3.bin")), 452u);
}

TEST_F(Win32WindowTest, PressesBeforeADropOnlyHintAndEscReachesTheWindow) {
  ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), WideOf(" 请拖拽待处理文件至此窗口"));
  EXPECT_FALSE(window_->JobRunning(kSplitJob));
  // Esc reaches the window as IDCANCEL through IsDialogMessage.
  MSG esc{Item(Win32Window::kSplitButton), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(::IsDialogMessageW(hwnd_, &esc));
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), WideOf(" 请拖拽待处理文件至此窗口"));
}

// Holds splits until cancelled, as a long job would run; a cancelled split
// ends as the engine ends one: cancelled, its newest line saying so.
class HeldSplitter : public FileSplitter {
 public:
  using FileSplitter::FileSplitter;
  std::unique_ptr<FileSplitter> Clone() const override {
    return std::make_unique<HeldSplitter>(PartsRoot());
  }
  JobOutcome SplitByCount(const Text& path, std::int32_t, Text& log, const JobProgress&,
                          const CancelFlag* cancel) override {
    while (!(cancel && cancel->Cancelled())) ::Sleep(5);
    log = Gbk("操作已取消，没有写入任何文件") + "\r\n" + log;
    return JobOutcome::Cancel(path);
  }
};

TEST_F(Win32WindowTest, EscCancelsAJobAndClosingDuringOneAsksFirst) {
  splitter = std::make_unique<HeldSplitter>(splitter->PartsRoot());
  Drop(MakeFile("held.bin", 10));
  ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
  ASSERT_TRUE(window_->JobRunning(kSplitJob));
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindowEnabled(Item(Win32Window::kSplitButton)); }));
  MSG esc{Item(Win32Window::kCountBox), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  ::IsDialogMessageW(hwnd_, &esc);
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), WideOf(" 正在取消......"));
  ASSERT_TRUE(PumpUntil([&] { return !window_->JobRunning(kSplitJob); }));
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), WideOf(" 文件分割 已取消"));
  EXPECT_TRUE(::IsWindowEnabled(Item(Win32Window::kSplitButton)));

  // Closing during a job: the question is answered yes from another thread,
  // as the user would answer it; the window closes once the job has ended.
  ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
  ASSERT_TRUE(window_->JobRunning(kSplitJob));
  std::atomic<bool> answered{false};
  std::thread user([&, owner = hwnd_] {
    for (int i = 0; i < 20000 && !answered; ++i) {
      for (HWND dialog = ::FindWindowW(L"#32770", nullptr); dialog;
           dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
        if (::GetWindow(dialog, GW_OWNER) == owner) {
          ::PostMessageW(dialog, WM_COMMAND, IDYES, 0);
          answered = true;
          break;
        }
      }
      ::Sleep(5);
    }
  });
  ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(hwnd_); }));
  user.join();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(window_->JobRunning(kSplitJob));
  EXPECT_FALSE(fs::exists(dir_ / "files" / "held"));
}

// While a job runs the status bar shows a cancel button beside the progress
// bar; a click cancels the job as Esc does, and the button goes with the job.
TEST_F(Win32WindowTest, TheCancelButtonCancelsTheRunningJob) {
  splitter = std::make_unique<HeldSplitter>(splitter->PartsRoot());
  HWND cancel = ::GetDlgItem(Item(Win32Window::kStatus), Win32Window::kCancel);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(::IsWindowVisible(cancel));
  Drop(MakeFile("held.bin", 10));
  ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(cancel) != FALSE; }));
  EXPECT_EQ(TextOf(cancel), WideOf("取消"));
  ::SendMessageW(cancel, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !window_->JobRunning(kSplitJob); }));
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), WideOf(" 文件分割 已取消"));
  EXPECT_FALSE(::IsWindowVisible(cancel));
}

// Answers the next message box the window opens, from another thread, as the
// user would; `answered` is raised once it has.
std::thread AnswerQuestion(HWND owner, WPARAM answer, std::atomic<bool>& answered) {
  return std::thread([owner, answer, &answered] {
    for (int i = 0; i < 20000 && !answered; ++i) {
      for (HWND dialog = ::FindWindowW(L"#32770", nullptr); dialog;
           dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
        if (::GetWindow(dialog, GW_OWNER) == owner) {
          ::PostMessageW(dialog, WM_COMMAND, answer, 0);
          answered = true;
          break;
        }
      }
      ::Sleep(5);
    }
  });
}

// The window's questions carry the program's Yes and No, whatever the
// system's language: read off the box as the user sees it, then answered no.
// Off for now: passes alone under Wine, but after the other tests of this
// program its reader finds no box and waits out its bound (to be looked at).
TEST_F(Win32WindowTest, DISABLED_TheQuestionsButtonsSpeakTheProgramsLanguage) {
  for (const Language language : {Language::kChinese, Language::kEnglish}) {
    testing::ScopedLanguage speaking(language);
    SCOPED_TRACE(language == Language::kChinese ? "Chinese" : "English");
    Drop(MakeFile("many.bin", 1500));
    ::SendMessageW(Item(Win32Window::kBySize), BM_CLICK, 0, 0);
    ::SetWindowTextW(Item(Win32Window::kSizeBox), L"1");
    ::SendMessageW(Item(Win32Window::kUnitBox), CB_SETCURSEL, 0, 0);
    std::wstring yes, no;
    std::atomic<bool> answered{false};
    std::thread user([&, owner = hwnd_] {
      for (int i = 0; i < 20000 && !answered; ++i) {
        for (HWND dialog = ::FindWindowW(L"#32770", nullptr); dialog;
             dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
          if (::GetWindow(dialog, GW_OWNER) != owner) continue;
          // Read once the box is up: its buttons are named as it activates.
          if (!::IsWindowVisible(dialog)) continue;
          yes = TextOf(::GetDlgItem(dialog, IDYES));
          no = TextOf(::GetDlgItem(dialog, IDNO));
          if (yes.empty() || no.empty()) continue;
          ::PostMessageW(dialog, WM_COMMAND, IDNO, 0);
          answered = true;
          break;
        }
        ::Sleep(5);
      }
    });
    ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
    user.join();
    EXPECT_EQ(yes, language == Language::kChinese ? WideOf("是") : L"Yes");
    EXPECT_EQ(no, language == Language::kChinese ? WideOf("否") : L"No");
    EXPECT_FALSE(window_->JobRunning(kSplitJob));
  }
}

// The text fields' context menu is the program's own, in its language: read
// off the menu as the user sees it, then closed.
TEST_F(Win32WindowTest, TheTextFieldsMenuSpeaksTheProgramsLanguage) {
  for (const Language language : {Language::kChinese, Language::kEnglish}) {
    testing::ScopedLanguage speaking(language);
    SCOPED_TRACE(language == Language::kChinese ? "Chinese" : "English");
    std::vector<std::wstring> items;
    std::atomic<bool> read{false};
    std::thread user([&] {
      for (int i = 0; i < 20000 && !read; ++i) {
        if (HWND popup = ::FindWindowW(L"#32768", nullptr)) {
          auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
          for (int k = 0; menu && k < ::GetMenuItemCount(menu); ++k) {
            wchar_t text[64] = {};
            if (::GetMenuStringW(menu, static_cast<UINT>(k), text, 64, MF_BYPOSITION) > 0) {
              items.push_back(text);
            }
          }
          ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
          read = true;
          break;
        }
        ::Sleep(5);
      }
    });
    RECT field{};
    ::GetWindowRect(Item(Win32Window::kSizeBox), &field);
    ::SendMessageW(Item(Win32Window::kSizeBox), WM_CONTEXTMENU,
                   reinterpret_cast<WPARAM>(Item(Win32Window::kSizeBox)),
                   MAKELPARAM(field.left + 2, field.top + 2));
    EXPECT_TRUE(PumpUntil([&] { return read.load(); }));
    user.join();
    const std::vector<std::wstring> expected =
        language == Language::kChinese
            ? std::vector<std::wstring>{WideOf("撤销(&U)"), WideOf("剪切(&T)"), WideOf("复制(&C)"),
                                        WideOf("粘贴(&P)"), WideOf("删除(&D)"), WideOf("全选(&A)")}
            : std::vector<std::wstring>{L"&Undo", L"Cu&t", L"&Copy", L"&Paste", L"&Delete",
                                        L"Select &All"};
    EXPECT_EQ(items, expected);
  }
}

// The log wraps its lines (no sideways scrolling) and grows with the window;
// the controls above it keep their places, and the window is never smaller
// than the form.
TEST_F(Win32WindowTest, TheLogWrapsAndGrowsWithTheWindow) {
  HWND log = Item(Win32Window::kLog);
  EXPECT_EQ(::GetWindowLongPtrW(log, GWL_STYLE) & (ES_AUTOHSCROLL | WS_HSCROLL), 0);
  const auto place = [&](HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const RECT designed = place(log);
  const RECT merge = place(Item(Win32Window::kMergeButton));
  RECT frame{};
  ::GetWindowRect(hwnd_, &frame);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left + 300,
                 frame.bottom - frame.top + 200, SWP_NOMOVE | SWP_NOZORDER);
  const RECT grown = place(log);
  EXPECT_EQ(grown.left, designed.left);
  EXPECT_EQ(grown.top, designed.top);
  EXPECT_EQ(grown.right - designed.right, 300);
  EXPECT_EQ(grown.bottom - designed.bottom, 200);
  const RECT mergeAfter = place(Item(Win32Window::kMergeButton));
  EXPECT_TRUE(::EqualRect(&merge, &mergeAfter));
  ::SetWindowPos(hwnd_, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  const int dpi = static_cast<int>(::GetDpiForWindow(hwnd_));
  EXPECT_GE(client.right, ::MulDiv(437, dpi, 96));
  EXPECT_GE(client.bottom, ::MulDiv(333, dpi, 96));
}

// A click on the hint line opens the file chooser; the file named there is
// taken as a drop.
// Off for now, as the questions' test above: passes alone under Wine only.
TEST_F(Win32WindowTest, DISABLED_TheFileChooserTakesAFileAsADrop) {
  const fs::path file = MakeFile("chosen.zip", 10);
  std::atomic<bool> answered{false};
  std::thread user([&, owner = hwnd_] {
    for (int i = 0; i < 20000 && !answered; ++i) {
      for (HWND dialog = ::FindWindowW(L"#32770", nullptr); dialog;
           dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
        if (::GetWindow(dialog, GW_OWNER) != owner || !::IsWindowVisible(dialog)) continue;
        // The file name box: cmb13 in the Explorer-style dialog, else edt1.
        HWND name = ::GetDlgItem(dialog, cmb13);
        if (!name) name = ::GetDlgItem(dialog, edt1);
        if (!name) break;
        ::SetWindowTextW(name, file.wstring().c_str());
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        answered = true;
        break;
      }
      ::Sleep(5);
    }
  });
  ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(Win32Window::kHint, STN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(Win32Window::kHint)));
  EXPECT_TRUE(PumpUntil([&] { return !drop_path.empty(); }));
  user.join();
  EXPECT_EQ(drop_path, FromNative(file.generic_string()));
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), file.generic_wstring());
}

// A window whose opened addresses are noted instead of opened.
class AddressNotingWindow : public Win32Window {
 public:
  using Win32Window::Win32Window;
  void OpenAddress(const Text& address) override { opened.push_back(address); }
  std::vector<Text> opened;
};

// After a split the status line names the parts' folder (the scratch parts
// root, not "files" beside the program); a click on it opens that folder.
TEST_F(Win32WindowTest, AClickOnTheStatusOpensTheFolderItNames) {
  auto noting = std::make_unique<AddressNotingWindow>(
      FromNative((dir_ / "choices.ini").generic_string()));
  AddressNotingWindow& window = *noting;
  MakeWindow(std::move(noting));
  HWND status = Item(Win32Window::kStatus);
  const auto click = [&] {
    NMMOUSE mouse{};
    mouse.hdr.hwndFrom = status;
    mouse.hdr.idFrom = Win32Window::kStatus;
    mouse.hdr.code = NM_CLICK;
    mouse.dwItemSpec = 1;
    ::SendMessageW(hwnd_, WM_NOTIFY, Win32Window::kStatus, reinterpret_cast<LPARAM>(&mouse));
  };
  Drop(MakeFile("backup.zip", 1000));
  click();
  EXPECT_TRUE(window.opened.empty()) << "a file's name is no place to open";
  PressAndWait(Win32Window::kSplitButton, kSplitJob);
  EXPECT_EQ(StatusOf(status), SplitDone("backup"));
  click();
  ASSERT_EQ(window.opened.size(), 1u);
  EXPECT_EQ(FolderOfAddress(window.opened[0]),
            FromNative((dir_ / "files" / "backup").generic_string()));
}

// The count, the size and unit, both boxes and the recovery count come back
// in the next window, kept in its choices file.
TEST_F(Win32WindowTest, ChoicesComeBackAfterARestart) {
  ::SetWindowTextW(Item(Win32Window::kCountBox), L"7");
  ::SendMessageW(Item(Win32Window::kBySize), BM_CLICK, 0, 0);
  ::SetWindowTextW(Item(Win32Window::kSizeBox), L"640");
  ::SendMessageW(Item(Win32Window::kUnitBox), CB_SETCURSEL, 1, 0);
  ::SendMessageW(Item(Win32Window::kVolumes), BM_CLICK, 0, 0);
  ::SendMessageW(Item(Win32Window::kRecovery), BM_CLICK, 0, 0);
  ::SetWindowTextW(Item(Win32Window::kRecoveryCount), L"3");
  ::SendMessageW(Item(Win32Window::kPage), BM_SETCHECK, BST_CHECKED, 0);
  ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_FALSE(::IsWindow(hwnd_));

  MakeWindow();
  EXPECT_EQ(TextOf(Item(Win32Window::kCountBox)), L"7");
  EXPECT_EQ(TextOf(Item(Win32Window::kSizeBox)), L"640");
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kUnitBox), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kVolumes), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kRecovery), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(TextOf(Item(Win32Window::kRecoveryCount)), L"3");
  EXPECT_TRUE(::IsWindowEnabled(Item(Win32Window::kRecoveryCount)));
  EXPECT_EQ(::SendMessageW(Item(Win32Window::kPage), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// Above a thousand parts the window asks; no writes nothing, yes splits. The
// volumes box, as it was at the press, reaches each split's engine.
TEST_F(Win32WindowTest, ManyPartsAskFirstAndTheVolumesBoxReachesTheSplit) {
  auto seen = std::make_shared<testing::SettingsSplitter::Seen>();
  splitter = std::make_unique<testing::SettingsSplitter>(splitter->PartsRoot(), seen);
  Drop(MakeFile("many.bin", 1001));
  ::SendMessageW(Item(Win32Window::kBySize), BM_CLICK, 0, 0);
  ::SetWindowTextW(Item(Win32Window::kSizeBox), L"1");
  ::SendMessageW(Item(Win32Window::kUnitBox), CB_SETCURSEL, 0, 0);  // B
  ::SendMessageW(Item(Win32Window::kVolumes), BM_SETCHECK, BST_CHECKED, 0);
  for (const WPARAM answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    std::atomic<bool> answered{false};
    std::thread user = AnswerQuestion(hwnd_, answer, answered);
    ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
    EXPECT_FALSE(window_->JobRunning(kSplitJob)) << "nothing starts before the answer";
    EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
    user.join();
    if (answer == IDNO) {
      // A while for a wrong start to show.
      PumpUntil([start = ::GetTickCount64()] { return ::GetTickCount64() - start > 300; });
      EXPECT_FALSE(window_->JobRunning(kSplitJob));
      EXPECT_FALSE(fs::exists(dir_ / "files" / "many"));
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return !window_->JobRunning(kSplitJob); }));
  // The box was ticked: volumes, numbered on past 999.
  EXPECT_TRUE(fs::exists(dir_ / "files" / "many" / "many.bin.1001"));
  EXPECT_FALSE(fs::exists(dir_ / "files" / "many" / "many.bin.1002"));
  EXPECT_FALSE(fs::exists(dir_ / "files" / "many" / "many_part1.bin"));

  ::SendMessageW(Item(Win32Window::kVolumes), BM_SETCHECK, BST_UNCHECKED, 0);
  Drop(MakeFile("vol.bin", 10));
  PressAndWait(Win32Window::kSplitButton, kSplitJob);
  EXPECT_EQ(seen->volumes, (std::vector<bool>{true, false}));
}

// A merge that finds a file of the user's at its joined name asks before it
// replaces it: no leaves it, yes merges again and replaces it.
TEST_F(Win32WindowTest, AMergeAsksBeforeItReplacesAFile) {
  const fs::path source = MakeFile("doc.bin", 40);
  Drop(source);
  ::SetWindowTextW(Item(Win32Window::kCountBox), L"2");
  PressAndWait(Win32Window::kSplitButton, kSplitJob);
  const fs::path parts = dir_ / "files" / "doc";
  Drop(parts / "doc_part1.bin");
  for (const WPARAM answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    std::ofstream(parts / "doc.bin", std::ios::binary) << "the user's own";
    std::atomic<bool> answered{false};
    std::thread user = AnswerQuestion(hwnd_, answer, answered);
    ::SendMessageW(Item(Win32Window::kMergeButton), BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
    user.join();
    const std::string expected = answer == IDYES ? ReadAll(source) : "the user's own";
    // A while for the answer to be taken, and for a wrong merge to show.
    PumpUntil([start = ::GetTickCount64()] { return ::GetTickCount64() - start > 300; });
    EXPECT_TRUE(PumpUntil(
        [&] { return !window_->JobRunning(kMergeJob) && ReadAll(parts / "doc.bin") == expected; }));
  }
}

// The recovery count is usable only while its box is ticked and takes up to
// three digits. A split takes the count as shown at the press (none with the
// box off); a count that is no whole number from 1 starts nothing and says so.
TEST_F(Win32WindowTest, TheRecoveryBoxEnablesItsCountAndReachesTheSplit) {
  HWND box = Item(Win32Window::kRecovery);
  HWND count = Item(Win32Window::kRecoveryCount);
  ::SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_TRUE(::IsWindowEnabled(count));
  ::SendMessageW(count, EM_SETSEL, 0, -1);
  for (const wchar_t key : std::wstring(L"4x5-67")) ::SendMessageW(count, WM_CHAR, key, 0);
  EXPECT_EQ(TextOf(count), L"456");
  ::SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_FALSE(::IsWindowEnabled(count));

  auto seen = std::make_shared<testing::SettingsSplitter::Seen>();
  splitter = std::make_unique<testing::SettingsSplitter>(splitter->PartsRoot(), seen);
  Drop(MakeFile("rec.bin", 10));
  struct Case {
    bool ticked;
    const wchar_t* text;
    bool starts;
  } cases[] = {
      {false, L"2", true}, {true, L"2", true},  {true, L"0", false},
      {true, L"", false},  {true, L"x", false}, {true, L" 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticked ? "ticked" : "off");
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    ::SendMessageW(box, BM_SETCHECK, c.ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SetWindowTextW(count, c.text);
    ::SendMessageW(Item(Win32Window::kStatus), SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L""));
    if (!c.starts) {
      ::SendMessageW(Item(Win32Window::kSplitButton), BM_CLICK, 0, 0);
      EXPECT_FALSE(window_->JobRunning(kSplitJob));
      EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), WideOf(" 恢复分卷数无效"));
      continue;
    }
    PressAndWait(Win32Window::kSplitButton, kSplitJob);
  }
  EXPECT_EQ(seen->recovery, (std::vector<std::int32_t>{0, 2, 1}));
}

// Needs the recovery engine: until it is in, the split writes no .rec files.
// A split with the recovery box ticked writes as many recovery parts as its
// count says, named after the joined file.
TEST_F(Win32WindowTest, ASplitWithTheRecoveryBoxTickedWritesRecoveryParts) {
  Drop(MakeFile("rec.zip", 1000));
  ::SetWindowTextW(Item(Win32Window::kCountBox), L"3");
  ::SendMessageW(Item(Win32Window::kRecovery), BM_CLICK, 0, 0);
  ::SetWindowTextW(Item(Win32Window::kRecoveryCount), L"2");
  PressAndWait(Win32Window::kSplitButton, kSplitJob);
  EXPECT_EQ(StatusOf(Item(Win32Window::kStatus)), SplitDone("rec"));
  const fs::path folder = dir_ / "files" / "rec";
  EXPECT_EQ(fs::file_size(folder / "rec_part3.zip"), 334u);
  EXPECT_TRUE(fs::exists(folder / "rec.zip.rec1"));
  EXPECT_TRUE(fs::exists(folder / "rec.zip.rec2"));
  EXPECT_FALSE(fs::exists(folder / "rec.zip.rec3"));
}

// An 8 x 8 PNG.
constexpr char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00"
    "\x00\x00\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78"
    "\x9c\x63\x38\x61\xa3\x81\x15\x31\x0c\x2d\x09\x00\x76\x7b\x4b\x01\x1b\x3b\xf9\xa7\x00"
    "\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The advertisement from the stand-in vendor service (a Linux process that
// ctest starts), through the same VendorWorker as on Linux.
TEST_F(Win32WindowTest, TheAdvertisementShowsFromTheService) {
  testing::VendorService service;
  if (!service.Running()) GTEST_SKIP() << "no stand-in vendor service (ctest starts it)";
  service.Serve("ad.png", std::string(kPng, sizeof kPng - 1));
  service.Serve("ad.json", R"({"data":[{"id":"3","title":"栖禾 推荐","imgurl":"http:\/\/)" +
                               service.Host() +
                               R"(\/img\/ad.png","url":"http:\/\/127.0.0.1\/offer"}]})");
  SetVendorHost(service.Host());
  Win32Window window;
  ASSERT_TRUE(window.Create());
  window.Show();
  window.OnCreated();
  EXPECT_TRUE(PumpUntil([&] { return window.VendorSettled(); }));
  SetVendorHost("");
  HWND hwnd = static_cast<HWND>(window.Handle());
  EXPECT_EQ(window.Width(), 770);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, ::MulDiv(770, static_cast<int>(::GetDpiForWindow(hwnd)), 96));
  EXPECT_EQ(TextOf(hwnd), WideOf("【栖禾】zip、rar等压缩文件分割   栖禾 推荐"));
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, Win32Window::kPicture)));
  EXPECT_EQ(window.PictureWidth(), 8);
  EXPECT_EQ(window.PictureHeight(), 8);
  EXPECT_EQ(window.Tag(), "http://127.0.0.1/offer");
}

// The window of the program started as `pid`, once its control `id` has its
// text (the controls are made once the window itself exists); nullptr when
// none comes.
HWND ProgramWindow(DWORD pid, int id) {
  HWND found = nullptr;
  PumpUntil([&] {
    for (HWND window = ::FindWindowW(Win32Window::kClassName, nullptr); window;
         window = ::FindWindowExW(nullptr, window, Win32Window::kClassName, nullptr)) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner == pid && !TextOf(::GetDlgItem(window, id)).empty()) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

// The program itself, started as Explorer's "Open with" starts it.
TEST_F(Win32WindowTest, AFileOnTheCommandLineIsSplitAndMerged) {
  const fs::path exe = fs::path(QIHE_SPLITTER_EXE);
  const std::wstring base = WideOf("命令行") + std::to_wstring(::GetCurrentProcessId());
  const fs::path source = dir_ / (base + L".zip");
  {
    std::ofstream out(source, std::ios::binary);
    out << std::string(3000, 'q');
  }
  const fs::path parts = exe.parent_path() / "files" / base;
  fs::remove_all(parts);

  const auto run = [&](const std::wstring& args, int button) {
    std::wstring line = L"\"" + exe.wstring() + L"\" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process));
    HWND window = ProgramWindow(process.dwProcessId, button);
    ASSERT_NE(window, nullptr);
    HWND press = ::GetDlgItem(window, button);
    EXPECT_EQ(TextOf(window), WideOf("【栖禾】zip、rar等压缩文件分割"));
    EXPECT_EQ(TextOf(press), WideOf(button == Win32Window::kSplitButton ? "分 割" : "合 并"));
    ::PostMessageW(press, BM_CLICK, 0, 0);
    // The job has run when its button is usable again and its status says so.
    EXPECT_TRUE(PumpUntil([&] {
      return fs::exists(parts /
                        (base + (button == Win32Window::kSplitButton ? L"_part2.zip" : L".zip"))) &&
             ::IsWindowEnabled(press);
    }));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  };
  run(L"--split \"" + source.wstring() + L"\"", Win32Window::kSplitButton);
  EXPECT_EQ(fs::file_size(parts / (base + L"_part1.zip")), 1500u);
  run(L"--merge \"" + (parts / (base + L"_part1.zip")).wstring() + L"\"",
      Win32Window::kMergeButton);
  EXPECT_EQ(ReadAll(parts / (base + L".zip")), ReadAll(source));
  fs::remove_all(parts);
}

// The program speaks the language its user asks for: QIHE_LANG=en, as the
// language of Windows would, gives the window in English.
TEST_F(Win32WindowTest, TheProgramShowsEnglishToAnEnglishUser) {
  testing::ScopedEnv english("QIHE_LANG", "en");
  std::wstring line = L"\"" + fs::path(QIHE_SPLITTER_EXE).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
  HWND window = ProgramWindow(process.dwProcessId, Win32Window::kRecovery);
  EXPECT_NE(window, nullptr);
  if (window) {
    EXPECT_EQ(TextOf(window), L"[Qihe] Split zip, rar and other archives");
    EXPECT_EQ(TextOf(::GetDlgItem(window, Win32Window::kHint)),
              L"Drag a zip, rar or other file here to split it");
    EXPECT_EQ(TextOf(::GetDlgItem(window, Win32Window::kSplitButton)), L"Split");
    EXPECT_EQ(TextOf(::GetDlgItem(window, Win32Window::kMergeButton)), L"Merge");
    EXPECT_EQ(TextOf(::GetDlgItem(window, Win32Window::kRecovery)), L"Recovery parts");
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  } else {
    ::TerminateProcess(process.hProcess, 1);
  }
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace qihe
