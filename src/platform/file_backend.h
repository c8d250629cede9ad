#pragma once
// What the portable half of the file layer (file.cpp) asks of each system's
// backend (file_posix.cpp, file_win32.cpp), and the portable pieces the
// backends build on in turn. Only src/platform includes this header.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "platform/file.h"

namespace qihe::backend {

// Bytes per buffered read and write: large enough to run at disk speed, small
// enough to keep progress lively and memory bounded.
inline constexpr std::int64_t kBufferStep = 1024 * 1024;

// ---- Steps each backend implements ----

// The error of the system call that just failed (errno, GetLastError());
// an I/O error when the system left none.
FileError LastSystemError();

// Failures the portable half finds itself, told in the system's own words.
enum class Cause {
  kBadArgument,  // a disposition or origin outside the known values
  kBadHandle,    // kInvalidHandle where an open file was wanted
  kCancelled,    // the caller's CopyStep asked to stop
};
FileError SystemError(Cause cause);

// FileOpen's arguments with their defaults filled in; the disposition is one
// of the known five.
struct OpenMode {
  std::uint32_t access;
  std::uint32_t share;
  std::uint32_t disposition;
  std::uint32_t flags;
};
FileResult<FileHandle> OpenFile(const Text& path, const OpenMode& mode);

// A new, empty, private file at `path`, made exclusively and never through a
// link: kExists when the name is taken.
FileResult<FileHandle> CreateNewFile(const Text& path);

// `path` created, or emptied when it exists, for writing (WriteWholeFile).
FileResult<FileHandle> CreateOrTruncate(const Text& path);

// Closes and frees `handle` (valid), and says whether the close succeeded.
FileError CloseFile(FileHandle handle);

// Size of the open file `handle` (valid).
FileResult<std::int64_t> SizeOf(FileHandle handle);

// Moves the position of `handle` (valid); `origin` is kFileBegin, kFileCurrent
// or kFileEnd. The new position, or -1.
std::int64_t SeekFile(FileHandle handle, std::int64_t position, std::uint32_t origin);

// One read of up to `count` bytes into `buf` at the 0-based `offset`, or at
// the file position when offset < 0; *got is 0 at the end of the file.
FileError ReadSome(FileHandle handle, std::int64_t offset, std::uint8_t* buf, std::size_t count,
                   std::size_t* got);

// One write of up to `count` bytes from `buf` (count > 0) at `offset`, or at
// the file position when offset < 0. A write that takes nothing fails as a
// full disk.
FileError WriteSome(FileHandle handle, std::int64_t offset, const std::uint8_t* buf,
                    std::size_t count, std::size_t* wrote);

// The rest of FileCopyRange, after the portable checks: `in` and `out` are
// valid, 0 <= inOffset, inOffset + length <= inSize and length > 0; `failed`
// is never null.
FileError CopyRange(FileHandle in, std::int64_t inOffset, std::int64_t inSize, FileHandle out,
                    std::int64_t length, const CopyStep& onChunk, CopySide* failed);

// The alignment a mapping's start must have: the page size on POSIX
// systems, the allocation granularity on Windows.
std::int64_t MapGranularity();

// Maps `length` bytes (length > 0) of `handle` (valid) read-only from
// `start`, a multiple of MapGranularity(), hinted as read in order; *base
// gets the address. kNotAFile when the file can't be mapped.
FileError MapRange(FileHandle handle, std::int64_t start, std::size_t length, void** base);

// Unmaps what MapRange mapped at `base`.
void UnmapRange(void* base, std::size_t length);

// One try at keeping `path` under the temporary name `name` (see SetAside):
// kExists when the name is taken.
FileError SetAsideAs(const Text& path, const Text& name);

// One try at holding the lock file (see LockFile). Its value is the held
// handle; kInvalidHandle with no error when the file was removed under the
// open (try again). `lastTry` says no further try follows. *created says
// whether this try made the file (it stood nowhere before).
FileResult<FileHandle> TryLock(const Text& lockPath, bool lastTry, bool* created);

// The identity of the open file `handle` (valid): device and file number,
// or volume serial and file index, as "<volume>:<file>".
FileResult<Text> IdentityOf(FileHandle handle);

// Whether `path` still names the very file `handle` (valid) holds; a link
// at `path` is not followed.
bool StillNamed(const Text& path, FileHandle handle);

// Where the last folder separator of `path` is, or Text::npos.
std::size_t LastSeparator(const Text& path);

// Told apart from other processes' temporary names.
std::uint64_t ProcessId();

// ---- Portable pieces the backends use (file.cpp) ----

// A system handle that closes itself, so that no early return leaks one
// (after LevelDB's ScopedHandle). `Traits` names the handle's type and says
// which values are valid and how one is closed:
//   struct FdTraits {
//     using Native = int;
//     static int Invalid() { return -1; }
//     static bool Valid(int fd) { return fd >= 0; }
//     static void Close(int fd) { ::close(fd); }
//   };
//   Scoped<FdTraits> fd(::open(...));
//   if (!fd.Valid()) return Refused(LastSystemError());
template <typename Traits>
class Scoped {
 public:
  using Native = typename Traits::Native;

  explicit Scoped(Native native) : native_(native) {}
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  ~Scoped() {
    if (Valid()) Traits::Close(native_);
  }

  bool Valid() const { return Traits::Valid(native_); }
  Native Get() const { return native_; }
  // Gives the handle up without closing it.
  Native Release() { return std::exchange(native_, Traits::Invalid()); }

 private:
  Native native_;
};

// System error numbers that map to one portable code.
struct CodeGroup {
  FileErrorCode code;
  std::initializer_list<std::int64_t> errors;
};

// The code of the group that lists `error`, or kOther.
//   CodeIn(kCodes, ENOENT) == FileErrorCode::kNotFound
FileErrorCode CodeIn(std::span<const CodeGroup> groups, std::int64_t error);

// Success, or LastSystemError().
FileError Done(bool ok);

// An error this layer names itself: `reason` is a native text.
FileError Failure(FileErrorCode code, const char* reason);

// The source ran out before the range did.
FileError EndedEarly();

// Another job holds the lock.
FileError HeldElsewhere();

// Writes all `count` bytes of `buf` at `offset` (or at the position when
// offset < 0), one WriteSome after another.
FileError WriteAll(FileHandle handle, std::int64_t offset, const std::uint8_t* buf,
                   std::size_t count);

// Moves [offset, offset + length) of `in` to `out` at `outOffset` (or at its
// position when outOffset < 0) through a bounded buffer. `already` bytes of
// the whole copy were moved before; onChunk is told the running total.
FileError BufferedCopy(FileHandle in, std::int64_t offset, FileHandle out, std::int64_t outOffset,
                       std::int64_t length, std::int64_t already, const CopyStep& onChunk,
                       CopySide* failed);

}  // namespace qihe::backend
