// The half of the file layer that is the same on every system: argument
// checks, the loops over reads and writes, temporary names and the retries
// around them. The system calls are the backend's (file_backend.h).

#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <random>

#include "platform/codepage.h"
#include "platform/file_backend.h"

namespace qihe {
namespace backend {

FileErrorCode CodeIn(std::span<const CodeGroup> groups, std::int64_t error) {
  for (const CodeGroup& group : groups) {
    if (std::find(group.errors.begin(), group.errors.end(), error) != group.errors.end()) {
      return group.code;
    }
  }
  return FileErrorCode::kOther;
}

FileError Done(bool ok) { return ok ? FileError{} : LastSystemError(); }

FileError Failure(FileErrorCode code, const char* reason) { return {code, FromNative(reason)}; }

FileError EndedEarly() { return Failure(FileErrorCode::kSourceChanged, "the file ended early"); }

FileError HeldElsewhere() { return Failure(FileErrorCode::kBusy, "held by another job"); }

FileError WriteAll(FileHandle handle, std::int64_t offset, const std::uint8_t* buf,
                   std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    std::size_t wrote = 0;
    const std::int64_t at = offset < 0 ? -1 : offset + static_cast<std::int64_t>(done);
    if (FileError e = WriteSome(handle, at, buf + done, count - done, &wrote); !e.Ok()) return e;
    done += wrote;
  }
  return {};
}

FileError BufferedCopy(FileHandle in, std::int64_t offset, FileHandle out, std::int64_t outOffset,
                       std::int64_t length, std::int64_t already, const CopyStep& onChunk,
                       CopySide* failed) {
  std::vector<std::uint8_t> buf(
      static_cast<std::size_t>(std::min<std::int64_t>(length, kBufferStep)));
  for (std::int64_t done = 0; done < length;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(length - done, static_cast<std::int64_t>(buf.size())));
    std::size_t got = 0;
    FileError e = ReadSome(in, offset + done, buf.data(), want, &got);
    if (e.Ok() && got == 0) e = EndedEarly();
    if (!e.Ok()) {
      *failed = CopySide::kSource;
      return e;
    }
    e = WriteAll(out, outOffset < 0 ? -1 : outOffset + done, buf.data(), got);
    if (!e.Ok()) {
      *failed = CopySide::kTarget;
      return e;
    }
    done += static_cast<std::int64_t>(got);
    if (onChunk && !onChunk(already + done)) return SystemError(Cause::kCancelled);
  }
  return {};
}

}  // namespace backend

using namespace backend;

namespace {

constexpr char kTempInfix[] = ".part-";
constexpr std::size_t kTempLetters = 6;
// How many fresh names a temporary or a lock is tried under before giving up.
constexpr int kAttempts = 100;

// Reads up to `count` bytes at the file position, one read after another
// until the count or the end of the file; *got says how many came.
FileError ReadAll(FileHandle handle, std::uint8_t* buf, std::size_t count, std::size_t* got) {
  *got = 0;
  while (*got < count) {
    std::size_t n = 0;
    if (FileError e = ReadSome(handle, -1, buf + *got, count - *got, &n); !e.Ok()) return e;
    if (n == 0) break;
    *got += n;
  }
  return {};
}

// Six letters for a temporary name.
std::string TempLetters() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}() ^ ProcessId() << 32};
  std::string s(kTempLetters, 'x');
  for (char& c : s) c = kLetters[rng() % (sizeof kLetters - 1)];
  return s;
}

// "folder/.name.part-" for a path "folder/name".
Text TempStem(const Text& path) {
  const std::size_t slash = LastSeparator(path);
  const Text folder = slash == Text::npos ? Text() : path.substr(0, slash + 1);
  const Text name = slash == Text::npos ? path : path.substr(slash + 1);
  return folder + "." + name + kTempInfix;
}

// Calls `attempt` with fresh temporary names for `besidePath` until it gives
// anything but kExists; the name it took goes to *taken (when given).
template <typename Attempt>
FileError WithTempName(const Text& besidePath, Text* taken, const Attempt& attempt) {
  const Text stem = TempStem(besidePath);
  FileError e;
  for (int i = 0; i < kAttempts; ++i) {
    const Text name = stem + TempLetters();
    e = attempt(name);
    if (e.Ok() && taken) *taken = name;
    if (e.code != FileErrorCode::kExists) break;
  }
  return e;
}

}  // namespace

