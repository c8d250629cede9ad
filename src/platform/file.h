#pragma once
// The file layer: thin operations shaped after the Windows file calls the
// program was written against, plus the few a safe writer needs beside them.
// This header knows no operating system. The half that is the same on every
// system is file.cpp; one backend per system (file_posix.cpp,
// file_win32.cpp), picked at build time, supplies the system calls.
//
// Outcomes are values. An operation that can fail returns its FileError (a
// portable code and the system's own reason text); one that also yields
// something returns a FileResult<T>, which carries that value and the error:
//   FileResult<FileHandle> opened = FileOpen(path);
//   if (!opened.Ok()) Report(opened.error.message);
//   FileError e = RemoveFile(path);
// The reads shaped after the Windows calls (FileSize, FileSeek, FileRead, FileReadAt) keep their
// plain results: a failure there shows as 0, -1 or fewer bytes.
//
// An open returns an opaque handle that the caller passes on and closes (or
// hands to a ScopedFile); a failed open gives kInvalidHandle, which the other
// operations accept and fail on quietly.
//
// Share modes are advisory locks on the open file: an open that shares
// nothing takes an exclusive lock, an open that shares reading takes a shared
// one, so two exclusive opens by this program conflict.
//
// The split and merge engine works through FileSystem (platform/file_system.h),
// a seam over these operations that tests can make fail chosen steps.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace qihe {

// One open file. Only the backend knows what it holds.
struct FileObject;
using FileHandle = FileObject*;
inline constexpr FileHandle kInvalidHandle = nullptr;

// Access rights.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
// Share modes.
inline constexpr std::uint32_t kShareRead = 0x1u;
inline constexpr std::uint32_t kShareWrite = 0x2u;
inline constexpr std::uint32_t kShareDelete = 0x4u;
// Dispositions.
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;
// Flags.
inline constexpr std::uint32_t kFlagSequentialScan = 0x08000000u;
// Seek origins.
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kFileCurrent = 1;
inline constexpr std::uint32_t kFileEnd = 2;

// What went wrong, the same on every system.
enum class FileErrorCode {
  kNone,
  kNotFound,       // no such file or folder
  kExists,         // the name is taken
  kAccessDenied,   // permissions
  kReadOnly,       // read-only file system
  kNoSpace,        // disk or quota full
  kIo,             // the device failed
  kIsFolder,       // a folder where a file was wanted
  kNotAFile,       // a pipe, device or socket where a regular file was wanted
  kBusy,           // held by another open or another job
  kSourceChanged,  // a source ended early or changed size while it was read
  kShortWrite,     // fewer bytes reached the file than were sent
  kCancelled,      // the caller asked to stop
  kLink,           // a link where a member was wanted, which is never followed
  kTooManyFiles,   // the process or the system has too many files open
  kNameTooLong,    // a name or path longer than the system takes
  kOther,
};

// An error: its code and the reason as a program text (made by the backend,
// for example "No space left on device"). A default FileError is success.
struct FileError {
  FileErrorCode code = FileErrorCode::kNone;
  Text message;

  bool Ok() const { return code == FileErrorCode::kNone; }
};

// What an operation yields together with its outcome. On failure `value` is
// the operation's "nothing" (kInvalidHandle, kMissing, -1, an empty list).
//   FileResult<PathKind> kind = KindOf(path);
//   if (kind.value == PathKind::kOther) Report(kind.error.message);
template <typename T>
struct FileResult {
  T value{};
  FileError error;

  bool Ok() const { return error.Ok(); }
};

// Opens `path` (a program text). An omitted argument takes its default, a
// given one takes effect even when it is 0:
//   access      read and write
//   share       0 (exclusive)
//   disposition open existing only
//   flags       sequential scan
//   FileHandle h = FileOpen(path).value;      // read/write, exclusive, must exist
//   FileResult<FileHandle> r = FileOpen(path, kGenericRead, kShareRead);
FileResult<FileHandle> FileOpen(const Text& path,
                                std::optional<std::uint32_t> access = std::nullopt,
                                std::optional<std::uint32_t> share = std::nullopt,
                                std::optional<std::uint32_t> disposition = std::nullopt,
                                std::optional<std::uint32_t> flags = std::nullopt);

