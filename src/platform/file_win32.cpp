// The file layer on Windows: handles, GetLastError() and the system's copy
// and clone calls stay in this file. Paths are program texts (GBK, with
// GB18030 codes for other letters) and go to the wide-character calls.

#include <windows.h>
// windows.h first: winioctl.h builds on it.
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"

// windows.h names ReplaceFileA/W through this macro; the file layer has a
// ReplaceFile of its own.
#undef ReplaceFile

// Block cloning, from newer SDK headers than some MinGW-w64 releases carry.
#ifndef FILE_SUPPORTS_BLOCK_REFCOUNTING
#define FILE_SUPPORTS_BLOCK_REFCOUNTING 0x08000000
#endif
#ifndef FSCTL_DUPLICATE_EXTENTS_TO_FILE
#define FSCTL_DUPLICATE_EXTENTS_TO_FILE \
  CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 209, METHOD_BUFFERED, FILE_WRITE_DATA)
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace qihe {

struct FileObject {
  HANDLE h;
};

namespace {

// Program text -> wide path, through code page 54936 where the system has
// it (936 otherwise).
std::wstring Wide(const Text& path) {
  const std::u16string units = DecodeWith("GB18030", path);
  return std::wstring(units.begin(), units.end());
}

Text FromWide(const wchar_t* wide, std::size_t length) {
  return EncodeWith("GB18030", std::u16string_view(reinterpret_cast<const char16_t*>(wide), length),
                    '?');
}

HANDLE H(FileHandle handle) { return handle ? handle->h : INVALID_HANDLE_VALUE; }

FileHandle Wrap(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kInvalidHandle : new FileObject{h}; }

FileErrorCode CodeOf(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS:
      return FileErrorCode::kNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FileErrorCode::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileErrorCode::kExists;
    case ERROR_ACCESS_DENIED:
      return FileErrorCode::kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return FileErrorCode::kReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE:
      return FileErrorCode::kNoSpace;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return FileErrorCode::kIo;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return FileErrorCode::kBusy;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED:
      return FileErrorCode::kCancelled;
    default:
      return FileErrorCode::kOther;
  }
}

// The system's reason text for `err`, without the closing period and line end.
Text Reason(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || !buf) return "error " + std::to_string(err);
  std::size_t len = n;
  while (len > 0 && (buf[len - 1] == L'\r' || buf[len - 1] == L'\n' || buf[len - 1] == L' ' ||
                     buf[len - 1] == L'.' || buf[len - 1] == 0x3002 /* 。 */)) {
    --len;
  }
  Text text = FromWide(buf, len);
  ::LocalFree(buf);
  return text;
}

// Records `err` as the thread's last error and returns it.
FileError Fail(DWORD err) {
  FileError e{CodeOf(err), Reason(err)};
  SetLastFileError(e);
  return e;
}

FileError Fail(FileErrorCode code, const char* reason) {
  FileError e{code, FromNative(reason)};
  SetLastFileError(e);
  return e;
}

FileError FailFromSystem() {
  const DWORD err = ::GetLastError();
  return Fail(err ? err : ERROR_GEN_FAILURE);
}

void Succeed() { SetLastFileError({}); }

bool Done(bool ok) {
  if (ok) {
    Succeed();
  } else {
    FailFromSystem();
  }
  return ok;
}

DWORD Attributes(const Text& path) { return ::GetFileAttributesW(Wide(path).c_str()); }

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Bytes per read and write of a plain copy, and per clone request: large
// enough to run at disk speed, small enough to keep progress lively.
constexpr DWORD kBufferStep = 1024 * 1024;
constexpr std::int64_t kCloneStep = 64 * 1024 * 1024;

// Reads up to `count` bytes at `offset` (or at the file position when
// offset < 0); *got tells how many came. False on a failed read.
bool ReadSome(HANDLE h, std::int64_t offset, std::uint8_t* buf, DWORD count, DWORD* got) {
  OVERLAPPED at{};
  if (offset >= 0) {
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  }
  *got = 0;
  if (::ReadFile(h, buf, count, got, offset >= 0 ? &at : nullptr)) return true;
  return ::GetLastError() == ERROR_HANDLE_EOF;  // a positioned read past the end
}