FileResult<FileHandle> FileOpen(const Text& path, std::optional<std::uint32_t> access,
                                std::optional<std::uint32_t> share,
                                std::optional<std::uint32_t> disposition,
                                std::optional<std::uint32_t> flags) {
  const OpenMode mode{access.value_or(kGenericRead | kGenericWrite), share.value_or(0),
                      disposition.value_or(kOpenExisting), flags.value_or(kFlagSequentialScan)};
  if (mode.disposition < kCreateNew || mode.disposition > kTruncateExisting) {
    return {kInvalidHandle, SystemError(Cause::kBadArgument)};
  }
  return OpenFile(path, mode);
}

std::int64_t FileSize(FileHandle handle) {
  if (!handle) return 0;
  const FileResult<std::int64_t> size = SizeOf(handle);
  return size.Ok() ? size.value : 0;
}

void FileClose(FileHandle handle) {
  if (handle) CloseFile(handle);
}

std::int64_t FileSeek(FileHandle handle, std::int64_t position,
                      std::optional<std::uint32_t> origin) {
  const std::uint32_t from = origin.value_or(kFileBegin);
  if (!handle || from > kFileEnd) return -1;
  return SeekFile(handle, position, from);
}

Bytes FileRead(FileHandle handle, std::int32_t count) {
  if (!handle || count <= 0) return {};
  Bytes buf(static_cast<std::size_t>(count));
  std::size_t got = 0;
  ReadAll(handle, buf.data(), buf.size(), &got);  // a failed read keeps what came before it
  buf.resize(got);
  return buf;
}

Bytes FileReadAt(FileHandle handle, std::int64_t position, std::int64_t count) {
  if (position < 1 || FileSeek(handle, position - 1, kFileBegin) < 0) return {};
  // One call moves at most one read's worth; larger requests are cut to what
  // fits a signed 32-bit count.
  return FileRead(handle, static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX)));
}

