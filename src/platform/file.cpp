#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/codepage.h"

namespace qihe {
namespace {

std::string Native(const Text& path) { return ToNative(path); }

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

std::uint32_t BufferedCopy(int in, std::int64_t offset, int out, std::int64_t length,
                           std::int64_t already,
                           const std::function<void(std::int64_t)>& onChunk) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(
      std::min<std::int64_t>(length, static_cast<std::int64_t>(kBufferStep))));
  std::int64_t done = 0;
  while (done < length) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(length - done, std::int64_t(buf.size())));
    ssize_t n = ::pread(in, buf.data(), want, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<std::uint32_t>(errno);
    }
    if (n == 0) return ENODATA;
    if (!WriteAll(out, buf.data(), static_cast<std::size_t>(n))) {
      return static_cast<std::uint32_t>(errno);
    }
    done += n;
    if (onChunk) onChunk(already + done);
  }
  return 0;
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
    case kCreateNew: create = O_CREAT | O_EXCL; break;
    case kCreateAlways: create = O_CREAT; truncate = true; break;
    case kOpenExisting: break;
    case kOpenAlways: create = O_CREAT; break;
    case kTruncateExisting: truncate = true; break;
    default: errno = EINVAL; return kInvalidHandle;
  }
  if (truncate && mode == O_RDONLY) {
    errno = EACCES;
    return kInvalidHandle;
  }
  int fd = ::open(Native(path).c_str(), mode | create | O_CLOEXEC, 0666);
  if (fd < 0) return kInvalidHandle;

  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return kInvalidHandle;
  }
  // Share mode: an open that lets others neither read, nor write while it
  // writes, holds the file exclusively; any other open holds it shared.
  const bool writes = (acc & kGenericWrite) != 0;
  const bool exclusive = !(shr & kShareRead) || (writes && !(shr & kShareWrite));
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    errno = EBUSY;
    return kInvalidHandle;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return kInvalidHandle;
  }
  if (flg & kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

std::int64_t FileSize(FileHandle handle) {
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

void FileClose(FileHandle handle) {
  if (handle >= 0) ::close(handle);
}

std::int64_t FileSeek(FileHandle handle, std::int64_t position, std::optional<std::uint32_t> origin) {
  int whence = SEEK_SET;
  switch (origin.value_or(kFileBegin)) {
    case kFileBegin: whence = SEEK_SET; break;
    case kFileCurrent: whence = SEEK_CUR; break;
    case kFileEnd: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
  }
  off_t r = ::lseek(handle, static_cast<off_t>(position), whence);
  return static_cast<std::int64_t>(r);
}

Bytes FileRead(FileHandle handle, std::int32_t count) {
  errno = 0;
  if (count <= 0) return {};
  Bytes buf(static_cast<std::size_t>(count));
  std::size_t got = 0;
  if (handle < 0) {
    errno = EBADF;
    return {};
  }
  int saved = 0;
  if (!ReadAll(handle, buf.data(), buf.size(), &got)) saved = errno;
  buf.resize(got);
  errno = saved;
  return buf;
}

Bytes FileReadAt(FileHandle handle, std::int64_t position, std::int64_t count) {
  if (position < 1) {
    errno = EINVAL;
    return {};
  }
  if (FileSeek(handle, position - 1, kFileBegin) < 0) return {};
  // One call moves at most one read's worth; larger requests are cut to what
  // fits a signed 32-bit count.
  return FileRead(handle, static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX)));
}

std::uint32_t FileWrite(FileHandle handle, const Bytes& data) {
  errno = 0;
  if (handle < 0) return EBADF;
  if (data.empty()) return 0;
  if (!WriteAll(handle, data.data(), data.size())) return static_cast<std::uint32_t>(errno);
  return 0;
}

bool MakeFolders(const Text& path) {
  if (path.empty() || path[0] != '/') return false;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = path.find('/', pos);
    if (found == Text::npos) return true;
    CreateFolder(path.substr(0, found + 1));
    pos = found + 1;
  }
}

