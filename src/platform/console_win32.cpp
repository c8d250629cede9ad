#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console.h"
// windows.h first: shellapi.h builds on it.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/wide_win32.h"

namespace qihe {
namespace {

HANDLE HandleOf(Stream stream) {
  return ::GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The handler OnInterrupt was given, and how many requests to stop came.
std::function<void(Interrupt)>* stopHandler = nullptr;
std::atomic<int> stopRequests{0};

// Runs on a thread the system starts for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool key = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const Interrupt why = key ? Interrupt::kInterrupt : Interrupt::kTerminate;
  if (stopRequests.fetch_add(1) > 0) ::ExitProcess(static_cast<UINT>(InterruptExitStatus(why)));
  (*stopHandler)(why);
  // When the console closes, the system ends the process as soon as this
  // returns: waiting here leaves the job its time to clean up and return
  // from main, which ends this thread too.
  if (!key) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], WideFrom::kUtf8));
  ::LocalFree(wide);
  return args;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = Wide(path, WideFrom::kUtf8);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return path;
  full.resize(got);
  // Folders are separated by "/" in the program's paths.
  std::replace(full.begin(), full.end(), L'\\', L'/');
  return Narrow(full, WideFrom::kUtf8);
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

void Write(Stream stream, std::string_view native) {
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  if (IsTerminal(stream)) {
    std::fflush(file);
    const std::wstring wide = Wide(native, WideFrom::kUtf8);
    DWORD written = 0;
    ::WriteConsoleW(HandleOf(stream), wide.data(), static_cast<DWORD>(wide.size()), &written,
                    nullptr);
    return;
  }
  // Bytes as they are: "\n" stays "\n", as on Linux.
  static const bool binary = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return true;
  }();
  (void)binary;
  std::fwrite(native.data(), 1, native.size(), file);
  std::fflush(file);
}

void OnInterrupt(std::function<void(Interrupt)> handler) {
  stopHandler = new std::function<void(Interrupt)>(std::move(handler));  // lives with the process
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptExitStatus(Interrupt why) { return why == Interrupt::kInterrupt ? 130 : 143; }

}  // namespace qihe
