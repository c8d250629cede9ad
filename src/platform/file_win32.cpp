// The file layer on Windows: handles, GetLastError() and the system's copy
// and clone calls stay in this file. Paths are program texts (GBK, with
// GB18030 codes for other letters) and go to the wide-character calls. What
// is the same on every system is in file.cpp; this file supplies the steps
// file_backend.h names.

#include <windows.h>
// windows.h first: winioctl.h builds on it.
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/file_backend.h"
#include "platform/long_path.h"
#include "platform/wide_win32.h"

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

using namespace backend;

namespace {

// System handles closed with `CloseFn`: CloseHandle, or FindClose for searches.
template <BOOL(WINAPI* CloseFn)(HANDLE)>
struct HandleTraits {
  using Native = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(HANDLE h) { CloseFn(h); }
};
using ScopedHandle = Scoped<HandleTraits<::CloseHandle>>;
using ScopedFind = Scoped<HandleTraits<::FindClose>>;

// A file handle that owns the system handle from now on.
FileHandle Wrap(ScopedHandle& h) { return new FileObject{h.Release()}; }

// The portable code of each system error this layer tells apart; any other
// is kOther.
const CodeGroup kCodes[] = {
    {FileErrorCode::kNotFound,
     {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH,
      ERROR_BAD_NET_NAME}},
    {FileErrorCode::kExists, {ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS}},
    {FileErrorCode::kAccessDenied, {ERROR_ACCESS_DENIED}},
    {FileErrorCode::kReadOnly, {ERROR_WRITE_PROTECT}},
    {FileErrorCode::kNoSpace,
     {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_DISK_QUOTA_EXCEEDED, ERROR_FILE_TOO_LARGE}},
    {FileErrorCode::kIo,
     {ERROR_CRC, ERROR_IO_DEVICE, ERROR_SEEK, ERROR_READ_FAULT, ERROR_WRITE_FAULT,
      ERROR_GEN_FAILURE, ERROR_NOT_READY}},
    {FileErrorCode::kBusy, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_BUSY}},
    {FileErrorCode::kCancelled, {ERROR_OPERATION_ABORTED, ERROR_CANCELLED}},
    {FileErrorCode::kTooManyFiles, {ERROR_TOO_MANY_OPEN_FILES}},
    {FileErrorCode::kNameTooLong, {ERROR_FILENAME_EXCED_RANGE, ERROR_BUFFER_OVERFLOW}},
};

FileErrorCode CodeOf(DWORD err) { return err == 0 ? FileErrorCode::kNone : CodeIn(kCodes, err); }

FileError ErrorOf(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || !buf) return {CodeOf(err), "error " + std::to_string(err)};
  // The reason without the closing period and line end.
  std::size_t len = n;
  while (len > 0 && (buf[len - 1] == L'\r' || buf[len - 1] == L'\n' || buf[len - 1] == L' ' ||
                     buf[len - 1] == L'.' || buf[len - 1] == 0x3002 /* 。 */)) {
    --len;
  }
  FileError error{CodeOf(err), Narrow(std::wstring_view(buf, len))};
  ::LocalFree(buf);
  return error;
}

FileResult<FileHandle> Refused(FileError error) { return {kInvalidHandle, std::move(error)}; }

FileError IsAFolder() { return Failure(FileErrorCode::kIsFolder, "Is a directory"); }
FileError IsALink() {
  return Failure(FileErrorCode::kLink, "is a link or junction, which is not followed");
}

DWORD Attributes(const Text& path) { return ::GetFileAttributesW(NativePath(path).c_str()); }

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Bytes per clone request: large enough to run at disk speed, small enough
// to keep progress lively.
constexpr std::int64_t kCloneStep = 64 * 1024 * 1024;

// `offset` as an OVERLAPPED position, or none (the file position) when
// offset < 0.
OVERLAPPED* At(std::int64_t offset, OVERLAPPED* at) {
  if (offset < 0) return nullptr;
  *at = OVERLAPPED{};
  at->Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at->OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

DWORD Chunk(std::size_t count) {
  return static_cast<DWORD>(std::min<std::size_t>(count, static_cast<std::size_t>(kBufferStep)));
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

std::int64_t LengthOf(HANDLE h) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return -1;
  return size.QuadPart;
}

bool IsTaken(DWORD err) { return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS; }

// Errors of CreateHardLink that mean the volume has no second links.
bool NoLinks(DWORD err) {
  return err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
         err == ERROR_TOO_MANY_LINKS || err == ERROR_ACCESS_DENIED;
}

// Whether `a` and `b` are one file (or, with `volumeOnly`, on one volume).
bool SameFile(HANDLE a, HANDLE b, bool volumeOnly) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return ::GetFileInformationByHandle(a, &ia) && ::GetFileInformationByHandle(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         (volumeOnly ||
          (ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow));
}

bool SameVolume(HANDLE a, HANDLE b) { return SameFile(a, b, true); }

// The path of the open file `h` with its volume's GUID name, or "" when the
// system gives none. The buffer is sized from the length the call asks for,
// asked again should the name grow meanwhile.
std::wstring FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                VOLUME_NAME_GUID);
    if (n == 0) return {};
    if (n < path.size()) {  // fits: n characters without the terminator
      path.resize(n);
      return path;
    }
    path.assign(n, L'\0');  // n is the size needed, terminator included
  }
}

