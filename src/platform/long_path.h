#pragma once
// Paths as the Windows file functions take them past 260 characters: the
// extended-length form "\\?\C:\folder\name" ("\\?\UNC\server\share\name" on a
// share). That form switches off the system's own normalisation, so a path is
// made absolute and normalised first (NativePath, Windows builds only); the
// step from the full path to its extended form is portable and tested on
// every system. Only src/platform includes this header.

#include <string>
#include <string_view>

#include "platform/types.h"

namespace qihe {

// The extended-length form of `full`, an absolute path with "\" separators
// as GetFullPathNameW gives it. A path already in that form or in the device
// form ("\\.\") is kept; anything else that is not a drive path or a share
// (a relative path whose normalisation failed) is kept too.
//   ExtendedPath(L"C:\\a\\b.zip")          == L"\\\\?\\C:\\a\\b.zip"
//   ExtendedPath(L"\\\\srv\\share\\b.zip") == L"\\\\?\\UNC\\srv\\share\\b.zip"
//   ExtendedPath(L"\\\\?\\C:\\a")          == L"\\\\?\\C:\\a"
std::wstring ExtendedPath(std::wstring_view full);

#ifdef _WIN32
// The path to hand a Win32 file function for the program text `path`
// ("/" or "\" separators, relative or absolute): made absolute and
// normalised through GetFullPathNameW, then in its extended-length form.
// Every file function of this layer takes its paths from here.
//   NativePath("C:/a/./b/../c.zip") == L"\\\\?\\C:\\a\\c.zip"
std::wstring NativePath(const Text& path);

// The absolute, normalised form of `path` through GetFullPathNameW, its
// buffer grown to the length the call asks for; `path` itself when the call
// fails.
//   FullPath(L"C:\\a\\..\\b") == L"C:\\b"
std::wstring FullPath(const std::wstring& path);
#endif

}  // namespace qihe
