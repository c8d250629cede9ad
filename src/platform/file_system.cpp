// The disk's FileSystem: each operation is the free function of the same name,
// its outcome taken as a value.

#include "platform/file_system.h"

#include <utility>

namespace qihe {
namespace {

// A failure the backend gave no reason for still reads as a failure.
FileError Failed(FileError error) {
  // A default FileError means success, so returning an empty one from a failed call would make the
  // caller carry on. An error that already has a code passes through unchanged.
  if (error.Ok()) error.code = FileErrorCode::kOther;
  return error;
}

// Hands a result's value to the caller and returns its outcome.
template <typename T>
FileError Take(FileResult<T> result, T* value, bool ok) {
  *value = std::move(result.value);
  // `ok` alone decides the outcome: when it is true, whatever stands in result.error is dropped.
  // *value has been overwritten by now in both cases, so a failed call also replaces what the
  // caller had there.
  return ok ? FileError() : Failed(std::move(result.error));
}

}  // namespace

FileSystem::~FileSystem() = default;

FileSystem& FileSystem::Default() {
  // Built on the first call and shared by every caller after that.
  static FileSystem disk;
  return disk;
}

PathKind FileSystem::KindOf(const Text& path) {
  PathKind kind = PathKind::kMissing;
  // Goes through the virtual Look, so a subclass that overrides Look changes this answer too. The
  // reason for a failure is discarded here.
  Look(path, &kind);
  return kind;
}

FileError FileSystem::OpenRegularFile(const Text& path, FileHandle* handle) {
  // The qihe:: is needed: the bare name would find this member function instead of the free one.
  FileResult<FileHandle> opened = qihe::OpenRegularFile(path);
  // Read before `opened` is moved into Take on the next line. The handle, not the error, tells
  // success from failure.
  const bool ok = opened.value != kInvalidHandle;
  return Take(std::move(opened), handle, ok);
}

FileError FileSystem::OpenRegularFileNoFollow(const Text& path, FileHandle* handle) {
  FileResult<FileHandle> opened = qihe::OpenRegularFileNoFollow(path);
  const bool ok = opened.value != kInvalidHandle;
  return Take(std::move(opened), handle, ok);
}

std::int64_t FileSystem::FileSize(FileHandle handle) { return qihe::FileSize(handle); }

void FileSystem::FileClose(FileHandle handle) { qihe::FileClose(handle); }

FileError FileSystem::CreateTempBeside(const Text& besidePath, FileHandle* handle, Text* tempPath) {
  FileResult<FileHandle> made = qihe::CreateTempBeside(besidePath, tempPath);
  const bool ok = made.value != kInvalidHandle;
  // Clears whatever the call left in *tempPath, so that a caller can't take it for the name of a
  // file to write or remove.
  if (!ok) tempPath->clear();
  return Take(std::move(made), handle, ok);
}

FileError FileSystem::FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out,
                                    std::int64_t length, const CopyStep& onChunk,
                                    CopySide* failed) {
  return qihe::FileCopyRange(in, inOffset, out, length, onChunk, failed);
}

FileError FileSystem::SyncFile(FileHandle handle) { return qihe::SyncFile(handle); }

FileError FileSystem::SyncFolder(const Text& folder) { return qihe::SyncFolder(folder); }

FileError FileSystem::ReplaceFile(const Text& from, const Text& to) {
  return qihe::ReplaceFile(from, to);
}

FileError FileSystem::RemoveFile(const Text& path) { return qihe::RemoveFile(path); }

FileError FileSystem::SetAside(const Text& path, Text* aside) {
  return qihe::SetAside(path, aside);
}

FileError FileSystem::CreateFolder(const Text& path) { return qihe::CreateFolder(path); }

FileError FileSystem::RemoveFolder(const Text& path) { return qihe::RemoveFolder(path); }

FileError FileSystem::Look(const Text& path, PathKind* kind) {
  FileResult<PathKind> looked = qihe::KindOf(path);
  // Any other kind is returned as an error, though *kind still receives it. A kOther that comes
  // without a reason gives kind kOther and error code kOther.
  const bool ok = looked.value == PathKind::kFile || looked.value == PathKind::kFolder ||
                  looked.value == PathKind::kLink;
  return Take(std::move(looked), kind, ok);
}

std::vector<Text> FileSystem::ListFolder(const Text& folder) {
  // The error is dropped, so a caller can't tell a failed listing from an empty folder by the
  // result alone.
  return qihe::ListFolder(folder).value;
}

FileError FileSystem::LockFile(const Text& lockPath, FileHandle* lock) {
  FileResult<FileHandle> locked = qihe::LockFile(lockPath);
  const bool ok = locked.value != kInvalidHandle;
  return Take(std::move(locked), lock, ok);
}

void FileSystem::UnlockFile(FileHandle lock, const Text& lockPath) {
  qihe::UnlockFile(lock, lockPath);
}

bool FileSystem::IsOwnLockFile(FileHandle lock) { return qihe::IsOwnLockFile(lock); }

FileError FileSystem::FileIdentity(FileHandle handle, Text* identity) {
  FileResult<Text> found = qihe::FileIdentity(handle);
  // No text is set apart to mean failure, so the result's own error decides, and Take then passes
  // that error on.
  const bool ok = found.Ok();
  return Take(std::move(found), identity, ok);
}

FileError FileSystem::SetFileMode(FileHandle handle, unsigned mode) {
  return qihe::SetFileMode(handle, mode);
}

unsigned FileSystem::FileMode(FileHandle handle) { return qihe::FileMode(handle); }

FileError FileSystem::FileReadInto(FileHandle handle, std::int64_t offset,
                                   std::span<std::uint8_t> into, std::int64_t* got) {
  FileResult<std::int64_t> read = qihe::FileReadInto(handle, offset, into);
  // Zero counts as success, as for a read at the end of the file; only a negative count is a
  // failure.
  const bool ok = read.value >= 0;
  // Keeps a negative count out of *got: a value of -1 reaches the caller as 0 bytes together with
  // an error.
  if (!ok) read.value = 0;
  return Take(std::move(read), got, ok);
}

FileError FileSystem::FileWrite(FileHandle handle, const Bytes& data) {
  return qihe::FileWrite(handle, data);
}

FileError FileSystem::FileWriteAt(FileHandle handle, std::int64_t offset, const Bytes& data) {
  return qihe::FileWriteAt(handle, offset, data);
}

FileError FileSystem::MapWindow(FileHandle handle, std::int64_t offset, std::int64_t length,
                                MappedView* view) {
  FileResult<MappedView> mapped = qihe::MapFileWindow(handle, offset, length);
  const bool ok = mapped.Ok();
  return Take(std::move(mapped), view, ok);
}

}  // namespace qihe
