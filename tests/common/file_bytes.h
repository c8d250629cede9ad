#pragma once
// A file's bytes for tests, read in large blocks: a character at a time, a
// 160 MiB file takes minutes under AddressSanitizer.

#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"

namespace qihe::testing {

// The whole file at `path`, or "" when it can't be opened.
//   EXPECT_EQ(ReadBytes(dir / "a.zip"), Pattern(3000, 1));
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) bytes.reserve(static_cast<std::size_t>(size));
  std::string block(std::size_t{1} << 20, '\0');
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

// The same for a UTF-8 path ("/" or "\\" between folders).
//   EXPECT_EQ(ReadBytes(dir + "/备份.zip"), Pattern(3000, 1));
inline std::string ReadBytes(const std::string& utf8Path) { return ReadBytes(FsPath(utf8Path)); }

}  // namespace qihe::testing