bool ReadAll(HANDLE h, std::uint8_t* buf, std::size_t count, std::size_t* got) {
  *got = 0;
  while (*got < count) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - *got, kBufferStep));
    if (!ReadSome(h, -1, buf + *got, want, &n)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

// Writes all of `buf` at `offset` (or at the file position when offset < 0).
bool WriteAll(HANDLE h, std::int64_t offset, const std::uint8_t* buf, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, kBufferStep));
    OVERLAPPED at{};
    if (offset >= 0) {
      const std::int64_t where = offset + static_cast<std::int64_t>(done);
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFF);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
    }
    DWORD n = 0;
    if (!::WriteFile(h, buf + done, want, &n, offset >= 0 ? &at : nullptr)) return false;
    if (n == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += n;
  }
  return true;
}

std::int64_t Position(HANDLE h) {
  LARGE_INTEGER zero{}, at{};
  if (!::SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

bool MoveTo(HANDLE h, std::int64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  return ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return -1;
  return size.QuadPart;
}

// Six letters for a temporary name.
std::string TempLetters() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32};
  std::string s(6, 'x');
  for (char& c : s) c = kLetters[rng() % (sizeof kLetters - 1)];
  return s;
}

// Where the last "/" or "\" of a program text is, or npos. The text is
// walked character by character: "\" is also the second byte of some GBK
// letters.
std::size_t LastSeparator(const Text& path) {
  std::size_t last = Text::npos;
  for (std::size_t i = 0; i < path.size();) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (b == '/' || b == '\\') last = i;
    if (b < 0x81 || b == 0xFF || i + 1 >= path.size()) {
      ++i;
    } else {
      const auto b2 = static_cast<unsigned char>(path[i + 1]);
      i += (b2 >= 0x30 && b2 <= 0x39 && i + 3 < path.size()) ? 4 : 2;
    }
  }
  return last;
}

// "folder/.name.part-" for a path "folder/name" (either slash).
Text TempStem(const Text& path) {
  const std::size_t slash = LastSeparator(path);
  const Text folder = slash == Text::npos ? Text() : path.substr(0, slash + 1);
  const Text name = slash == Text::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".part-";
}

}  // namespace

FileHandle FileOpen(const Text& path, std::optional<std::uint32_t> access,
                    std::optional<std::uint32_t> share, std::optional<std::uint32_t> disposition,
                    std::optional<std::uint32_t> flags) {
  // The program's access, share, disposition and flag values are the
  // system's own (GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, ...).
  const DWORD acc = access.value_or(kGenericRead | kGenericWrite);
  const DWORD shr = share.value_or(0);
  const DWORD disp = disposition.value_or(kOpenExisting);
  const DWORD flg = flags.value_or(kFlagSequentialScan);
  if (disp < kCreateNew || disp > kTruncateExisting) {
    Fail(ERROR_INVALID_PARAMETER);
    return kInvalidHandle;
  }
  HANDLE h = ::CreateFileW(Wide(path).c_str(), acc, shr, nullptr, disp,
                           FILE_ATTRIBUTE_NORMAL | (flg & kFlagSequentialScan), nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_ACCESS_DENIED && IsFolder(Attributes(path))) {
      Fail(FileErrorCode::kIsFolder, "Is a directory");
    } else {
      Fail(err);
    }
    return kInvalidHandle;
  }
  Succeed();
  return Wrap(h);
}

