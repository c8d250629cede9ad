// The file layer on POSIX (Linux): file descriptors, errno and the kernel's
// copy calls stay in this file. What is the same on every system is in
// file.cpp; this file supplies the steps file_backend.h names.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/file_backend.h"

namespace qihe {

struct FileObject {
  int fd;
};

using namespace backend;

namespace {

struct FdTraits {
  using Native = int;
  static int Invalid() { return -1; }
  static bool Valid(int fd) { return fd >= 0; }
  static void Close(int fd) { ::close(fd); }
};
// A file descriptor that closes itself.
using ScopedFd = Scoped<FdTraits>;

// A handle that owns the descriptor from now on.
FileHandle Wrap(ScopedFd& fd) { return new FileObject{fd.Release()}; }

std::string Native(const Text& path) { return ToNative(path); }

// The portable code of each system error this layer tells apart; any other
// is kOther.
const CodeGroup kCodes[] = {
    {FileErrorCode::kNotFound, {ENOENT, ENOTDIR}},
    {FileErrorCode::kExists, {EEXIST}},
    {FileErrorCode::kAccessDenied, {EACCES, EPERM}},
    {FileErrorCode::kReadOnly, {EROFS}},
    {FileErrorCode::kNoSpace, {ENOSPC, EDQUOT, EFBIG}},
    {FileErrorCode::kIo, {EIO}},
    {FileErrorCode::kIsFolder, {EISDIR}},
    {FileErrorCode::kBusy, {EBUSY, EAGAIN}},
    {FileErrorCode::kCancelled, {ECANCELED}},
    {FileErrorCode::kTooManyFiles, {EMFILE, ENFILE}},
    {FileErrorCode::kNameTooLong, {ENAMETOOLONG}},
};

FileErrorCode CodeOf(int err) { return err == 0 ? FileErrorCode::kNone : CodeIn(kCodes, err); }

FileError ErrorOf(int err) {
  char buf[256];
  return {CodeOf(err), FromNative(::strerror_r(err, buf, sizeof buf))};
}

FileResult<FileHandle> Refused(FileError error) { return {kInvalidHandle, std::move(error)}; }

// What a stat says about a name that is not a regular file.
FileError NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return ErrorOf(EISDIR);
  if (S_ISFIFO(mode)) return Failure(FileErrorCode::kNotAFile, "is a pipe, not a regular file");
  if (S_ISSOCK(mode)) return Failure(FileErrorCode::kNotAFile, "is a socket, not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return Failure(FileErrorCode::kNotAFile, "is a device, not a regular file");
  }
  return Failure(FileErrorCode::kNotAFile, "is not a regular file");
}

// Errors of link() that mean the file system has no second links.
bool NoLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

// Bytes moved per kernel call: large enough to run at disk speed, small
// enough to keep progress lively.
constexpr std::int64_t kCopyStep = 64 * 1024 * 1024;
constexpr std::int64_t kPageSize = 4096;

// Copies [offset, offset + length) of `in`, which holds data throughout, to
// the current position of `out`.
FileError CopyData(FileHandle in, std::int64_t offset, FileHandle out, std::int64_t length,
                   std::int64_t already, const CopyStep& onChunk, CopySide* failed) {
  // The kernel copies (and on file systems that share blocks, clones) from
  // whole pages. From an offset inside a page, a short buffered head brings
  // the source to a page boundary and the kernel moves the rest: one copy of
  // the bytes instead of the two of a read and a write through a buffer
  // (measured 0.85 times the buffered copy's wall time for a 5-part split of
  // 1 GiB; a mapping of the source plus write took 3.4 times as long as cp).
  if (offset % kPageSize != 0) {
    const std::int64_t head = std::min(length, kPageSize - offset % kPageSize);
    FileError e = BufferedCopy(in, offset, out, -1, head, already, onChunk, failed);
    if (!e.Ok() || head == length) return e;
    offset += head;
    length -= head;
    already += head;
  }
  std::int64_t done = 0;
  while (done < length) {
    loff_t off = static_cast<loff_t>(offset + done);
    std::size_t want = static_cast<std::size_t>(std::min(length - done, kCopyStep));
    ssize_t n = ::copy_file_range(in->fd, &off, out->fd, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF || errno == EPERM || errno == ETXTBSY) {
        return BufferedCopy(in, offset + done, out, -1, length - done, already + done, onChunk,
                            failed);
      }
      // The kernel does not say which end failed; a full disk is the target's.
      *failed = errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? CopySide::kTarget
                                                                     : CopySide::kSource;
      return LastSystemError();
    }
    if (n == 0) {
      *failed = CopySide::kSource;
      return EndedEarly();
    }
    done += n;
    if (onChunk && !onChunk(already + done)) return SystemError(Cause::kCancelled);
  }
  return {};
}