namespace {

// Copies [offset, offset + length) of `in`, which holds data throughout, to
// the current position of `out`.
std::uint32_t CopyData(int in, std::int64_t offset, int out, std::int64_t length,
                       std::int64_t already, const std::function<void(std::int64_t)>& onChunk) {
  // The kernel copies whole pages fastest; from an offset inside a page, a
  // plain read and write through a buffer is quicker.
  if (offset % kPageSize != 0) return BufferedCopy(in, offset, out, length, already, onChunk);
  std::int64_t done = 0;
  while (done < length) {
    loff_t off = static_cast<loff_t>(offset + done);
    std::size_t want = static_cast<std::size_t>(std::min(length - done, kCopyStep));
    ssize_t n = ::copy_file_range(in, &off, out, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF || errno == EPERM || errno == ETXTBSY) {
        return BufferedCopy(in, offset + done, out, length - done, already + done, onChunk);
      }
      return static_cast<std::uint32_t>(errno);
    }
    if (n == 0) return ENODATA;
    done += n;
    if (onChunk) onChunk(already + done);
  }
  return 0;
}

}  // namespace

std::uint32_t FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out,
                            std::int64_t length, const std::function<void(std::int64_t)>& onChunk) {
  if (in < 0 || out < 0) return EBADF;
  if (length <= 0) return 0;
  struct stat st {};
  if (::fstat(in, &st) != 0) return static_cast<std::uint32_t>(errno);
  if (inOffset < 0 || inOffset + length > st.st_size) return ENODATA;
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
      if (::lseek(out, hole, SEEK_CUR) < 0) return static_cast<std::uint32_t>(errno);
      pos += hole;
      endsInHole = true;
      if (onChunk) onChunk(pos - inOffset);
      continue;
    }
    off_t hole = ::lseek(in, pos, SEEK_HOLE);
    if (hole < 0 || hole <= pos) hole = end;
    const std::int64_t stretch = std::min<std::int64_t>(hole, end) - pos;
    if (std::uint32_t code = CopyData(in, pos, out, stretch, pos - inOffset, onChunk)) return code;
    pos += stretch;
    endsInHole = false;
  }
  if (endsInHole) {
    // A trailing hole still counts towards the target's length.
    const off_t here = ::lseek(out, 0, SEEK_CUR);
    struct stat ost {};
    if (here < 0 || ::fstat(out, &ost) != 0) return static_cast<std::uint32_t>(errno);
    if (ost.st_size < here && ::ftruncate(out, here) != 0) return static_cast<std::uint32_t>(errno);
  }
  return 0;
}

Bytes ReadWholeFile(const Text& path) {
  int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Bytes data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    if (!ReadAll(fd, data.data(), data.size(), &got)) got = 0;
    data.resize(got);
  }
  ::close(fd);
  return data;
}

bool WriteWholeFile(const Text& path, const Bytes& data) {
  int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data.data(), data.size());
  int saved = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = saved;
  return ok;
}

bool FileExists(const Text& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CreateFolder(const Text& path) { ::mkdir(Native(path).c_str(), 0777); }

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

bool FolderExists(const Text& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileHandle CreateTempBeside(const Text& besidePath, Text* tempPath) {
  std::string native = Native(besidePath);
  std::size_t slash = native.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  std::string templ = folder + "." + name + ".part-XXXXXX";
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return kInvalidHandle;
  if (tempPath) *tempPath = FromNative(templ);
  return fd;
}

bool ReplaceFile(const Text& from, const Text& to) {
  return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool RemoveFile(const Text& path) { return ::unlink(Native(path).c_str()) == 0; }

bool SetFileMode(FileHandle handle, unsigned mode) {
  return handle >= 0 && ::fchmod(handle, static_cast<mode_t>(mode & 07777)) == 0;
}

unsigned FileMode(FileHandle handle) {
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

Text ErrorText(std::uint32_t code) {
  char buf[256];
  const char* msg = ::strerror_r(static_cast<int>(code), buf, sizeof buf);
  return FromNative(msg);
}

}  // namespace qihe