// The cluster size of the volume holding `h`, or 0 when the volume can't
// clone blocks (only ReFS and Dev Drive volumes can).
DWORD CloneCluster(HANDLE h) {
  DWORD flags = 0;
  if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_SUPPORTS_BLOCK_REFCOUNTING)) {
    return 0;
  }
  // "\\?\Volume{...}\folder\name" -> "\\?\Volume{...}\"
  std::wstring root = FinalPath(h);
  if (root.empty()) return 0;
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
  if (LengthOf(out) < outOffset + length &&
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

// Shares what block cloning can of [inOffset, inOffset + length) of `in`
// with `out` at `outStart`, from the front; the bytes cloned, 0 where the
// volume can't or the ranges don't line up with its clusters.
std::int64_t CloneWhatFits(HANDLE in, std::int64_t inOffset, std::int64_t inSize, HANDLE out,
                           std::int64_t outStart, std::int64_t length, const CopyStep& onChunk,
                           bool* cancelled) {
  const DWORD cluster = CloneCluster(out);
  if (cluster == 0 || !SameVolume(in, out) || inOffset % cluster != 0 || outStart % cluster != 0) {
    return 0;
  }
  const std::int64_t whole =
      inOffset + length == inSize ? length : length / cluster * static_cast<std::int64_t>(cluster);
  if (whole <= 0 || !CloneRange(in, inOffset, out, outStart, whole, 0, onChunk, cancelled)) {
    return 0;
  }
  return whole;
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {  // fits: n characters without the terminator
      full.resize(n);
      return full;
    }
    full.assign(n, L'\0');  // n is the size needed, terminator included
  }
}

std::wstring NativePath(const Text& path) {
  // An extended path is not normalised again: that would undo what its
  // writer meant ("\\?\" keeps names Win32 would trim). Its "/" separators,
  // which names joined on by the program bring, become "\" all the same.
  std::wstring wide = Wide(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) {
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
  }
  return ExtendedPath(FullPath(wide));
}

namespace backend {

FileError LastSystemError() {
  const DWORD err = ::GetLastError();
  return ErrorOf(err ? err : ERROR_GEN_FAILURE);
}

FileError SystemError(Cause cause) {
  static constexpr DWORD kCodes[] = {ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE,
                                     ERROR_CANCELLED};  // in Cause's order
  return ErrorOf(kCodes[static_cast<int>(cause)]);
}

FileResult<FileHandle> OpenFile(const Text& path, const OpenMode& mode) {
  // The program's access, share, disposition and flag values are the
  // system's own (GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, ...).
  ScopedHandle h(
      ::CreateFileW(NativePath(path).c_str(), mode.access, mode.share, nullptr, mode.disposition,
                    FILE_ATTRIBUTE_NORMAL | (mode.flags & kFlagSequentialScan), nullptr));
  if (h.Valid()) return {Wrap(h), {}};
  const DWORD err = ::GetLastError();
  return Refused(err == ERROR_ACCESS_DENIED && IsFolder(Attributes(path)) ? IsAFolder()
                                                                          : ErrorOf(err));
}

FileResult<FileHandle> CreateNewFile(const Text& path) {
  // CREATE_NEW: a new file only; a link standing at the name is not
  // followed. Others may rename or delete it (the rename into place goes
  // through another handle), not read or write it.
  ScopedHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return Refused(LastSystemError());
  return {Wrap(h), {}};
}

FileResult<FileHandle> CreateOrTruncate(const Text& path) {
  ScopedHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return Refused(LastSystemError());
  return {Wrap(h), {}};
}

FileError CloseFile(FileHandle handle) {
  FileError closed = Done(::CloseHandle(handle->h) != 0);
  delete handle;
  return closed;
}

FileResult<std::int64_t> SizeOf(FileHandle handle) {
  const std::int64_t size = LengthOf(handle->h);
  if (size < 0) return {-1, LastSystemError()};
  return {size, {}};
}

std::int64_t SeekFile(FileHandle handle, std::int64_t position, std::uint32_t origin) {
  static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};  // kFileBegin, ...
  LARGE_INTEGER to{}, at{};
  to.QuadPart = position;
  if (!::SetFilePointerEx(handle->h, to, &at, kMethods[origin])) return -1;
  return at.QuadPart;
}

