/*
 * Asks the wide Windows calls and converts at the edges: Wide turns UTF-8 paths into UTF-16, Utf8
 * turns results back.
 */
#include <windows.h>

#include "platform/command_line.h"
// windows.h first: shellapi.h builds on it.
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/codepage.h"

namespace qihe {
namespace {

std::string Utf8(const wchar_t* wide, std::size_t length) {
  return EncodeWith("UTF-8", std::u16string_view(reinterpret_cast<const char16_t*>(wide), length));
}

std::wstring Wide(const std::string& utf8) {
  const std::u16string units = DecodeWith("UTF-8", utf8);
  return std::wstring(units.begin(), units.end());
}

}  // namespace

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Falls back to argv, whose bytes are passed on unconverted.
  if (!wide)
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return args;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = Wide(path);
  // Without a buffer the size returned includes the terminator; the next call's length doesn't:
  // for "C:\a.zip", n is 9, got 8.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // Also taken if the current folder grew between the calls and the result no longer fits.
  if (got == 0 || got >= n) return path;
  full.resize(got);
  // Folders are separated by "/" in the program's paths.
  std::replace(full.begin(), full.end(), L'\\', L'/');
  return Utf8(full.data(), full.size());
}

bool ErrorIsTerminal() {
  DWORD mode = 0;
  // Only success counts: the call fails for a file or pipe.
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace qihe
