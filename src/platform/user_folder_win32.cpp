#include <windows.h>
// windows.h first: shlobj.h builds on it.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

#include "platform/user_folder.h"
#include "platform/wide_win32.h"

namespace qihe {
namespace {

// A text the shell allocated, freed with it.
struct ShellText {
  wchar_t* text = nullptr;
  ShellText() = default;
  ShellText(const ShellText&) = delete;
  ShellText& operator=(const ShellText&) = delete;
  ~ShellText() { ::CoTaskMemFree(text); }
};

// The known folder `id` as a program text; empty when the shell names none.
Text KnownFolder(REFKNOWNFOLDERID id) {
  // The shell sizes the answer itself: a folder of any length comes back whole.
  ShellText found;
  if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found.text)) || !found.text) {
    return {};
  }
  std::wstring folder = found.text;
  // Program texts separate folders with "/", as ProgramFolder() gives them.
  std::replace(folder.begin(), folder.end(), L'\\', L'/');
  while (folder.size() > 3 && folder.back() == L'/') folder.pop_back();
  return Narrow(folder);
}

}  // namespace

Text UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

Text UserSettingsFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

}  // namespace qihe
