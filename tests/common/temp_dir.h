#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// afterwards, and conversions between UTF-8 names and std::filesystem paths
// (on Windows a narrow path would be read in the ANSI code page).

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace qihe::testing {

// The path a UTF-8 name stands for.
//   std::ofstream(FsPath(dir + "/备份.zip"))
inline std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A path as UTF-8, folders separated by "/".
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string name = path.generic_u8string();
  return std::string(name.begin(), name.end());
}

class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
      const std::filesystem::path dir = base / ("qihe-test-" + std::to_string(rng() % 1000000007));
      if (std::filesystem::create_directory(dir, ec)) {
        path_ = Utf8Of(dir);
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(FsPath(path_), ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native (UTF-8) path of the folder, without a trailing "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qihe::testing
