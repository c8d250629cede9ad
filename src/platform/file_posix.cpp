// The file layer on POSIX (Linux): file descriptors, errno and the kernel's
// copy calls stay in this file.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {

struct FileObject {
  int fd;
};

namespace {

std::string Native(const Text& path) { return ToNative(path); }

int Fd(FileHandle handle) { return handle ? handle->fd : -1; }

FileHandle Wrap(int fd) { return fd < 0 ? kInvalidHandle : new FileObject{fd}; }

FileErrorCode CodeOf(int err) {
  switch (err) {
    case 0:
      return FileErrorCode::kNone;
    case ENOENT:
    case ENOTDIR:
      return FileErrorCode::kNotFound;
    case EEXIST:
      return FileErrorCode::kExists;
    case EACCES:
    case EPERM:
      return FileErrorCode::kAccessDenied;
    case EROFS:
      return FileErrorCode::kReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileErrorCode::kNoSpace;
    case EIO:
      return FileErrorCode::kIo;
    case EISDIR:
      return FileErrorCode::kIsFolder;
    case EBUSY:
    case EAGAIN:
      return FileErrorCode::kBusy;
    case ECANCELED:
      return FileErrorCode::kCancelled;
    default:
      return FileErrorCode::kOther;
  }
}

Text Reason(int err) {
  char buf[256];
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  return FromNative(msg);
}

// Records `err` as the thread's last error and returns it.
FileError Fail(int err) {
  FileError e{CodeOf(err), Reason(err)};
  SetLastFileError(e);
  return e;
}

FileError Fail(FileErrorCode code, const char* reason) {
  FileError e{code, FromNative(reason)};
  SetLastFileError(e);
  return e;
}

FileError FailFromErrno() { return Fail(errno ? errno : EIO); }

void Succeed() { SetLastFileError({}); }

bool Done(bool ok) {
  if (ok) {
    Succeed();
  } else {
    FailFromErrno();
  }
  return ok;
}

// What a stat says about a name that is not a regular file.
FileError NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return Fail(EISDIR);
  if (S_ISFIFO(mode)) return Fail(FileErrorCode::kNotAFile, "is a pipe, not a regular file");
  if (S_ISSOCK(mode)) return Fail(FileErrorCode::kNotAFile, "is a socket, not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return Fail(FileErrorCode::kNotAFile, "is a device, not a regular file");
  }
  return Fail(FileErrorCode::kNotAFile, "is not a regular file");
}

// Bytes moved per kernel call or per buffered chunk: large enough to run at
// disk speed, small enough to keep progress lively and memory bounded.
constexpr std::int64_t kCopyStep = 64 * 1024 * 1024;
constexpr std::size_t kBufferStep = 1024 * 1024;
constexpr std::int64_t kPageSize = 4096;

bool ReadAll(int fd, std::uint8_t* buf, std::size_t count, std::size_t* got) {
  *got = 0;
  while (*got < count) {
    ssize_t n = ::read(fd, buf + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* buf, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, buf + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Six letters for a temporary name.
std::string TempLetters() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())
                                                                << 32};
  std::string s(6, 'x');
  for (char& c : s) c = kLetters[rng() % (sizeof kLetters - 1)];
  return s;
}

// "folder/.name.part-" for a path "folder/name".
std::string TempStem(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  return folder + "." + name + ".part-";
}

}  // namespace