FileError ReadSome(FileHandle handle, std::int64_t offset, std::uint8_t* buf, std::size_t count,
                   std::size_t* got) {
  OVERLAPPED at;
  DWORD n = 0;
  *got = 0;
  if (!::ReadFile(handle->h, buf, Chunk(count), &n, At(offset, &at))) {
    // A positioned read past the end is the end, not a failure.
    return ::GetLastError() == ERROR_HANDLE_EOF ? FileError{} : LastSystemError();
  }
  *got = n;
  return {};
}

FileError WriteSome(FileHandle handle, std::int64_t offset, const std::uint8_t* buf,
                    std::size_t count, std::size_t* wrote) {
  OVERLAPPED at;
  DWORD n = 0;
  *wrote = 0;
  if (!::WriteFile(handle->h, buf, Chunk(count), &n, At(offset, &at))) return LastSystemError();
  if (n == 0) return ErrorOf(ERROR_DISK_FULL);
  *wrote = n;
  return {};
}

FileError CopyRange(FileHandle in, std::int64_t inOffset, std::int64_t inSize, FileHandle out,
                    std::int64_t length, const CopyStep& onChunk, CopySide* failed) {
  const std::int64_t outStart = Position(out->h);
  if (outStart < 0) {
    *failed = CopySide::kTarget;
    return LastSystemError();
  }
  // Block cloning where the volume has it and the ranges line up with its
  // clusters; the rest (and everything elsewhere) is copied.
  bool cancelled = false;
  const std::int64_t cloned =
      CloneWhatFits(in->h, inOffset, inSize, out->h, outStart, length, onChunk, &cancelled);
  if (cancelled) return SystemError(Cause::kCancelled);
  if (cloned < length) {
    FileError e = BufferedCopy(in, inOffset + cloned, out, outStart + cloned, length - cloned,
                               cloned, onChunk, failed);
    if (!e.Ok()) return e;
  }
  // The target's position moves past what was written, as a write would.
  if (!MoveTo(out->h, outStart + length)) {
    *failed = CopySide::kTarget;
    return LastSystemError();
  }
  return {};
}

std::int64_t MapGranularity() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

FileError MapRange(FileHandle handle, std::int64_t start, std::size_t length, void** base) {
  // The view keeps the mapping object alive once it is made.
  const ScopedHandle mapping(
      ::CreateFileMappingW(handle->h, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.Valid()) return LastSystemError();
  const auto at = static_cast<std::uint64_t>(start);
  void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, static_cast<DWORD>(at >> 32),
                               static_cast<DWORD>(at & 0xFFFFFFFF), length);
  if (!view) return LastSystemError();
  *base = view;
  return {};
}

void UnmapRange(void* base, std::size_t /*length*/) { ::UnmapViewOfFile(base); }

FileError SetAsideAs(const Text& path, const Text& name) {
  const std::wstring from = NativePath(path);
  const std::wstring to = NativePath(name);
  // A second link keeps the name in place until the new file replaces it.
  if (::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return {};
  const DWORD err = ::GetLastError();
  if (IsTaken(err) || !NoLinks(err)) return ErrorOf(err);
  // No links here (FAT, exFAT, some shares): move it aside instead.
  return Done(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0);
}

FileResult<FileHandle> TryLock(const Text& lockPath, bool lastTry, bool* created) {
  const std::wstring native = NativePath(lockPath);
  ScopedHandle h(::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  // OPEN_ALWAYS tells an existing file by ERROR_ALREADY_EXISTS after a success.
  *created = h.Valid() && ::GetLastError() != ERROR_ALREADY_EXISTS;
  if (!h.Valid()) {
    // A file being removed by its last holder refuses opens until it is gone.
    if (::GetLastError() != ERROR_ACCESS_DENIED || lastTry) return Refused(LastSystemError());
    ::Sleep(1);
    return {};
  }
  OVERLAPPED whole{};
  if (!::LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
    const DWORD err = ::GetLastError();
    const bool held =
        err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION || err == ERROR_IO_PENDING;
    return Refused(held ? HeldElsewhere() : ErrorOf(err));
  }
  // Still the file at that name?
  const ScopedHandle look(
      ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!look.Valid() || !SameFile(h.Get(), look.Get(), false)) return {};
  return {Wrap(h), {}};
}

FileResult<Text> IdentityOf(FileHandle handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle->h, &info)) return {{}, LastSystemError()};
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // On NTFS the index holds a sequence number that changes when a freed
  // record goes to a new file. The creation time is no help: it can be
  // changed, and Wine reports one that moves with every write.
  return {std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index), {}};
}

