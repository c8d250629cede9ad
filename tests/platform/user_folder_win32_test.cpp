#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/user_folder.h"

namespace qihe {
namespace {

// The local application data folder, with "/" between folders, as the
// environment names it for this user.
TEST(UserDataFolder, IsTheLocalAppDataFolder) {
  wchar_t env[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", env, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  std::u16string want(reinterpret_cast<const char16_t*>(env), n);
  for (char16_t& c : want) {
    if (c == u'\\') c = u'/';
  }
  const Text folder = UserDataFolder();
  EXPECT_EQ(folder, EncodeWith("GB18030", want));
  EXPECT_EQ(folder.find('\\'), Text::npos);
  EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace qihe
