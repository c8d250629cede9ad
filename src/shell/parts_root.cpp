#include "shell/parts_root.h"

#include "platform/file.h"
#include "platform/user_folder.h"

namespace qihe {
namespace {

bool WritableFolder(const Text& folder) {
  MakeFolders(folder + "/");
  return FolderIsWritable(folder);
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