std::int64_t FileSize(FileHandle handle) {
  if (!handle) {
    Fail(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::int64_t size = SizeOf(H(handle));
  if (size < 0) {
    FailFromSystem();
    return 0;
  }
  Succeed();
  return size;
}

void FileClose(FileHandle handle) {
  if (!handle) return;
  ::CloseHandle(handle->h);
  delete handle;
}

std::int64_t FileSeek(FileHandle handle, std::int64_t position,
                      std::optional<std::uint32_t> origin) {
  DWORD method = FILE_BEGIN;
  switch (origin.value_or(kFileBegin)) {
    case kFileBegin:
      method = FILE_BEGIN;
      break;
    case kFileCurrent:
      method = FILE_CURRENT;
      break;
    case kFileEnd:
      method = FILE_END;
      break;
    default:
      Fail(ERROR_INVALID_PARAMETER);
      return -1;
  }
  LARGE_INTEGER to{}, at{};
  to.QuadPart = position;
  if (!handle || !::SetFilePointerEx(H(handle), to, &at, method)) {
    handle ? FailFromSystem() : Fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  Succeed();
  return at.QuadPart;
}

Bytes FileRead(FileHandle handle, std::int32_t count) {
  if (!handle) {
    Fail(ERROR_INVALID_HANDLE);
    return {};
  }
  Succeed();
  if (count <= 0) return {};
  Bytes buf(static_cast<std::size_t>(count));
  std::size_t got = 0;
  if (!ReadAll(H(handle), buf.data(), buf.size(), &got)) FailFromSystem();
  buf.resize(got);
  return buf;
}

std::int64_t FileReadInto(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> into) {
  if (!handle) {
    Fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Positioned reads: another thread copying from the same handle reads at
  // positions of its own too.
  std::size_t got = 0;
  while (got < into.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - got, kBufferStep));
    if (!ReadSome(H(handle), offset + static_cast<std::int64_t>(got), into.data() + got, want,
                  &n)) {
      FailFromSystem();
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  Succeed();
  return static_cast<std::int64_t>(got);
}

FileError FileWrite(FileHandle handle, const Bytes& data) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (!data.empty() && !WriteAll(H(handle), -1, data.data(), data.size())) return FailFromSystem();
  Succeed();
  return {};
}

namespace {

// Moves [offset, offset + length) of `in` to `out` at `outOffset` through a
// buffer, with positioned reads and writes.
FileError BufferedCopy(HANDLE in, std::int64_t offset, HANDLE out, std::int64_t outOffset,
                       std::int64_t length, std::int64_t already, const CopyStep& onChunk,
                       CopySide* failed) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(
      std::min<std::int64_t>(length, static_cast<std::int64_t>(kBufferStep))));
  std::int64_t done = 0;
  while (done < length) {
    const DWORD want =
        static_cast<DWORD>(std::min<std::int64_t>(length - done, std::int64_t(buf.size())));
    DWORD n = 0;
    if (!ReadSome(in, offset + done, buf.data(), want, &n)) {
      *failed = CopySide::kSource;
      return FailFromSystem();
    }
    if (n == 0) {
      *failed = CopySide::kSource;
      return Fail(FileErrorCode::kSourceChanged, "the file ended early");
    }
    if (!WriteAll(out, outOffset + done, buf.data(), n)) {
      *failed = CopySide::kTarget;
      return FailFromSystem();
    }
    done += n;
    if (onChunk && !onChunk(already + done)) return Fail(ERROR_CANCELLED);
  }
  return {};
}

// The cluster size of the volume holding `h`, or 0 when the volume can't
// clone blocks (only ReFS and Dev Drive volumes can).
DWORD CloneCluster(HANDLE h) {
  DWORD flags = 0;
  if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_SUPPORTS_BLOCK_REFCOUNTING)) {
    return 0;
  }
  wchar_t path[MAX_PATH + 64];
  const DWORD n = ::GetFinalPathNameByHandleW(h, path, MAX_PATH + 64, VOLUME_NAME_GUID);
  if (n == 0 || n >= MAX_PATH + 64) return 0;
  // "\\?\Volume{...}\folder\name" -> "\\?\Volume{...}\"
  std::wstring root(path, n);
  const std::size_t end = root.find(L'\\', 4);
  if (end == std::wstring::npos) return 0;
  root.resize(end + 1);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters)) {
    return 0;
  }
  return sectorsPerCluster * bytesPerSector;
}

