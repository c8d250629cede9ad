#pragma once
// Thin file layer over POSIX, shaped after the Windows file calls the program
// was written against: open returns a bare handle that the caller passes on
// and closes; a failed open gives kInvalidHandle, which the other operations
// accept and fail on quietly. errno is the per-thread last-error value.
//
// Share modes are advisory locks on the open file description (flock): an
// open that shares nothing takes an exclusive lock, an open that shares
// reading takes a shared one, so two exclusive opens by this program conflict.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"

namespace qihe {

using FileHandle = int;
inline constexpr FileHandle kInvalidHandle = -1;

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

// Opens `path` (a program text). An omitted argument takes its default, a
// given one takes effect even when it is 0:
//   access      read and write
//   share       0 (exclusive)
//   disposition open existing only
//   flags       sequential scan (posix_fadvise)
FileHandle FileOpen(const Text& path, std::optional<std::uint32_t> access = std::nullopt,
                    std::optional<std::uint32_t> share = std::nullopt,
                    std::optional<std::uint32_t> disposition = std::nullopt,
                    std::optional<std::uint32_t> flags = std::nullopt);

// Size of the open file; 0 when the handle is invalid or the call fails.
std::int64_t FileSize(FileHandle handle);

void FileClose(FileHandle handle);

// Moves the file position (0-based). Returns the new position, or -1 on failure.
std::int64_t FileSeek(FileHandle handle, std::int64_t position,
                      std::optional<std::uint32_t> origin = std::nullopt);

// Reads up to `count` bytes at the current position. Clears errno first; a
// failed or short read returns fewer bytes and leaves errno for the caller.
Bytes FileRead(FileHandle handle, std::int32_t count);

// Reads up to `count` bytes starting at the 1-based `position`.
Bytes FileReadAt(FileHandle handle, std::int64_t position, std::int64_t count);

// Writes all of `data` at the current position. Returns 0 on success, the
// error code (errno) otherwise. An empty array writes nothing and returns 0.
std::uint32_t FileWrite(FileHandle handle, const Bytes& data);

// Creates every folder along the absolute `path` up to its last "/". A
// relative path gives false and creates nothing; failures of single folders
// are ignored.
bool MakeFolders(const Text& path);

// Copies `length` bytes from `in` at offset `inOffset` to the current position
// of `out`, inside the kernel where it can (copy_file_range), otherwise in
// bounded chunks. Holes of a sparse source are skipped, so the target range
// must read as zeros (a new or truncated file). `onChunk` is told the bytes
// moved so far. Returns 0 or the error code; ENODATA when the source holds
// fewer than inOffset + length bytes (nothing is copied then).
std::uint32_t FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out,
                            std::int64_t length,
                            const std::function<void(std::int64_t)>& onChunk = {});

// Whole-file operations.
Bytes ReadWholeFile(const Text& path);                  // empty when missing or unreadable
bool WriteWholeFile(const Text& path, const Bytes& data);  // create or replace
bool FileExists(const Text& path);                      // a regular file (or link to one)
void CreateFolder(const Text& path);                    // one folder; failure ignored
Text ProgramFolder();                                   // the executable's folder, no trailing "/"

// Helpers for writing a file safely beside its final name.
std::int64_t FileSizeOf(const Text& path);  // -1 when there is no such file
bool FolderExists(const Text& path);
// Creates a new, empty, private file in the folder of `besidePath` whose name
// starts with that file's name; returns its handle and puts its path in *tempPath.
FileHandle CreateTempBeside(const Text& besidePath, Text* tempPath);
bool ReplaceFile(const Text& from, const Text& to);  // rename over `to`
bool RemoveFile(const Text& path);
bool SetFileMode(FileHandle handle, unsigned mode);  // permission bits
unsigned FileMode(FileHandle handle);                // permission bits, 0 on failure

// The reason for an error code, as a program text.
Text ErrorText(std::uint32_t code);

}  // namespace qihe
