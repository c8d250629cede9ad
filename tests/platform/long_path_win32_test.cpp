// The whole conversion a program path takes to the Win32 file functions:
// absolute and normalised through GetFullPathNameW, then extended.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/long_path.h"
#include "platform/wide_win32.h"

namespace qihe {
namespace {

// The current folder, with its trailing "\".
std::wstring CurrentFolder() {
  std::wstring folder(::GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

TEST(NativePathTest, Table) {
  const std::wstring here = CurrentFolder();
  const std::wstring drive = here.substr(0, 2);  // "C:"
  struct Case {
    Text path;
    std::wstring want;
  };
  const Case cases[] = {
      // Drive paths with "/" (as program texts write them) or "\".
      {"C:/files/a.zip", L"\\\\?\\C:\\files\\a.zip"},
      {"C:\\files\\a.zip", L"\\\\?\\C:\\files\\a.zip"},
      {Gbk("C:/files/第1章_/第1章 _part1.zip"),
       L"\\\\?\\C:\\files\\\x7B2C"
       L"1\x7AE0_\\\x7B2C"
       L"1\x7AE0 _part1.zip"},
      // "." and ".." parts are resolved before the extended form turns
      // resolution off.
      {"C:/a/./b/../c.zip", L"\\\\?\\C:\\a\\c.zip"},
      {"C:/a/../../c.zip", L"\\\\?\\C:\\c.zip"},
      {"C:/a//b.zip", L"\\\\?\\C:\\a\\b.zip"},
      // Relative paths start at the current folder.
      {"a.zip", L"\\\\?\\" + here + L"a.zip"},
      {"./x/../a.zip", L"\\\\?\\" + here + L"a.zip"},
      {"/a.zip", L"\\\\?\\" + drive + L"\\a.zip"},
      // Shares.
      {"//srv/share/a/../b.zip", L"\\\\?\\UNC\\srv\\share\\b.zip"},
      {"\\\\srv\\share\\b.zip", L"\\\\?\\UNC\\srv\\share\\b.zip"},
      // Already extended: kept, only its separators made "\".
      {"\\\\?\\C:\\a\\b.zip", L"\\\\?\\C:\\a\\b.zip"},
      {"\\\\?\\C:\\a/b.zip", L"\\\\?\\C:\\a\\b.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(NativePath(c.path), c.want) << c.path;
}

TEST(NativePathTest, LengthsAroundTheOldLimit) {
  for (const std::size_t length : {259u, 260u, 600u}) {
    Text path = "C:";
    while (path.size() + 10 < length) path += "/abcdefghi";
    path += "/";
    path.append(length - path.size(), 'x');
    ASSERT_EQ(path.size(), length);
    std::wstring want = Wide(path);
    for (wchar_t& c : want) c = c == L'/' ? L'\\' : c;
    EXPECT_EQ(NativePath(path), L"\\\\?\\" + want) << length;
  }
}

}  // namespace
}  // namespace qihe