bool SameVolume(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return ::GetFileInformationByHandle(a, &ia) && ::GetFileInformationByHandle(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber;
}

// DUPLICATE_EXTENTS_DATA, the request of FSCTL_DUPLICATE_EXTENTS_TO_FILE.
struct CloneRequest {
  HANDLE FileHandle;
  LARGE_INTEGER SourceFileOffset;
  LARGE_INTEGER TargetFileOffset;
  LARGE_INTEGER ByteCount;
};

// Shares `length` bytes of `in` at `offset` with `out` at `outOffset`
// (block cloning: no bytes move, the clusters are shared until written).
// Both offsets are cluster-aligned; `length` is whole clusters or reaches
// the source's end. False (nothing claimed) when the volume refuses.
bool CloneRange(HANDLE in, std::int64_t offset, HANDLE out, std::int64_t outOffset,
                std::int64_t length, std::int64_t already, const CopyStep& onChunk,
                bool* cancelled) {
  // The target must already be long enough to hold the cloned range.
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = outOffset + length;
  if (SizeOf(out) < outOffset + length &&
      !::SetFileInformationByHandle(out, FileEndOfFileInfo, &eof, sizeof eof)) {
    return false;
  }
  std::int64_t done = 0;
  while (done < length) {
    CloneRequest clone{};
    clone.FileHandle = in;
    clone.SourceFileOffset.QuadPart = offset + done;
    clone.TargetFileOffset.QuadPart = outOffset + done;
    clone.ByteCount.QuadPart = std::min(length - done, kCloneStep);
    DWORD returned = 0;
    if (!::DeviceIoControl(out, FSCTL_DUPLICATE_EXTENTS_TO_FILE, &clone, sizeof clone, nullptr, 0,
                           &returned, nullptr)) {
      return false;
    }
    done += clone.ByteCount.QuadPart;
    if (onChunk && !onChunk(already + done)) {
      *cancelled = true;
      return true;
    }
  }
  return true;
}

}  // namespace

FileError FileCopyRange(FileHandle inHandle, std::int64_t inOffset, FileHandle outHandle,
                        std::int64_t length, const CopyStep& onChunk, CopySide* failed) {
  CopySide side = CopySide::kTarget;
  if (!failed) failed = &side;
  if (!inHandle || !outHandle) {
    *failed = !inHandle ? CopySide::kSource : CopySide::kTarget;
    return Fail(ERROR_INVALID_HANDLE);
  }
  const HANDLE in = H(inHandle);
  const HANDLE out = H(outHandle);
  Succeed();
  if (length <= 0) return {};
  const std::int64_t size = SizeOf(in);
  if (size < 0) {
    *failed = CopySide::kSource;
    return FailFromSystem();
  }
  if (inOffset < 0 || inOffset + length > size) {
    *failed = CopySide::kSource;
    return Fail(FileErrorCode::kSourceChanged, "the file is shorter than expected");
  }
  const std::int64_t outStart = Position(out);
  if (outStart < 0) {
    *failed = CopySide::kTarget;
    return FailFromSystem();
  }
  // Block cloning where the volume has it and the ranges line up with its
  // clusters; the rest (and everything elsewhere) is copied.
  std::int64_t cloned = 0;
  if (const DWORD cluster = CloneCluster(out);
      cluster != 0 && SameVolume(in, out) && inOffset % cluster == 0 && outStart % cluster == 0) {
    const std::int64_t whole =
        inOffset + length == size ? length : length / cluster * static_cast<std::int64_t>(cluster);
    bool cancelled = false;
    if (whole > 0 && CloneRange(in, inOffset, out, outStart, whole, 0, onChunk, &cancelled)) {
      if (cancelled) return Fail(ERROR_CANCELLED);
      cloned = whole;
    }
  }
  if (cloned < length) {
    FileError e = BufferedCopy(in, inOffset + cloned, out, outStart + cloned, length - cloned,
                               cloned, onChunk, failed);
    if (!e.Ok()) return e;
  }
  // The target's position moves past what was written, as a write would.
  if (!MoveTo(out, outStart + length)) {
    *failed = CopySide::kTarget;
    return FailFromSystem();
  }
  Succeed();
  return {};
}

