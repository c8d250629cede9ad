#include "shell/parts_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

TEST(PartsRoot, BesideTheProgramWhenWritableOtherwiseInTheDataFolder) {
  std::string pattern = (fs::temp_directory_path() / "qihe-root-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  fs::path dir = pattern;
  fs::create_directories(dir / "bin");
  // A regular file where the program folder would be: no folder can be made
  // below it, whoever runs the test.
  std::ofstream(dir / "blocked") << "x";
  Text data = FromNative((dir / "data").string());

  EXPECT_EQ(ChoosePartsRoot(FromNative((dir / "bin").string()), data),
            FromNative((dir / "bin" / "files").string()));
  EXPECT_TRUE(fs::is_directory(dir / "bin" / "files"));

  EXPECT_EQ(ChoosePartsRoot(FromNative((dir / "blocked").string()), data),
            FromNative((dir / "data" / "qihe-splitter" / "files").string()));
  EXPECT_TRUE(fs::is_directory(dir / "data" / "qihe-splitter" / "files"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qihe