// A trailing hole still counts towards the target's length: stretches `out`
// to its position.
FileError CoverTrailingHole(int out) {
  const off_t here = ::lseek(out, 0, SEEK_CUR);
  struct stat st {};
  return Done(here >= 0 && ::fstat(out, &st) == 0 &&
              (st.st_size >= here || ::ftruncate(out, here) == 0));
}

}  // namespace

namespace backend {

FileError LastSystemError() { return ErrorOf(errno ? errno : EIO); }

FileError SystemError(Cause cause) {
  static constexpr int kErrno[] = {EINVAL, EBADF, ECANCELED};  // in Cause's order
  return ErrorOf(kErrno[static_cast<int>(cause)]);
}

FileResult<FileHandle> OpenFile(const Text& path, const OpenMode& mode) {
  int access = O_RDONLY;
  if ((mode.access & kGenericRead) && (mode.access & kGenericWrite)) {
    access = O_RDWR;
  } else if (mode.access & kGenericWrite) {
    access = O_WRONLY;
  }
  // What open() is told for each disposition, from kCreateNew on, and
  // whether the file is emptied.
  static constexpr struct {
    int create;
    bool truncate;
  } kDispositions[] = {
      {O_CREAT | O_EXCL, false}, {O_CREAT, true}, {0, false}, {O_CREAT, false}, {0, true}};
  const auto& disposition = kDispositions[mode.disposition - kCreateNew];
  if (disposition.truncate && access == O_RDONLY) return Refused(ErrorOf(EACCES));
  // Non-blocking, so that a pipe without a writer can't hold the open; the
  // flag is dropped again below.
  ScopedFd fd(::open(Native(path).c_str(),
                     access | disposition.create | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (!fd.Valid()) return Refused(LastSystemError());
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Refused(LastSystemError());
  if (S_ISDIR(st.st_mode)) return Refused(ErrorOf(EISDIR));
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  // Share mode: an open that lets others neither read, nor write while it
  // writes, holds the file exclusively; any other open holds it shared.
  const bool writes = (mode.access & kGenericWrite) != 0;
  const bool exclusive = !(mode.share & kShareRead) || (writes && !(mode.share & kShareWrite));
  if (::flock(fd.Get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return Refused(ErrorOf(EBUSY));
  }
  if (disposition.truncate && ::ftruncate(fd.Get(), 0) != 0) return Refused(LastSystemError());
  if (mode.flags & kFlagSequentialScan) ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return {Wrap(fd), {}};
}

FileResult<FileHandle> CreateNewFile(const Text& path) {
  // O_EXCL: a new file only, and never through a link standing at the name.
  // Private (0600) until its writer gives it its final mode.
  ScopedFd fd(
      ::open(Native(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return Refused(LastSystemError());
  return {Wrap(fd), {}};
}

FileResult<FileHandle> CreateOrTruncate(const Text& path) {
  ScopedFd fd(::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.Valid()) return Refused(LastSystemError());
  return {Wrap(fd), {}};
}

FileError CloseFile(FileHandle handle) {
  FileError closed = Done(::close(handle->fd) == 0);
  delete handle;
  return closed;
}

FileResult<std::int64_t> SizeOf(FileHandle handle) {
  struct stat st {};
  if (::fstat(handle->fd, &st) != 0) return {-1, LastSystemError()};
  return {static_cast<std::int64_t>(st.st_size), {}};
}

std::int64_t SeekFile(FileHandle handle, std::int64_t position, std::uint32_t origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};  // kFileBegin, ...
  return static_cast<std::int64_t>(
      ::lseek(handle->fd, static_cast<off_t>(position), kWhence[origin]));
}

FileError ReadSome(FileHandle handle, std::int64_t offset, std::uint8_t* buf, std::size_t count,
                   std::size_t* got) {
  *got = 0;
  for (;;) {
    const ssize_t n = offset < 0 ? ::read(handle->fd, buf, count)
                                 : ::pread(handle->fd, buf, count, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastSystemError();
  }
}

FileError WriteSome(FileHandle handle, std::int64_t offset, const std::uint8_t* buf,
                    std::size_t count, std::size_t* wrote) {
  *wrote = 0;
  for (;;) {
    const ssize_t n = offset < 0 ? ::write(handle->fd, buf, count)
                                 : ::pwrite(handle->fd, buf, count, static_cast<off_t>(offset));
    if (n > 0) {
      *wrote = static_cast<std::size_t>(n);
      return {};
    }
    if (n == 0) return ErrorOf(ENOSPC);
    if (errno != EINTR) return LastSystemError();
  }
}

FileError CopyRange(FileHandle in, std::int64_t inOffset, std::int64_t /*inSize*/, FileHandle out,
                    std::int64_t length, const CopyStep& onChunk, CopySide* failed) {
  const std::int64_t end = inOffset + length;
  std::int64_t pos = inOffset;
  bool endsInHole = false;
  while (pos < end) {
    // Holes of a sparse source are skipped, not written: the target reads
    // zeros there, and stays sparse.
    off_t data = ::lseek(in->fd, pos, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? end : pos;
    if (data > pos) {
      const std::int64_t hole = std::min<std::int64_t>(data, end) - pos;
      if (::lseek(out->fd, hole, SEEK_CUR) < 0) {
        *failed = CopySide::kTarget;
        return LastSystemError();
      }
      pos += hole;
      endsInHole = true;
      if (onChunk && !onChunk(pos - inOffset)) return SystemError(Cause::kCancelled);
      continue;
    }
    off_t hole = ::lseek(in->fd, pos, SEEK_HOLE);
    if (hole < 0 || hole <= pos) hole = end;
    const std::int64_t stretch = std::min<std::int64_t>(hole, end) - pos;
    FileError e = CopyData(in, pos, out, stretch, pos - inOffset, onChunk, failed);
    if (!e.Ok()) return e;
    pos += stretch;
    endsInHole = false;
  }
  FileError covered = endsInHole ? CoverTrailingHole(out->fd) : FileError{};
  if (!covered.Ok()) *failed = CopySide::kTarget;
  return covered;
}

std::int64_t MapGranularity() {
  static const std::int64_t page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  return page;
}

FileError MapRange(FileHandle handle, std::int64_t start, std::size_t length, void** base) {
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, handle->fd, start);
  if (mapped == MAP_FAILED) {
    if (errno == ENODEV) return Failure(FileErrorCode::kNotAFile, "the file can't be mapped");
    return LastSystemError();
  }
  ::madvise(mapped, length, MADV_SEQUENTIAL);
  *base = mapped;
  return {};
}

void UnmapRange(void* base, std::size_t length) { ::munmap(base, length); }

FileError SetAsideAs(const Text& path, const Text& name) {
  const std::string from = Native(path);
  const std::string to = Native(name);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return LastSystemError();
  // Only files and links are set aside.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return NotAFile(st.st_mode);
  // A second link keeps the name in place until the new file replaces it.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) return {};
  if (errno == EEXIST || !NoLinks(errno)) return LastSystemError();
  // No links here: move it aside instead.
  return Done(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0);
}

FileResult<FileHandle> TryLock(const Text& lockPath, bool /*lastTry*/, bool* created) {
  const std::string native = Native(lockPath);
  // Made here, or opened as it stands: which one, the lock's owner needs to know.
  int opened = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  *created = opened >= 0;
  if (opened < 0 && errno == EEXIST) {
    opened = ::open(native.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0 && errno == ENOENT) return {};  // removed meanwhile: try again
  }
  ScopedFd fd(opened);
  if (!fd.Valid()) return Refused(LastSystemError());
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.Get(), F_OFD_SETLK, &lock) != 0) {
    return Refused(errno == EAGAIN || errno == EACCES ? HeldElsewhere() : LastSystemError());
  }
  // Still the file at that name?
  struct stat held {};
  struct stat named {};
  if (::fstat(fd.Get(), &held) != 0 || ::lstat(native.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return {};
  }
  return {Wrap(fd), {}};
}

FileResult<Text> IdentityOf(FileHandle handle) {
  struct stat st {};
  if (::fstat(handle->fd, &st) != 0) return {{}, LastSystemError()};
  Text identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // A freed inode number is soon given to a new file; where the file system
  // keeps a birth time, it tells the two apart.
  struct statx born {};
  if (::statx(handle->fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 &&
      (born.stx_mask & STATX_BTIME) != 0) {
    identity += ":" + std::to_string(born.stx_btime.tv_sec) + "." +
                std::to_string(born.stx_btime.tv_nsec);
  }
  return {identity, {}};
}

bool StillNamed(const Text& path, FileHandle handle) {
  struct stat held {};
  struct stat named {};
  return ::fstat(handle->fd, &held) == 0 && ::lstat(Native(path).c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::size_t LastSeparator(const Text& path) { return path.rfind('/'); }

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace backend

FileError CreateFolder(const Text& path) { return Done(::mkdir(Native(path).c_str(), 0777) == 0); }

std::size_t PathRootSize(const Text& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

Text ProgramFolder() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  buf.resize(static_cast<std::size_t>(n));
  std::size_t slash = buf.rfind('/');
  buf.resize(slash == 0 ? 1 : slash);
  return FromNative(buf);
}

bool FileExists(const Text& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const Text& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderIsWritable(const Text& path) {
  return FolderExists(path) && ::access(Native(path).c_str(), W_OK | X_OK) == 0;
}

FileResult<PathKind> KindOf(const Text& path) {
  struct stat st {};
  if (::lstat(Native(path).c_str(), &st) != 0) return {PathKind::kMissing, LastSystemError()};
  if (S_ISREG(st.st_mode)) return {PathKind::kFile, {}};
  if (S_ISDIR(st.st_mode)) return {PathKind::kFolder, {}};
  if (S_ISLNK(st.st_mode)) return {PathKind::kLink, {}};
  return {PathKind::kOther, NotAFile(st.st_mode)};
}

FileResult<std::vector<Text>> ListFolder(const Text& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Native(folder).c_str()), ::closedir);
  if (!dir) return {{}, LastSystemError()};
  std::vector<Text> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(FromNative(name));
  }
  return {std::move(names), {}};
}

FileError RemoveFolder(const Text& path) { return Done(::rmdir(Native(path).c_str()) == 0); }

namespace {

FileError IsALink() {
  return Failure(FileErrorCode::kLink, "is a symbolic link, which is not followed");
}

// The regular file open in `fd` made ready for reading: looked at again
// (the name may have changed since it was looked at), shared-locked.
FileResult<FileHandle> ReadyToRead(ScopedFd& fd) {
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Refused(LastSystemError());
  if (!S_ISREG(st.st_mode)) return Refused(NotAFile(st.st_mode));
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  if (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) return Refused(ErrorOf(EBUSY));
  ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return {Wrap(fd), {}};
}

}  // namespace

FileResult<FileHandle> OpenRegularFile(const Text& path) {
  const std::string native = Native(path);
  // Look before opening: opening a pipe or a device may wait or have effects.
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return Refused(LastSystemError());
  if (!S_ISREG(st.st_mode)) return Refused(NotAFile(st.st_mode));
  // The name may change between the look and the open: open without waiting.
  ScopedFd fd(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return Refused(LastSystemError());
  return ReadyToRead(fd);
}

FileResult<FileHandle> OpenRegularFileNoFollow(const Text& path) {
  const std::string native = Native(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return Refused(LastSystemError());
  if (S_ISLNK(st.st_mode)) return Refused(IsALink());
  if (!S_ISREG(st.st_mode)) return Refused(NotAFile(st.st_mode));
  // A link put there since the look fails the open (ELOOP) rather than being followed.
  ScopedFd fd(::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return Refused(errno == ELOOP ? IsALink() : LastSystemError());
  return ReadyToRead(fd);
}

FileError ReplaceFile(const Text& from, const Text& to) {
  return Done(::rename(Native(from).c_str(), Native(to).c_str()) == 0);
}

FileError RemoveFile(const Text& path) { return Done(::unlink(Native(path).c_str()) == 0); }

FileError SyncFile(FileHandle handle) {
  if (!handle) return SystemError(Cause::kBadHandle);
  return Done(::fsync(handle->fd) == 0);
}

FileError SyncFolder(const Text& path) {
  const ScopedFd fd(::open(Native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return Done(fd.Valid() && ::fsync(fd.Get()) == 0);
}

FileError SetFileMode(FileHandle handle, unsigned mode) {
  if (!handle) return SystemError(Cause::kBadHandle);
  return Done(::fchmod(handle->fd, static_cast<mode_t>(mode & 07777)) == 0);
}

unsigned FileMode(FileHandle handle) {
  struct stat st {};
  if (!handle || ::fstat(handle->fd, &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

unsigned NewFileMode() {
  // Linux shows the umask in /proc; setting it to read it back would race
  // other threads making files, so that is only the fallback.
  mode_t mask = 0;
  bool known = false;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (!known && std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        known = true;
      }
    }
    std::fclose(status);
  }
  if (!known) {
    mask = ::umask(022);
    ::umask(mask);
  }
  return static_cast<unsigned>(0666 & ~mask);
}

void AllowManyOpenFiles() {
  rlimit open{};
  if (::getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur >= open.rlim_max) return;
  open.rlim_cur = open.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &open);  // best effort: the limit stays as it was
}

}  // namespace qihe
