// The program's start and exit on Windows: reads the (wide) command line,
// makes `splitter`, shows the window, runs its created handler and the
// message loop, and releases the globals at the end.
#include <windows.h>
// windows.h first: the others build on it.
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "shell/globals.h"
#include "shell/run_app.h"
#include "shell/window_win32.h"

namespace qihe {
namespace {

constexpr int kUsageExit = 2;

constexpr char kUsage[] = "usage: qihe-splitter [--split | --merge] [--] [FILE]\n";
constexpr char kHelp[] =
    "usage: qihe-splitter [--split | --merge] [--] [FILE]\n"
    "Opens the Qihe Splitter window. FILE is taken as if it had been dropped;\n"
    "nothing runs until a button is pressed.\n"
    "\n"
    "  --split        take FILE to be split (the split button has the focus)\n"
    "  --merge        take FILE as a part whose set is to be merged\n"
    "                 (the merge button has the focus)\n"
    "  --             end the options (FILE may then start with a dash)\n"
    "  -h, --help     print this text\n"
    "  -v, --version  print the version\n";

// The exit routine: runs once the window is gone, so no job uses the globals.
struct ExitRoutine {
  ~ExitRoutine() {
    drop_path.clear();
    job_log.Clear();
    splitter.reset();
  }
};

struct Start {
  int focus = 0;       // the button of --split or --merge
  std::string file;    // UTF-8; "" when none was named
  std::string output;  // help or the version
  std::string error;
};

Start ReadArguments(const std::vector<std::string>& args) {
  Start start;
  bool split = false, merge = false, options = true;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      start.output = kHelp;
      return start;
    } else if (options && (arg == "-v" || arg == "--version")) {
      start.output = "qihe-splitter " QIHE_VERSION "\n";
      return start;
    } else if (options && arg == "--split") {
      split = true;
    } else if (options && arg == "--merge") {
      merge = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      start.error = "unknown option '" + arg + "'";
    } else {
      files.push_back(arg);
    }
  }
  if (!start.error.empty()) return start;
  if (split && merge) {
    start.error = "--split and --merge exclude each other";
  } else if (files.size() > 1) {
    start.error = "one file at most";
  } else {
    if (!files.empty()) start.file = files.front();
    start.focus = split ? Win32Window::kSplitButton : merge ? Win32Window::kMergeButton : 0;
  }
  return start;
}

// `files` beside the program when it can be written there; otherwise
// %LOCALAPPDATA%\qihe-splitter\files, for a program installed in a folder
// its users cannot write.
Text WindowsPartsRoot() {
  const Text beside = ProgramFolder() + "/files";
  if (FolderExists(beside) || CreateFolder(beside).Ok()) {
    Text probe;
    FileHandle handle = CreateTempBeside(beside + "/probe", &probe).value;
    if (handle != nullptr) {
      FileClose(handle);
      RemoveFile(probe);
      return beside;
    }
  }
  wchar_t local[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return beside;
  std::wstring wide(local, n);
  for (wchar_t& c : wide) {
    if (c == L'\\') c = L'/';
  }
  std::string utf8(static_cast<std::size_t>(n) * 4, '\0');
  utf8.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
  const Text app = FromNative(utf8) + "/qihe-splitter";
  CreateFolder(app);
  CreateFolder(app + "/files");
  return app + "/files";
}

}  // namespace

int RunSplitterApp(int argc, char** argv) {
  const Start start = ReadArguments(CommandLineArgs(argc, argv));
  if (!start.output.empty()) {
    std::fputs(start.output.c_str(), stdout);
    return 0;
  }
  if (!start.error.empty()) {
    std::fprintf(stderr, "qihe-splitter: %s\n%s", start.error.c_str(), kUsage);
    return kUsageExit;
  }

  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the picture decoder is COM
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                     ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  splitter = std::make_unique<FileSplitter>(WindowsPartsRoot());
  ExitRoutine exitRoutine;
  int result = 0;
  {
    Win32Window window;
    if (!window.Create()) {
      std::fputs("qihe-splitter: the window could not be made\n", stderr);
      return 1;
    }
    window.Show();
    window.OnCreated();
    window.TakeFile(start.file, start.focus);
    result = window.Run();
  }
  ::CoUninitialize();
  return result;
}

}  // namespace qihe