FileResult<std::int64_t> FileReadInto(FileHandle handle, std::int64_t offset,
                                      std::span<std::uint8_t> into) {
  if (!handle) return {-1, SystemError(Cause::kBadHandle)};
  std::size_t got = 0;
  while (got < into.size()) {
    std::size_t n = 0;
    FileError e = ReadSome(handle, offset + static_cast<std::int64_t>(got), into.data() + got,
                           into.size() - got, &n);
    if (!e.Ok()) return {-1, std::move(e)};
    if (n == 0) break;
    got += n;
  }
  return {static_cast<std::int64_t>(got), {}};
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = std::exchange(other.base_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedView::Unmap() {
  if (base_) UnmapRange(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

FileResult<MappedView> MapFileWindow(FileHandle handle, std::int64_t offset, std::int64_t length) {
  FileResult<MappedView> view;
  if (!handle || offset < 0 || length < 0) {
    view.error = SystemError(!handle ? Cause::kBadHandle : Cause::kBadArgument);
    return view;
  }
  if (length == 0) return view;
  // Checked before each window: a page past the end of a mapped file can't be read.
  const FileResult<std::int64_t> size = SizeOf(handle);
  if (!size.Ok()) {
    view.error = size.error;
    return view;
  }
  if (offset > size.value || length > size.value - offset) {
    view.error = EndedEarly();
    return view;
  }
  const std::int64_t start = offset - offset % MapGranularity();
  const auto mapped = static_cast<std::size_t>(offset + length - start);
  if (static_cast<std::int64_t>(mapped) != offset + length - start) {
    view.error = SystemError(Cause::kBadArgument);  // larger than this system's address space
    return view;
  }
  void* base = nullptr;
  if (FileError e = MapRange(handle, start, mapped, &base); !e.Ok()) {
    view.error = std::move(e);
    return view;
  }
  view.value.base_ = base;
  view.value.mapped_ = mapped;
  view.value.data_ = static_cast<const std::uint8_t*>(base) + (offset - start);
  view.value.size_ = static_cast<std::size_t>(length);
  return view;
}

FileError FileWrite(FileHandle handle, const Bytes& data) {
  if (!handle) return SystemError(Cause::kBadHandle);
  return WriteAll(handle, -1, data.data(), data.size());
}

FileError FileWriteAt(FileHandle handle, std::int64_t offset, const Bytes& data) {
  if (!handle) return SystemError(Cause::kBadHandle);
  if (offset < 0) return SystemError(Cause::kBadArgument);
  return WriteAll(handle, offset, data.data(), data.size());
}

FileError MakeFolders(const Text& path) {
  const std::size_t root = PathRootSize(path);
  if (root == 0) return Failure(FileErrorCode::kNotFound, "not an absolute path");
  for (std::size_t found = path.find('/', root); found != Text::npos;
       found = path.find('/', found + 1)) {
    const Text folder = path.substr(0, found);
    if (FolderExists(folder)) continue;
    FileError e = CreateFolder(folder);
    // Made by someone else in between is as good as made here.
    if (!e.Ok() && !FolderExists(folder)) return e;
  }
  return {};
}

FileError FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out, std::int64_t length,
                        const CopyStep& onChunk, CopySide* failed) {
  CopySide side = CopySide::kTarget;
  if (!failed) failed = &side;
  if (!in || !out) {
    *failed = !in ? CopySide::kSource : CopySide::kTarget;
    return SystemError(Cause::kBadHandle);
  }
  if (length <= 0) return {};
  const FileResult<std::int64_t> size = SizeOf(in);
  if (!size.Ok() || inOffset < 0 || inOffset + length > size.value) {
    *failed = CopySide::kSource;
    return !size.Ok() ? size.error
                      : Failure(FileErrorCode::kSourceChanged, "the file is shorter than expected");
  }
  return CopyRange(in, inOffset, size.value, out, length, onChunk, failed);
}

Bytes ReadWholeFile(const Text& path) {
  const ScopedFile in(OpenRegularFile(path).value);
  if (!in.Valid()) return {};
  Bytes data(static_cast<std::size_t>(FileSize(in.Get())));
  std::size_t got = 0;
  if (!ReadAll(in.Get(), data.data(), data.size(), &got).Ok()) got = 0;
  data.resize(got);
  return data;
}

FileError WriteWholeFile(const Text& path, const Bytes& data) {
  const FileResult<FileHandle> out = CreateOrTruncate(path);
  if (!out.Ok()) return out.error;
  const FileError wrote = WriteAll(out.value, -1, data.data(), data.size());
  const FileError closed = CloseFile(out.value);
  return wrote.Ok() ? closed : wrote;
}

FileResult<FileHandle> CreateTempBeside(const Text& besidePath, Text* tempPath) {
  FileResult<FileHandle> made;
  made.error = WithTempName(besidePath, tempPath, [&made](const Text& name) {
    made = CreateNewFile(name);
    return made.error;
  });
  return made;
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

FileError SetAside(const Text& path, Text* aside) {
  return WithTempName(path, aside, [&path](const Text& name) { return SetAsideAs(path, name); });
}

namespace {

// The stamp of a lock file LockFile made: its heading and its own identity.
//   LockStamp("2049:1835263") == "qihe-lock 1 2049:1835263\n"
Text LockStamp(const Text& identity) { return "qihe-lock 1 " + identity + "\n"; }

// Writes the stamp into the lock file just made and held by `lock`. A stamp
// that can't be written only leaves the file in place at unlock.
void StampLockFile(FileHandle lock) {
  const FileResult<Text> identity = IdentityOf(lock);
  if (!identity.Ok()) return;
  const Text stamp = LockStamp(identity.value);
  WriteAll(lock, 0, reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size());
}

}  // namespace

FileResult<FileHandle> LockFile(const Text& lockPath) {
  // A holder removes the file before it lets go; an open that raced with that
  // removal holds a lock on a file nobody else will see, and tries again.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool created = false;
    FileResult<FileHandle> held = TryLock(lockPath, attempt + 1 == kAttempts, &created);
    if (!held.Ok()) return held;
    if (held.value == kInvalidHandle) continue;
    if (created) StampLockFile(held.value);
    return held;
  }
  return {kInvalidHandle, HeldElsewhere()};
}

bool IsOwnLockFile(FileHandle lock) {
  if (!lock) return false;
  const FileResult<Text> identity = IdentityOf(lock);
  if (!identity.Ok()) return false;
  const Text stamp = LockStamp(identity.value);
  // One byte more than the stamp: a longer file is not a stamp alone.
  Text held(stamp.size() + 1, '\0');
  std::size_t got = 0;
  for (std::size_t n = 1; got < held.size() && n > 0; got += n) {
    if (!ReadSome(lock, static_cast<std::int64_t>(got),
                  reinterpret_cast<std::uint8_t*>(held.data()) + got, held.size() - got, &n)
             .Ok()) {
      return false;
    }
  }
  held.resize(got);
  return held == stamp;
}

FileResult<Text> FileIdentity(FileHandle handle) {
  if (!handle) return {{}, SystemError(Cause::kBadHandle)};
  return IdentityOf(handle);
}

void UnlockFile(FileHandle lock, const Text& lockPath) {
  if (!lock) return;
  if (IsOwnLockFile(lock) && StillNamed(lockPath, lock)) RemoveFile(lockPath);
  FileClose(lock);
}

}  // namespace qihe
