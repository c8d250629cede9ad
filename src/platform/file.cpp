// The parts of the file layer that are the same on every system; the system
// calls are in the backend (file_posix.cpp).

#include "platform/file.h"

#include <algorithm>
#include <cctype>

namespace qihe {
namespace {

FileError& ThreadError() {
  thread_local FileError error;
  return error;
}

constexpr char kTempInfix[] = ".part-";
constexpr std::size_t kTempLetters = 6;

}  // namespace

const FileError& LastFileError() { return ThreadError(); }

void SetLastFileError(FileError error) { ThreadError() = std::move(error); }

Bytes FileReadAt(FileHandle handle, std::int64_t position, std::int64_t count) {
  if (position < 1) {
    SetLastFileError({FileErrorCode::kOther, "position before the first byte"});
    return {};
  }
  if (FileSeek(handle, position - 1, kFileBegin) < 0) return {};
  // One call moves at most one read's worth; larger requests are cut to what
  // fits a signed 32-bit count.
  return FileRead(handle, static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX)));
}

bool MakeFolders(const Text& path) {
  const std::size_t root = PathRootSize(path);
  if (root == 0) {
    SetLastFileError({FileErrorCode::kNotFound, "not an absolute path"});
    return false;
  }
  for (std::size_t found = path.find('/', root); found != Text::npos;
       found = path.find('/', found + 1)) {
    const Text folder = path.substr(0, found);
    if (FolderExists(folder)) continue;
    // Made by someone else in between is as good as made here.
    if (!CreateFolder(folder) && !FolderExists(folder)) return false;
  }
  SetLastFileError({});
  return true;
}

bool IsTempOf(const Text& fileName, const Text& name) {
  const std::size_t head = 1 + name.size() + sizeof kTempInfix - 1;
  if (fileName.size() != head + kTempLetters || fileName[0] != '.' ||
      fileName.compare(1, name.size(), name) != 0 ||
      fileName.compare(1 + name.size(), sizeof kTempInfix - 1, kTempInfix) != 0) {
    return false;
  }
  return std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(head), fileName.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

Text TempOwnerOf(const Text& fileName) {
  constexpr std::size_t tail = sizeof kTempInfix - 1 + kTempLetters;
  if (fileName.size() < 2 + tail || fileName[0] != '.') return {};
  Text owner = fileName.substr(1, fileName.size() - 1 - tail);
  return IsTempOf(fileName, owner) ? owner : Text();
}

}  // namespace qihe
