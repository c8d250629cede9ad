#include "shell/parts_root.h"

#include "platform/file.h"

namespace qihe {
namespace {

bool WritableFolder(const Text& folder) {
  MakeFolders(folder + "/");
  return FolderIsWritable(folder);
}

}  // namespace

Text ChoosePartsRoot(const Text& programFolder, const Text& dataHome) {
  Text beside = programFolder + "/files";
  if (WritableFolder(beside)) return beside;
  Text data = dataHome + "/qihe-splitter/files";
  MakeFolders(data + "/");
  return data;
}

}  // namespace qihe