Bytes ReadWholeFile(const Text& path) {
  FileHandle h = OpenRegularFile(path);
  if (!h) return {};
  Bytes data(static_cast<std::size_t>(FileSize(h)));
  std::size_t got = 0;
  if (!ReadAll(H(h), data.data(), data.size(), &got)) got = 0;
  data.resize(got);
  FileClose(h);
  return data;
}

bool WriteWholeFile(const Text& path, const Bytes& data) {
  HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Done(false);
  const bool ok = WriteAll(h, -1, data.data(), data.size());
  const DWORD err = ::GetLastError();
  if (!::CloseHandle(h) && ok) return Done(false);
  ::SetLastError(err);
  return Done(ok);
}

bool FileExists(const Text& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const Text& path) {
  return Done(::CreateDirectoryW(Wide(path).c_str(), nullptr) != 0);
}

std::size_t PathRootSize(const Text& path) {
  auto slash = [&](std::size_t i) {
    return i < path.size() && (path[i] == '/' || path[i] == '\\');
  };
  const bool letter = !path.empty() && std::isalpha(static_cast<unsigned char>(path[0])) != 0;
  if (letter && path.size() >= 2 && path[1] == ':') return slash(2) ? 3 : 0;
  if (slash(0) && slash(1)) {
    // "//server/share/": the root ends after the share's name.
    const std::size_t server = path.find('/', 2);
    if (server == Text::npos || server == 2) return 0;
    const std::size_t share = path.find('/', server + 1);
    return share == Text::npos ? path.size() : share + 1;
  }
  return slash(0) ? 1 : 0;
}

Text ProgramFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return ".";
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);  // cut short: a longer path
  }
  // Program texts separate folders with "/", which Windows takes as well:
  // "\" may be the second byte of a GBK letter, "/" never is.
  std::replace(buf.begin(), buf.end(), L'\\', L'/');
  const std::size_t slash = buf.rfind(L'/');
  if (slash != std::wstring::npos) buf.resize(slash);
  return FromWide(buf.data(), buf.size());
}

std::int64_t FileSizeOf(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return -1;
  }
  return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool FolderExists(const Text& path) { return IsFolder(Attributes(path)); }

bool FolderIsWritable(const Text& path) {
  if (!FolderExists(path)) return false;
  // Access rules on Windows are lists, not bits: a file made and taken away
  // again is the one sure answer.
  Text probe;
  FileHandle h = CreateTempBeside(path + "/writable", &probe);
  if (h == kInvalidHandle) return false;
  FileClose(h);
  RemoveFile(probe);
  return true;
}

PathKind KindOf(const Text& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    FailFromSystem();
    return PathKind::kMissing;
  }
  Succeed();
  // Links (symbolic links and junctions) are reparse points; the attributes
  // are the link's own.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (a & FILE_ATTRIBUTE_DEVICE) {
    Fail(FileErrorCode::kNotAFile, "is a device, not a regular file");
    return PathKind::kOther;
  }
  return PathKind::kFile;
}

std::vector<Text> ListFolder(const Text& folder) {
  std::vector<Text> names;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = Wide(folder) + L"\\*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    FailFromSystem();
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(FromWide(name.data(), name.size()));
  } while (::FindNextFileW(find, &found));
  const DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) {
    Fail(err);
  } else {
    Succeed();
  }
  return names;
}

bool RemoveFolder(const Text& path) { return Done(::RemoveDirectoryW(Wide(path).c_str()) != 0); }

FileHandle OpenRegularFile(const Text& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    FailFromSystem();
    return kInvalidHandle;
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    Fail(FileErrorCode::kIsFolder, "Is a directory");
    return kInvalidHandle;
  }
  // Shared with other readers only: a writer can't change the bytes while
  // they are read.
  HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FailFromSystem();
    return kInvalidHandle;
  }
  // The name may have changed between the look and the open: look again at
  // what was opened (a pipe or a device is no regular file).
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    Fail(FileErrorCode::kNotAFile, "is not a regular file");
    return kInvalidHandle;
  }
  Succeed();
  return Wrap(h);
}