FileHandle FileOpen(const Text& path, std::optional<std::uint32_t> access,
                    std::optional<std::uint32_t> share, std::optional<std::uint32_t> disposition,
                    std::optional<std::uint32_t> flags) {
  const std::uint32_t acc = access.value_or(kGenericRead | kGenericWrite);
  const std::uint32_t shr = share.value_or(0);
  const std::uint32_t disp = disposition.value_or(kOpenExisting);
  const std::uint32_t flg = flags.value_or(kFlagSequentialScan);

  int mode = O_RDONLY;
  if ((acc & kGenericRead) && (acc & kGenericWrite)) {
    mode = O_RDWR;
  } else if (acc & kGenericWrite) {
    mode = O_WRONLY;
  }
  int create = 0;
  bool truncate = false;
  switch (disp) {
    case kCreateNew:
      create = O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      create = O_CREAT;
      truncate = true;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      create = O_CREAT;
      break;
    case kTruncateExisting:
      truncate = true;
      break;
    default:
      Fail(EINVAL);
      return kInvalidHandle;
  }
  if (truncate && mode == O_RDONLY) {
    Fail(EACCES);
    return kInvalidHandle;
  }
  // Non-blocking, so that a pipe without a writer can't hold the open; the
  // flag is dropped again below.
  int fd = ::open(Native(path).c_str(), mode | create | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    FailFromErrno();
    return kInvalidHandle;
  }
  auto refuse = [fd](int err) {
    ::close(fd);
    Fail(err);
    return kInvalidHandle;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Share mode: an open that lets others neither read, nor write while it
  // writes, holds the file exclusively; any other open holds it shared.
  const bool writes = (acc & kGenericWrite) != 0;
  const bool exclusive = !(shr & kShareRead) || (writes && !(shr & kShareWrite));
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return refuse(EBUSY);
  if (truncate && ::ftruncate(fd, 0) != 0) return refuse(errno);
  if (flg & kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Succeed();
  return Wrap(fd);
}

std::int64_t FileSize(FileHandle handle) {
  struct stat st {};
  if (!handle) {
    Fail(EBADF);
    return 0;
  }
  if (::fstat(Fd(handle), &st) != 0) {
    FailFromErrno();
    return 0;
  }
  Succeed();
  return static_cast<std::int64_t>(st.st_size);
}

void FileClose(FileHandle handle) {
  if (!handle) return;
  ::close(handle->fd);
  delete handle;
}

std::int64_t FileSeek(FileHandle handle, std::int64_t position,
                      std::optional<std::uint32_t> origin) {
  int whence = SEEK_SET;
  switch (origin.value_or(kFileBegin)) {
    case kFileBegin:
      whence = SEEK_SET;
      break;
    case kFileCurrent:
      whence = SEEK_CUR;
      break;
    case kFileEnd:
      whence = SEEK_END;
      break;
    default:
      Fail(EINVAL);
      return -1;
  }
  off_t r = ::lseek(Fd(handle), static_cast<off_t>(position), whence);
  if (r < 0) {
    FailFromErrno();
  } else {
    Succeed();
  }
  return static_cast<std::int64_t>(r);
}

Bytes FileRead(FileHandle handle, std::int32_t count) {
  if (!handle) {
    Fail(EBADF);
    return {};
  }
  Succeed();
  if (count <= 0) return {};
  Bytes buf(static_cast<std::size_t>(count));
  std::size_t got = 0;
  if (!ReadAll(Fd(handle), buf.data(), buf.size(), &got)) FailFromErrno();
  buf.resize(got);
  return buf;
}

std::int64_t FileReadInto(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> into) {
  if (!handle) {
    Fail(EBADF);
    return -1;
  }
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(Fd(handle), into.data() + got, into.size() - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFromErrno();
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  Succeed();
  return static_cast<std::int64_t>(got);
}

FileError FileWrite(FileHandle handle, const Bytes& data) {
  if (!handle) return Fail(EBADF);
  if (!data.empty() && !WriteAll(Fd(handle), data.data(), data.size())) return FailFromErrno();
  Succeed();
  return {};
}

namespace {

// Moves [offset, offset + length) of `in` to the current position of `out`
// through a buffer. This is where the bytes pass through the program; a
// second reader of the same bytes (a checksum) would take them here.
FileError BufferedCopy(int in, std::int64_t offset, int out, std::int64_t length,
                       std::int64_t already, const CopyStep& onChunk, CopySide* failed) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(
      std::min<std::int64_t>(length, static_cast<std::int64_t>(kBufferStep))));
  std::int64_t done = 0;
  while (done < length) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(length - done, std::int64_t(buf.size())));
    ssize_t n = ::pread(in, buf.data(), want, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failed = CopySide::kSource;
      return FailFromErrno();
    }
    if (n == 0) {
      *failed = CopySide::kSource;
      return Fail(FileErrorCode::kSourceChanged, "the file ended early");
    }
    if (!WriteAll(out, buf.data(), static_cast<std::size_t>(n))) {
      *failed = CopySide::kTarget;
      return FailFromErrno();
    }
    done += n;
    if (onChunk && !onChunk(already + done)) return Fail(ECANCELED);
  }
  return {};
}

