// The disk's FileSystem: each operation is the free function of the same name,
// its outcome taken as a value.

#include "platform/file_system.h"

namespace qihe {
namespace {

// The outcome of a call that said whether it worked. A failure the backend
// gave no reason for still reads as a failure.
FileError Outcome(bool ok) {
  if (ok) return {};
  FileError error = LastFileError();
  if (error.Ok()) error.code = FileErrorCode::kOther;
  return error;
}

}  // namespace

FileSystem::~FileSystem() = default;

FileSystem& FileSystem::Default() {
  static FileSystem disk;
  return disk;
}

PathKind FileSystem::KindOf(const Text& path) {
  PathKind kind = PathKind::kMissing;
  Look(path, &kind);
  return kind;
}

FileError FileSystem::OpenRegularFile(const Text& path, FileHandle* handle) {
  *handle = qihe::OpenRegularFile(path);
  return Outcome(*handle != kInvalidHandle);
}

std::int64_t FileSystem::FileSize(FileHandle handle) { return qihe::FileSize(handle); }

void FileSystem::FileClose(FileHandle handle) { qihe::FileClose(handle); }

FileError FileSystem::CreateTempBeside(const Text& besidePath, FileHandle* handle, Text* tempPath) {
  *handle = qihe::CreateTempBeside(besidePath, tempPath);
  if (*handle == kInvalidHandle) tempPath->clear();
  return Outcome(*handle != kInvalidHandle);
}

FileError FileSystem::FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out,
                                    std::int64_t length, const CopyStep& onChunk,
                                    CopySide* failed) {
  return qihe::FileCopyRange(in, inOffset, out, length, onChunk, failed);
}

FileError FileSystem::SyncFile(FileHandle handle) { return Outcome(qihe::SyncFile(handle)); }

FileError FileSystem::SyncFolder(const Text& folder) { return Outcome(qihe::SyncFolder(folder)); }

FileError FileSystem::ReplaceFile(const Text& from, const Text& to) {
  return Outcome(qihe::ReplaceFile(from, to));
}

FileError FileSystem::RemoveFile(const Text& path) { return Outcome(qihe::RemoveFile(path)); }

FileError FileSystem::SetAside(const Text& path, Text* aside) {
  return Outcome(qihe::SetAside(path, aside));
}

FileError FileSystem::CreateFolder(const Text& path) { return Outcome(qihe::CreateFolder(path)); }

FileError FileSystem::RemoveFolder(const Text& path) { return Outcome(qihe::RemoveFolder(path)); }

FileError FileSystem::Look(const Text& path, PathKind* kind) {
  *kind = qihe::KindOf(path);
  return *kind == PathKind::kFile || *kind == PathKind::kFolder || *kind == PathKind::kLink
             ? FileError()
             : Outcome(false);
}

std::vector<Text> FileSystem::ListFolder(const Text& folder) { return qihe::ListFolder(folder); }

FileError FileSystem::LockFile(const Text& lockPath, FileHandle* lock) {
  *lock = qihe::LockFile(lockPath);
  return Outcome(*lock != kInvalidHandle);
}

void FileSystem::UnlockFile(FileHandle lock, const Text& lockPath) {
  qihe::UnlockFile(lock, lockPath);
}

FileError FileSystem::SetFileMode(FileHandle handle, unsigned mode) {
  return Outcome(qihe::SetFileMode(handle, mode));
}

unsigned FileSystem::FileMode(FileHandle handle) { return qihe::FileMode(handle); }

FileError FileSystem::FileReadInto(FileHandle handle, std::int64_t offset,
                                   std::span<std::uint8_t> into, std::int64_t* got) {
  const std::int64_t read = qihe::FileReadInto(handle, offset, into);
  *got = read < 0 ? 0 : read;
  return Outcome(read >= 0);
}

FileError FileSystem::FileWrite(FileHandle handle, const Bytes& data) {
  return qihe::FileWrite(handle, data);
}

}  // namespace qihe
