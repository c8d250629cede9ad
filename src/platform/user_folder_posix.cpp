#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/user_folder.h"

namespace qihe {

namespace {

// An XDG base folder: the variable `xdg` when it is absolute (a relative one
// is invalid and ignored, as the XDG rules say), else `underHome` in $HOME;
// "" without a usable home.
//   XdgFolder("XDG_CONFIG_HOME", "/.config")  // "/home/u/.config"
Text XdgFolder(const char* xdg, const char* underHome) {
  const char* set = std::getenv(xdg);
  if (set != nullptr && set[0] == '/') return FromNative(set);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/") folder.clear();
  return FromNative(folder + underHome);
}

}  // namespace

Text UserDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

Text UserSettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

}  // namespace qihe
