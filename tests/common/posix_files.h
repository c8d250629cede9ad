#pragma once
// Kinds of files that only POSIX systems have, for tests that show how the
// program treats them. Elsewhere MakeFifo makes nothing and returns false:
// the test skips that row and says so.

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qihe::testing {

inline constexpr const char* kNoFifos = "this system has no named pipes";

// Makes a named pipe at `path`.
inline bool MakeFifo(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

// Opens the pipe at `path` for writing and closes it again, which frees a
// reader waiting for a writer.
inline void FreeFifoReader(const std::filesystem::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
#else
  (void)path;
#endif
}

}  // namespace qihe::testing