bool StillNamed(const Text& path, FileHandle handle) {
  const ScopedHandle look(::CreateFileW(NativePath(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  return look.Valid() && SameFile(handle->h, look.Get(), false);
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

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::GetCurrentProcessId()); }

}  // namespace backend

FileError CreateFolder(const Text& path) {
  return Done(::CreateDirectoryW(NativePath(path).c_str(), nullptr) != 0);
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
  return Narrow(buf);
}

bool FileExists(const Text& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const Text& path) { return IsFolder(Attributes(path)); }

bool FolderIsWritable(const Text& path) {
  if (!FolderExists(path)) return false;
  // Access rules on Windows are lists, not bits: a file made and taken away
  // again is the one sure answer.
  Text probe;
  const FileHandle made = CreateTempBeside(path + "/writable", &probe).value;
  if (made == kInvalidHandle) return false;
  FileClose(made);
  RemoveFile(probe);
  return true;
}

FileResult<PathKind> KindOf(const Text& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return {PathKind::kMissing, LastSystemError()};
  // Links (symbolic links and junctions) are reparse points; the attributes
  // are the link's own.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return {PathKind::kLink, {}};
  if (a & FILE_ATTRIBUTE_DIRECTORY) return {PathKind::kFolder, {}};
  if (a & FILE_ATTRIBUTE_DEVICE) {
    return {PathKind::kOther, Failure(FileErrorCode::kNotAFile, "is a device, not a regular file")};
  }
  return {PathKind::kFile, {}};
}

FileResult<std::vector<Text>> ListFolder(const Text& folder) {
  WIN32_FIND_DATAW found{};
  std::wstring pattern = NativePath(folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  const ScopedFind find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
  if (!find.Valid()) return {{}, LastSystemError()};
  std::vector<Text> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (::FindNextFileW(find.Get(), &found));
  const DWORD err = ::GetLastError();
  return {std::move(names), err == ERROR_NO_MORE_FILES ? FileError{} : ErrorOf(err)};
}

FileError RemoveFolder(const Text& path) {
  return Done(::RemoveDirectoryW(NativePath(path).c_str()) != 0);
}

FileResult<FileHandle> OpenRegularFile(const Text& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return Refused(LastSystemError());
  if (a & FILE_ATTRIBUTE_DIRECTORY) return Refused(IsAFolder());
  // Shared with other readers only: a writer can't change the bytes while
  // they are read.
  ScopedHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                               nullptr));
  if (!h.Valid()) return Refused(LastSystemError());
  // The name may have changed between the look and the open: look again at
  // what was opened (a pipe or a device is no regular file).
  if (::GetFileType(h.Get()) != FILE_TYPE_DISK) {
    return Refused(Failure(FileErrorCode::kNotAFile, "is not a regular file"));
  }
  return {Wrap(h), {}};
}

FileResult<FileHandle> OpenRegularFileNoFollow(const Text& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return Refused(LastSystemError());
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return Refused(IsALink());
  if (a & FILE_ATTRIBUTE_DIRECTORY) return Refused(IsAFolder());
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather
  // than what it points at; what was opened is then looked at again.
  ScopedHandle h(::CreateFileW(
      NativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return Refused(LastSystemError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.Get(), &info)) return Refused(LastSystemError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refused(IsALink());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Refused(IsAFolder());
  if (::GetFileType(h.Get()) != FILE_TYPE_DISK) {
    return Refused(Failure(FileErrorCode::kNotAFile, "is not a regular file"));
  }
  return {Wrap(h), {}};
}

FileError ReplaceFile(const Text& from, const Text& to) {
  // Write-through: the rename has reached the disk when the call returns.
  return Done(::MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
}

FileError RemoveFile(const Text& path) {
  return Done(::DeleteFileW(NativePath(path).c_str()) != 0);
}

FileError SyncFile(FileHandle handle) {
  if (!handle) return SystemError(Cause::kBadHandle);
  return Done(::FlushFileBuffers(handle->h) != 0);
}

FileError SyncFolder(const Text& path) {
  // Names reach the disk with the renames themselves (MOVEFILE_WRITE_THROUGH);
  // a folder has nothing to flush of its own here. It must exist, though.
  return Done(FolderExists(path));
}

FileError SetFileMode(FileHandle handle, unsigned mode) {
  if (!handle) return SystemError(Cause::kBadHandle);
  // Windows keeps one permission bit of this kind: read-only.
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(handle->h, FileBasicInfo, &info, sizeof info)) {
    return LastSystemError();
  }
  if (mode & 0200) {
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return Done(::SetFileInformationByHandle(handle->h, FileBasicInfo, &info, sizeof info) != 0);
}

unsigned FileMode(FileHandle handle) {
  FILE_BASIC_INFO info{};
  if (!handle || !::GetFileInformationByHandleEx(handle->h, FileBasicInfo, &info, sizeof info)) {
    return 0;
  }
  return (info.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

unsigned NewFileMode() { return 0666u; }

// Windows counts handles, not a per-process table of descriptors.
void AllowManyOpenFiles() {}

}  // namespace qihe
