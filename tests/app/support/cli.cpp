// The helpers that are the same on every system; running the program is in
// cli_posix.cpp and cli_win32.cpp.

#include "app/support/cli.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/file_bytes.h"
#include "common/temp_dir.h"

namespace qihe::testing {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) { return ReadBytes(path); }

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(FsPath(path), std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Pattern(std::size_t size, unsigned seed) {
  // One block of 64 KiB is generated and then repeated, so the bytes recur every 65536: a size of
  // 100000 takes one whole block and the first 34464 bytes again.
  std::string block(1 << 16, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : block) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after very short
    // cycles.
    c = static_cast<char>(x >> 24);
  }
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(block, 0, std::min(block.size(), size - out.size()));
  return out;
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // With an error code given, a folder that can't be opened yields an empty list, not an
  // exception.
  for (const auto& entry : fs::directory_iterator(FsPath(folder), ec)) {
    const std::string name = Utf8Of(entry.path().filename());
    if (name[0] == '.' && name.find("lock") == std::string::npos) found.push_back(name);
  }
  return found;
}

std::vector<std::string> PartsOf(const std::string& folder, const std::string& base,
                                 const std::string& ext) {
  std::vector<std::string> parts;
  for (int n = 1;; ++n) {
    const std::string part = folder + "/" + base + "_part" + std::to_string(n) + ext;
    // symlink_status doesn't follow links, so a link under a part name ends the search. So does a
    // gap: of parts 1, 2 and 4, only 1 and 2 are returned.
    if (!fs::is_regular_file(fs::symlink_status(FsPath(part)))) break;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace qihe::testing