// Size of the open file; 0 when the handle is invalid or the call fails.
std::int64_t FileSize(FileHandle handle);

// Closes and frees the handle; kInvalidHandle is ignored.
void FileClose(FileHandle handle);

// Moves the file position (0-based). Returns the new position, or -1 on failure.
std::int64_t FileSeek(FileHandle handle, std::int64_t position,
                      std::optional<std::uint32_t> origin = std::nullopt);

// Reads up to `count` bytes at the current position. A failed or short read
// returns fewer bytes (none on an invalid handle).
Bytes FileRead(FileHandle handle, std::int32_t count);

// Reads up to `count` bytes starting at the 1-based `position`.
//   FileReadAt(h, 1, 3)  // the first three bytes
Bytes FileReadAt(FileHandle handle, std::int64_t position, std::int64_t count);

// Reads up to `into.size()` bytes at the 0-based `offset` into `into`. Another
// thread may copy from the same handle meanwhile (copies read at positions of
// their own); on Windows the file position is moved, on POSIX systems not.
// The value is the bytes read, fewer only at the end of the file (0 there),
// or -1 on failure.
//   std::int64_t n = FileReadInto(h, 0, buffer).value;
FileResult<std::int64_t> FileReadInto(FileHandle handle, std::int64_t offset,
                                      std::span<std::uint8_t> into);

// A read-only view of a window of an open file, mapped into memory so its
// bytes are read where the system caches them, without a copy. It unmaps
// itself when it goes out of scope; an empty view maps nothing.
//   FileResult<MappedView> view = MapFileWindow(h, 0, 16 << 20);
//   if (view.Ok()) crc.Update(view.value.Bytes());
class MappedView {
 public:
  MappedView() = default;
  MappedView(MappedView&& other) noexcept { *this = std::move(other); }
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView() { Unmap(); }

  // The window's bytes: valid while the view lives.
  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

 private:
  friend FileResult<MappedView> MapFileWindow(FileHandle, std::int64_t, std::int64_t);
  void Unmap();

