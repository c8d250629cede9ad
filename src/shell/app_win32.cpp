// The Win32 face's start: reads the (wide) command line (start.h), makes the
// common controls ready, shows the window with the file it names and runs
// the message loop.
#include <windows.h>
// windows.h first: the others build on it.
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>

#include "platform/console.h"
#include "shell/run_app.h"
#include "shell/start.h"
#include "shell/window_win32.h"

namespace qihe {
namespace {

// The control that gets the keyboard focus for `mode`; 0 for none.
int FocusOf(StartMode mode) {
  switch (mode) {
    case StartMode::kSplit:
      return Win32Window::kSplitButton;
    case StartMode::kMerge:
      return Win32Window::kMergeButton;
    case StartMode::kDropped:
      break;
  }
  return 0;
}

int RunWindow(const StartRequest& start) {
  StartedGlobals globals;
  Win32Window window;
  if (!window.Create()) {
    std::fputs("qihe-splitter: the window could not be made\n", stderr);
    return 1;
  }
  window.Show();
  window.OnCreated();
  window.TakeFile(start.file, FocusOf(start.mode));
  return window.Run();
}

}  // namespace

int RunSplitterApp(int argc, char** argv) {
  const StartRequest start = ParseStartArguments(CommandLineArgs(argc, argv));
  if (const std::optional<int> status = AnswerInstead(start)) return *status;

  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the picture decoder is COM
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                     ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  const int result = RunWindow(start);
  ::CoUninitialize();
  return result;
}

}  // namespace qihe
