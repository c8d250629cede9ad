// The extended-length form every path takes on its way to the Windows file
// functions. The step is portable, so this table runs on every system; the
// steps before it (GetFullPathNameW) are in long_path_win32_test.cpp.
#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qihe {
namespace {

// "C:\" followed by folders of 9 letters and a name, `length` characters in all.
std::wstring DrivePathOf(std::size_t length) {
  std::wstring path = L"C:";
  while (path.size() + 10 < length) path += L"\\abcdefghi";
  path += L'\\';
  path.append(length - path.size(), L'x');
  return path;
}

TEST(ExtendedPathTest, Table) {
  struct Case {
    std::wstring full;
    std::wstring want;
  };
  const Case cases[] = {
      // Drive paths, either case of letter, non-ASCII names.
      {L"C:\\files\\a.zip", L"\\\\?\\C:\\files\\a.zip"},
      {L"d:\\", L"\\\\?\\d:\\"},
      {L"C:\\files\\\x7B2C"
       L"1\x7AE0_\\\x7B2C"
       L"1\x7AE0 _part1.zip",
       L"\\\\?\\C:\\files\\\x7B2C"
       L"1\x7AE0_\\\x7B2C"
       L"1\x7AE0 _part1.zip"},
      // Shares: "\\server\share\..." -> "\\?\UNC\server\share\...".
      {L"\\\\srv\\share\\a.zip", L"\\\\?\\UNC\\srv\\share\\a.zip"},
      {L"\\\\srv\\share", L"\\\\?\\UNC\\srv\\share"},
      // Already extended, or a device: kept as they are.
      {L"\\\\?\\C:\\a.zip", L"\\\\?\\C:\\a.zip"},
      {L"\\\\?\\UNC\\srv\\share\\a", L"\\\\?\\UNC\\srv\\share\\a"},
      {L"\\\\?\\Volume{0b1c}\\a", L"\\\\?\\Volume{0b1c}\\a"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      // Not absolute (normalisation failed): left to the system as it is.
      {L"a.zip", L"a.zip"},
      {L"C:a.zip", L"C:a.zip"},
      {L"\\a.zip", L"\\a.zip"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtendedPath(c.full), c.want) << std::string(c.full.begin(), c.full.end());
  }
}

TEST(ExtendedPathTest, EveryLengthTakesTheSameForm) {
  // One form below, at and past MAX_PATH (260 with its terminator): the
  // backend takes the same road whatever the length.
  for (const std::size_t length : {3u, 259u, 260u, 600u, 32000u}) {
    const std::wstring full = DrivePathOf(length);
    ASSERT_EQ(full.size(), length);
    EXPECT_EQ(ExtendedPath(full), L"\\\\?\\" + full) << length;
    const std::wstring share = L"\\\\srv\\share" + full.substr(2);
    EXPECT_EQ(ExtendedPath(share), L"\\\\?\\UNC\\srv\\share" + full.substr(2)) << length;
  }
}

}  // namespace
}  // namespace qihe