// Copies [offset, offset + length) of `in`, which holds data throughout, to
// the current position of `out`.
FileError CopyData(int in, std::int64_t offset, int out, std::int64_t length, std::int64_t already,
                   const CopyStep& onChunk, CopySide* failed) {
  // The kernel copies (and on file systems that share blocks, clones) from
  // whole pages. From an offset inside a page, a short buffered head brings
  // the source to a page boundary and the kernel moves the rest: one copy of
  // the bytes instead of the two of a read and a write through a buffer
  // (measured 0.85 times the buffered copy's wall time for a 5-part split of
  // 1 GiB; a mapping of the source plus write took 3.4 times as long as cp).
  if (offset % kPageSize != 0) {
    const std::int64_t head = std::min(length, kPageSize - offset % kPageSize);
    FileError e = BufferedCopy(in, offset, out, head, already, onChunk, failed);
    if (!e.Ok() || head == length) return e;
    offset += head;
    length -= head;
    already += head;
  }
  std::int64_t done = 0;
  while (done < length) {
    loff_t off = static_cast<loff_t>(offset + done);
    std::size_t want = static_cast<std::size_t>(std::min(length - done, kCopyStep));
    ssize_t n = ::copy_file_range(in, &off, out, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF || errno == EPERM || errno == ETXTBSY) {
        return BufferedCopy(in, offset + done, out, length - done, already + done, onChunk, failed);
      }
      // The kernel does not say which end failed; a full disk is the target's.
      *failed = errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? CopySide::kTarget
                                                                     : CopySide::kSource;
      return FailFromErrno();
    }
    if (n == 0) {
      *failed = CopySide::kSource;
      return Fail(FileErrorCode::kSourceChanged, "the file ended early");
    }
    done += n;
    if (onChunk && !onChunk(already + done)) return Fail(ECANCELED);
  }
  return {};
}

}  // namespace

FileError FileCopyRange(FileHandle inHandle, std::int64_t inOffset, FileHandle outHandle,
                        std::int64_t length, const CopyStep& onChunk, CopySide* failed) {
  CopySide side = CopySide::kTarget;
  if (!failed) failed = &side;
  const int in = Fd(inHandle);
  const int out = Fd(outHandle);
  if (in < 0 || out < 0) {
    *failed = in < 0 ? CopySide::kSource : CopySide::kTarget;
    return Fail(EBADF);
  }
  Succeed();
  if (length <= 0) return {};
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    *failed = CopySide::kSource;
    return FailFromErrno();
  }
  if (inOffset < 0 || inOffset + length > st.st_size) {
    *failed = CopySide::kSource;
    return Fail(FileErrorCode::kSourceChanged, "the file is shorter than expected");
  }
  const std::int64_t end = inOffset + length;
  std::int64_t pos = inOffset;
  bool endsInHole = false;
  while (pos < end) {
    // Holes of a sparse source are skipped, not written: the target reads
    // zeros there, and stays sparse.
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? end : pos;
    if (data > pos) {
      const std::int64_t hole = std::min<std::int64_t>(data, end) - pos;
      if (::lseek(out, hole, SEEK_CUR) < 0) {
        *failed = CopySide::kTarget;
        return FailFromErrno();
      }
      pos += hole;
      endsInHole = true;
      if (onChunk && !onChunk(pos - inOffset)) return Fail(ECANCELED);
      continue;
    }
    off_t hole = ::lseek(in, pos, SEEK_HOLE);
    if (hole < 0 || hole <= pos) hole = end;
    const std::int64_t stretch = std::min<std::int64_t>(hole, end) - pos;
    FileError e = CopyData(in, pos, out, stretch, pos - inOffset, onChunk, failed);
    if (!e.Ok()) return e;
    pos += stretch;
    endsInHole = false;
  }
  if (endsInHole) {
    // A trailing hole still counts towards the target's length.
    const off_t here = ::lseek(out, 0, SEEK_CUR);
    struct stat ost {};
    if (here < 0 || ::fstat(out, &ost) != 0 ||
        (ost.st_size < here && ::ftruncate(out, here) != 0)) {
      *failed = CopySide::kTarget;
      return FailFromErrno();
    }
  }
  Succeed();
  return {};
}

Bytes ReadWholeFile(const Text& path) {
  FileHandle h = OpenRegularFile(path);
  if (!h) return {};
  Bytes data(static_cast<std::size_t>(FileSize(h)));
  std::size_t got = 0;
  if (!ReadAll(Fd(h), data.data(), data.size(), &got)) got = 0;
  data.resize(got);
  FileClose(h);
  return data;
}

bool WriteWholeFile(const Text& path, const Bytes& data) {
  int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Done(false);
  bool ok = WriteAll(fd, data.data(), data.size());
  int saved = errno;
  if (::close(fd) != 0 && ok) return Done(false);
  errno = saved;
  return Done(ok);
}

