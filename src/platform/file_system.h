#pragma once
// The operations the split and merge engine works through, each returning its
// outcome as a value. Default() goes to the disk through the functions of the
// same names in platform/file.h; tests wrap it to fail a chosen step.
//
// An operation that can fail returns its FileError (success is a default
// FileError); one that opens something gives the handle through an
// out-parameter, set to kInvalidHandle when it fails:
//
//   FileHandle h = kInvalidHandle;
//   if (FileError e = fs.OpenRegularFile(path, &h); !e.Ok()) return Fail(path, e);
//
// Queries that can't usefully fail (a size, a mode, a listing) return their
// answer as the free functions do.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/file.h"
#include "platform/types.h"

namespace qihe {

class FileSystem {
 public:
  virtual ~FileSystem();
  static FileSystem& Default();

  // What stands at `path`, for callers that need no reason (see Look).
  //   if (fs.KindOf(folder) == PathKind::kFolder) ...
  PathKind KindOf(const Text& path);

  virtual FileError OpenRegularFile(const Text& path, FileHandle* handle);
  // As OpenRegularFile, refusing a link rather than following it.
  virtual FileError OpenRegularFileNoFollow(const Text& path, FileHandle* handle);
  virtual std::int64_t FileSize(FileHandle handle);
  virtual void FileClose(FileHandle handle);
  // *tempPath is set only when the temporary was made.
  virtual FileError CreateTempBeside(const Text& besidePath, FileHandle* handle, Text* tempPath);
  virtual FileError FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out,
                                  std::int64_t length, const CopyStep& onChunk, CopySide* failed);
  virtual FileError SyncFile(FileHandle handle);
  virtual FileError SyncFolder(const Text& folder);
  virtual FileError ReplaceFile(const Text& from, const Text& to);
  virtual FileError RemoveFile(const Text& path);
  virtual FileError SetAside(const Text& path, Text* aside);
  virtual FileError CreateFolder(const Text& path);
  virtual FileError RemoveFolder(const Text& path);
  // Puts what stands at `path` in *kind. The error says why there is no file
  // or folder there: the failed look (*kind is then kMissing) or what the
  // thing is instead (kOther, for example kNotAFile for a pipe).
  //   PathKind kind;
  //   const FileError why = fs.Look("/d/fifo", &kind);  // kOther, kNotAFile
  virtual FileError Look(const Text& path, PathKind* kind);
  virtual std::vector<Text> ListFolder(const Text& folder);
  virtual FileError LockFile(const Text& lockPath, FileHandle* lock);
  virtual void UnlockFile(FileHandle lock, const Text& lockPath);
  // Whether the held lock file is one LockFile made (see IsOwnLockFile).
  virtual bool IsOwnLockFile(FileHandle lock);
  // The opaque identity of an open file (see FileIdentity); *identity is
  // left empty on failure.
  //   Text id;
  //   if (fs.FileIdentity(lock, &id).Ok()) record.lock = id;
  virtual FileError FileIdentity(FileHandle handle, Text* identity);
  virtual FileError SetFileMode(FileHandle handle, unsigned mode);
  virtual unsigned FileMode(FileHandle handle);
  // Puts the bytes read in *got: fewer than asked only at the end of the file.
  virtual FileError FileReadInto(FileHandle handle, std::int64_t offset,
                                 std::span<std::uint8_t> into, std::int64_t* got);
  virtual FileError FileWrite(FileHandle handle, const Bytes& data);
  virtual FileError FileWriteAt(FileHandle handle, std::int64_t offset, const Bytes& data);
  // Maps a window of an open file for reading (see MapFileWindow); *view is
  // left empty on failure.
  //   MappedView view;
  //   if (fs.MapWindow(h, 0, 16 << 20, &view).Ok()) crc.Update(view.Bytes());
  virtual FileError MapWindow(FileHandle handle, std::int64_t offset, std::int64_t length,
                              MappedView* view);
};

}  // namespace qihe
