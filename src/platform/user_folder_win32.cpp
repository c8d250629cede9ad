#include <windows.h>
// windows.h first: shlobj.h builds on it.
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "platform/user_folder.h"
#include "platform/wide_win32.h"

namespace qihe {

Text UserDataFolder() {
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) {
    return {};
  }
  std::wstring folder = buf;
  // Program texts separate folders with "/", as ProgramFolder() gives them.
  std::replace(folder.begin(), folder.end(), L'\\', L'/');
  while (folder.size() > 3 && folder.back() == L'/') folder.pop_back();
  return Narrow(folder);
}

}  // namespace qihe