FileHandle CreateTempBeside(const Text& besidePath, Text* tempPath) {
  const Text stem = TempStem(besidePath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const Text name = stem + TempLetters();
    // CREATE_NEW: a new file only; a link standing at the name is not
    // followed. Others may rename or delete it (the rename into place goes
    // through another handle), not read or write it.
    HANDLE h =
        ::CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      if (tempPath) *tempPath = name;
      Succeed();
      return Wrap(h);
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  FailFromSystem();
  return kInvalidHandle;
}

bool SetAside(const Text& path, Text* aside) {
  const std::wstring from = Wide(path);
  const Text stem = TempStem(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const Text name = stem + TempLetters();
    // A second link keeps the name in place until the new file replaces it.
    if (::CreateHardLinkW(Wide(name).c_str(), from.c_str(), nullptr)) {
      *aside = name;
      return Done(true);
    }
    DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) continue;
    if (err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION &&
        err != ERROR_TOO_MANY_LINKS && err != ERROR_ACCESS_DENIED) {
      break;
    }
    // No links here (FAT, exFAT, some shares): move it aside instead.
    if (::MoveFileExW(from.c_str(), Wide(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
      *aside = name;
      return Done(true);
    }
    err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) break;
  }
  return Done(false);
}

bool ReplaceFile(const Text& from, const Text& to) {
  // Write-through: the rename has reached the disk when the call returns.
  return Done(::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
}

bool RemoveFile(const Text& path) { return Done(::DeleteFileW(Wide(path).c_str()) != 0); }

bool SyncFile(FileHandle handle) { return Done(handle && ::FlushFileBuffers(H(handle)) != 0); }

bool SyncFolder(const Text& path) {
  // Names reach the disk with the renames themselves (MOVEFILE_WRITE_THROUGH);
  // a folder has nothing to flush of its own here. It must exist, though.
  if (!FolderExists(path)) return Done(false);
  return Done(true);
}

bool SetFileMode(FileHandle handle, unsigned mode) {
  // Windows keeps one permission bit of this kind: read-only.
  FILE_BASIC_INFO info{};
  if (!handle || !::GetFileInformationByHandleEx(H(handle), FileBasicInfo, &info, sizeof info)) {
    return Done(false);
  }
  if (mode & 0200) {
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return Done(::SetFileInformationByHandle(H(handle), FileBasicInfo, &info, sizeof info) != 0);
}

unsigned FileMode(FileHandle handle) {
  FILE_BASIC_INFO info{};
  if (!handle || !::GetFileInformationByHandleEx(H(handle), FileBasicInfo, &info, sizeof info)) {
    return 0;
  }
  return (info.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

FileHandle LockFile(const Text& lockPath) {
  const std::wstring native = Wide(lockPath);
  // A holder removes the file before it lets go; an open that raced with that
  // removal holds a lock on a file nobody else will see, and tries again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE h =
        ::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // A file being removed by its last holder refuses opens until it is gone.
      if (::GetLastError() == ERROR_ACCESS_DENIED && attempt < 99) {
        ::Sleep(1);
        continue;
      }
      FailFromSystem();
      return kInvalidHandle;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &whole)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(h);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION ||
          err == ERROR_IO_PENDING) {
        Fail(FileErrorCode::kBusy, "held by another job");
      } else {
        Fail(err);
      }
      return kInvalidHandle;
    }
    // Still the file at that name?
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    HANDLE look =
        ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool same = look != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &held) &&
                      ::GetFileInformationByHandle(look, &named) &&
                      held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == named.nFileIndexHigh &&
                      held.nFileIndexLow == named.nFileIndexLow;
    if (look != INVALID_HANDLE_VALUE) ::CloseHandle(look);
    if (same) {
      Succeed();
      return Wrap(h);
    }
    ::CloseHandle(h);
  }
  Fail(FileErrorCode::kBusy, "held by another job");
  return kInvalidHandle;
}

void UnlockFile(FileHandle lock, const Text& lockPath) {
  if (!lock) return;
  ::DeleteFileW(Wide(lockPath).c_str());
  FileClose(lock);
}

}  // namespace qihe