bool FileExists(const Text& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolder(const Text& path) { return Done(::mkdir(Native(path).c_str(), 0777) == 0); }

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

std::int64_t FileSizeOf(const Text& path) {
  struct stat st {};
  if (::stat(Native(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool FolderIsWritable(const Text& path) {
  const std::string native = ToNative(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::access(native.c_str(), W_OK | X_OK) == 0;
}

bool FolderExists(const Text& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PathKind KindOf(const Text& path) {
  struct stat st {};
  if (::lstat(Native(path).c_str(), &st) != 0) {
    FailFromErrno();
    return PathKind::kMissing;
  }
  Succeed();
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  NotAFile(st.st_mode);
  return PathKind::kOther;
}

std::vector<Text> ListFolder(const Text& folder) {
  std::vector<Text> names;
  DIR* dir = ::opendir(Native(folder).c_str());
  if (!dir) {
    FailFromErrno();
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(FromNative(name));
  }
  ::closedir(dir);
  Succeed();
  return names;
}

bool RemoveFolder(const Text& path) { return Done(::rmdir(Native(path).c_str()) == 0); }

FileHandle OpenRegularFile(const Text& path) {
  const std::string native = Native(path);
  // Look before opening: opening a pipe or a device may wait or have effects.
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    FailFromErrno();
    return kInvalidHandle;
  }
  if (!S_ISREG(st.st_mode)) {
    NotAFile(st.st_mode);
    return kInvalidHandle;
  }
  // The name may change between the look and the open: open without waiting
  // and look again at what was opened.
  int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    FailFromErrno();
    return kInvalidHandle;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    if (S_ISREG(st.st_mode)) {
      Fail(err);
    } else {
      NotAFile(st.st_mode);
    }
    return kInvalidHandle;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    Fail(EBUSY);
    return kInvalidHandle;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Succeed();
  return Wrap(fd);
}

FileHandle CreateTempBeside(const Text& besidePath, Text* tempPath) {
  const std::string stem = TempStem(Native(besidePath));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + TempLetters();
    // O_EXCL: a new file only, and never through a link standing at the name.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (tempPath) *tempPath = FromNative(name);
      Succeed();
      return Wrap(fd);
    }
    if (errno != EEXIST) break;
  }
  FailFromErrno();
  return kInvalidHandle;
}

bool SetAside(const Text& path, Text* aside) {
  const std::string from = Native(path);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Done(false);
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    NotAFile(st.st_mode);  // only files and links are set aside
    return false;
  }
  const std::string stem = TempStem(from);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + TempLetters();
    // A second link keeps the name in place until the new file replaces it.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), 0) == 0) {
      *aside = FromNative(name);
      return Done(true);
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) break;
    // No links here: move it aside instead.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      *aside = FromNative(name);
      return Done(true);
    }
    if (errno != EEXIST) break;
  }
  return Done(false);
}

bool ReplaceFile(const Text& from, const Text& to) {
  return Done(::rename(Native(from).c_str(), Native(to).c_str()) == 0);
}

bool RemoveFile(const Text& path) { return Done(::unlink(Native(path).c_str()) == 0); }

bool SyncFile(FileHandle handle) { return Done(handle && ::fsync(Fd(handle)) == 0); }

bool SyncFolder(const Text& path) {
  int fd = ::open(Native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Done(false);
  const bool ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return Done(ok);
}

bool SetFileMode(FileHandle handle, unsigned mode) {
  return Done(handle && ::fchmod(Fd(handle), static_cast<mode_t>(mode & 07777)) == 0);
}

unsigned FileMode(FileHandle handle) {
  struct stat st {};
  if (!handle || ::fstat(Fd(handle), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

FileHandle LockFile(const Text& lockPath) {
  const std::string native = Native(lockPath);
  // A holder removes the file before it lets go; an open that raced with that
  // removal holds a lock on a file nobody else will see, and tries again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      FailFromErrno();
      return kInvalidHandle;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) {
        Fail(FileErrorCode::kBusy, "held by another job");
      } else {
        Fail(err);
      }
      return kInvalidHandle;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(native.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      Succeed();
      return Wrap(fd);
    }
    ::close(fd);
  }
  Fail(FileErrorCode::kBusy, "held by another job");
  return kInvalidHandle;
}

void UnlockFile(FileHandle lock, const Text& lockPath) {
  if (!lock) return;
  ::unlink(Native(lockPath).c_str());
  FileClose(lock);
}

}  // namespace qihe
