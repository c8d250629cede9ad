#include "shell/parts_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/user_folder.h"

namespace qihe {
namespace {

bool WritableFolder(const Text& folder) {
  MakeFolders(folder + "/");
  std::string native = ToNative(folder);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::access(native.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

Text ChoosePartsRoot(const Text& programFolder, const Text& dataHome) {
  Text beside = programFolder + "/files";
  // Without a data folder the jobs fail beside the program, where the user
  // looks, rather than write below the root of the disk.
  if (WritableFolder(beside) || dataHome.empty()) return beside;
  Text data = dataHome + "/qihe-splitter/files";
  MakeFolders(data + "/");
  return data;
}

Text DefaultPartsRoot() { return ChoosePartsRoot(ProgramFolder(), UserDataFolder()); }

}  // namespace qihe