  void* base_ = nullptr;    // where the mapping starts (a granule below data_)
  std::size_t mapped_ = 0;  // its length
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Maps `length` bytes of `handle` from the 0-based `offset` for reading,
// hinted as read once, in order. The window must lie within the file as it
// is now (kSourceChanged, "the file ended early", otherwise: a file that
// shrank). A file the system can't map (a pipe, some network and FUSE file
// systems) fails with kNotAFile, and the caller reads it instead. On POSIX
// systems the mapping does not stop another process from shortening the
// file meanwhile; reading past its new end then stops the program, so map
// only files opened here with OpenRegularFile, and only a window at a time.
//   FileResult<MappedView> view = MapFileWindow(h, 64 << 20, 16 << 20);
FileResult<MappedView> MapFileWindow(FileHandle handle, std::int64_t offset, std::int64_t length);

// Writes all of `data` at the current position. An empty array writes
// nothing and succeeds.
FileError FileWrite(FileHandle handle, const Bytes& data);

// Writes all of `data` at the 0-based `offset`, over what is there; the
// position used by FileWrite is left where the system leaves it, so a file
// is written at offsets or in order, not both at once.
//   FileWriteAt(h, 0, header);  // a header reserved earlier, filled in last
FileError FileWriteAt(FileHandle handle, std::int64_t offset, const Bytes& data);

// Owns an open file and closes it when it goes out of scope, so that no
// early return leaves one open.
//   ScopedFile in(OpenRegularFile(path).value);
//   if (!in.Valid()) return;
//   FileSize(in.Get());
class ScopedFile {
 public:
  explicit ScopedFile(FileHandle handle = kInvalidHandle) : handle_(handle) {}
  ScopedFile(ScopedFile&& other) noexcept : handle_(other.Release()) {}
  ScopedFile& operator=(ScopedFile&& other) noexcept {
    if (this != &other) {
      FileClose(handle_);
      handle_ = other.Release();
    }
    return *this;
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() { FileClose(handle_); }

  bool Valid() const { return handle_ != kInvalidHandle; }
  FileHandle Get() const { return handle_; }
  // Gives the handle up without closing it.
  FileHandle Release() { return std::exchange(handle_, kInvalidHandle); }

 private:
  FileHandle handle_;
};

// How many leading bytes of `path` name its root, or 0 when it is relative:
// "/" on Linux; on Windows also a drive ("C:/") or a share ("//server/share/").
//   PathRootSize("/a/b") == 1;  PathRootSize("C:/a") == 3 (Windows);  PathRootSize("a/b") == 0
std::size_t PathRootSize(const Text& path);

// Creates every folder along the absolute `path` up to its last "/", below
// its root (see PathRootSize). A relative path fails (kNotFound) and creates
// nothing. Folders that exist already are fine; otherwise the first failure
// ends it and is returned (for example "Permission denied").
//   MakeFolders("/a/b/")  // makes /a and /a/b
//   MakeFolders("C:/a/")  // makes C:/a (Windows)
FileError MakeFolders(const Text& path);

// Told the bytes moved so far; returning false stops the copy, which then
// fails with kCancelled.
using CopyStep = std::function<bool(std::int64_t done)>;

// Which end of a copy failed.
enum class CopySide { kSource, kTarget };

// Copies `length` bytes from `in` at offset `inOffset` to the current position
// of `out`, inside the kernel where it can (copy_file_range, which clones on
// file systems that share blocks), otherwise in bounded chunks. Holes of a
// sparse source are skipped, so the target range must read as zeros (a new or
// truncated file). kSourceChanged when the source holds fewer than
// inOffset + length bytes. `failed`, when given, says which end failed.
//   FileError e = FileCopyRange(src, 0, out, FileSize(src), {});
FileError FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out, std::int64_t length,
                        const CopyStep& onChunk = {}, CopySide* failed = nullptr);

// Whole-file operations.
Bytes ReadWholeFile(const Text& path);                          // empty when missing or unreadable
FileError WriteWholeFile(const Text& path, const Bytes& data);  // create or replace
bool FileExists(const Text& path);                              // a regular file (or link to one)
FileError CreateFolder(const Text& path);                       // one folder
Text ProgramFolder();  // the executable's folder, no trailing "/"

// What stands at a name; links are not followed.
enum class PathKind { kMissing, kFile, kFolder, kLink, kOther };

// Helpers for writing files safely beside their final names.
bool FolderExists(const Text& path);
// Whether `path` is a folder this process may create files in.
bool FolderIsWritable(const Text& path);
// What stands at `path`; the error says why for kMissing and kOther (for
// example "is a pipe, not a regular file").
FileResult<PathKind> KindOf(const Text& path);
// Names in `folder`, without "." and "..", in no particular order.
FileResult<std::vector<Text>> ListFolder(const Text& folder);
FileError RemoveFolder(const Text& path);  // an empty folder only

// Opens a regular file (or a link to one) for reading, shared with other
// readers. Anything else (a pipe, device, socket or folder) is refused with
// kNotAFile or kIsFolder without waiting on it.
FileResult<FileHandle> OpenRegularFile(const Text& path);
// Opens a regular file for reading as OpenRegularFile does, but never through
// a link: a symbolic link (on Windows any reparse point, such as a junction)
// at `path` is refused with kNotAFile, checked on what was opened, so the name
// can't be swapped for a link between a look and the open.
//   OpenRegularFileNoFollow("/d/a_part2.zip");  // a link there: kNotAFile, "is a link ..."
FileResult<FileHandle> OpenRegularFileNoFollow(const Text& path);

// Temporary files are named "." + name + ".part-" + six letters, beside the
// file they will become. Creates a new, empty, private one (0600) for
// `besidePath`, exclusively and never through a link; puts its path in
// *tempPath. Its writer sets the mode the file is to have (NewFileMode).
//   Text temp;
//   FileResult<FileHandle> out = CreateTempBeside("/d/a.zip", &temp);  // "/d/.a.zip.part-Xy12ab"
FileResult<FileHandle> CreateTempBeside(const Text& besidePath, Text* tempPath);
// Whether `fileName` (no folder) is a temporary of `name` in that scheme.
//   IsTempOf(".a.zip.part-Xy12ab", "a.zip") == true
bool IsTempOf(const Text& fileName, const Text& name);
// The name whose temporary `fileName` (no folder) is, or "" when it is none.
//   TempOwnerOf(".a.zip.part-Xy12ab") == "a.zip";  TempOwnerOf("a.zip") == ""
Text TempOwnerOf(const Text& fileName);
// Keeps the file at `path` under a new temporary name (a second link to it
// where the system allows, else by moving it), so it can be put back with
// ReplaceFile(aside, path). Links are kept as links.
FileError SetAside(const Text& path, Text* aside);
FileError ReplaceFile(const Text& from,
                      const Text& to);  // rename over `to`; a link there is replaced
FileError RemoveFile(const Text& path);
FileError SyncFile(FileHandle handle);                    // the file's bytes reach the disk
FileError SyncFolder(const Text& path);                   // the folder's names reach the disk
FileError SetFileMode(FileHandle handle, unsigned mode);  // permission bits
unsigned FileMode(FileHandle handle);                     // permission bits, 0 on failure
// The permission bits a new file gets here: 0666 less the process's umask
// (0644 under umask 022); on Windows 0666, which SetFileMode reads as writable.
//   SetFileMode(joined, NewFileMode());
unsigned NewFileMode();

// One job per set: takes an exclusive lock on the file `lockPath` (made when
// missing) for the life of the handle. Fails at once with kBusy when another
// holder has it; never waits. A lock file it makes carries a stamp that
// names the file's own identity (FileIdentity), so that a later holder can
// tell a lock file this program made from one that arrived from elsewhere
// (a copy is another file, with another identity).
//   FileResult<FileHandle> lock = LockFile("/d/.a.zip.qihe-lock");
//   if (lock.error.code == FileErrorCode::kBusy) ...
FileResult<FileHandle> LockFile(const Text& lockPath);
// Lets the lock go. The lock file is removed only when it is one LockFile
// made (IsOwnLockFile) and `lockPath` still names it; any other stays.
void UnlockFile(FileHandle lock, const Text& lockPath);
// Whether the lock file held by `lock` carries the stamp LockFile writes
// into the files it makes, naming this very file.
//   if (IsOwnLockFile(lock.value)) ...  // made here, by this program
bool IsOwnLockFile(FileHandle lock);
// The identity of an open file, as an opaque text: the same for every
// handle on one file while it exists, another for any other file on this
// machine (a copy, a file on another volume or machine). Device and inode
// on POSIX systems, volume serial and file index on Windows.
//   FileResult<Text> id = FileIdentity(lock);  // "2049:1835263" on Linux
FileResult<Text> FileIdentity(FileHandle handle);

// Lets this process hold as many files open as the system allows it: a
// split with recovery parts holds every part of a set open at once, and a
// set may have thousands. On POSIX systems the soft limit of open files is
// raised to the hard one; elsewhere nothing needs doing. Called once at a
// program's start.
//   AllowManyOpenFiles();
void AllowManyOpenFiles();

}  // namespace qihe
