// Sets written by qihe-split, joined by the tools a receiver already has:
// 7-Zip joins a --volumes set, and opens the archive a split zip's volumes
// hold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/support/cli.h"
#include "common/temp_dir.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class RealReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"7zz", "zip"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
  }
  CliRun Cli(const std::string& args) { return RunCli(dir_.path(), args); }
  // Runs a shell command in the test's folder; its exit status.
  int Shell(const std::string& command) {
    return std::system(("cd '" + dir_.path() + "' && " + command + " >/dev/null 2>&1").c_str());
  }
  void Write(const std::string& name, const std::string& content) {
    WriteFile(dir_.path() + "/" + name, content);
  }
  std::string Read(const std::string& rel) { return ReadFile(dir_.path() + "/" + rel); }
  TempDir dir_;
};

TEST_F(RealReadersTest, SevenZipJoinsVolumesByteForByte) {
  const std::string content = Pattern(700000, 1);
  Write("备份 2024.bin", content);
  ASSERT_EQ(Cli("--out parts split --volumes --count 4 '备份 2024.bin'").status, 0);
  ASSERT_EQ(Shell("7zz x -tSplit -ojoined 'parts/备份 2024/备份 2024.bin.001'"), 0);
  EXPECT_EQ(Read("joined/备份 2024.bin"), content);
}

TEST_F(RealReadersTest, SevenZipOpensTheArchiveASplitZipHolds) {
  fs::create_directories(FsPath(dir_.path() + "/in"));
  Write("in/a.txt", "the first file\n");
  Write("in/b.bin", Pattern(300000, 2));  // stored: random bytes don't shrink
  ASSERT_EQ(Shell("cd in && zip -q ../photos.zip a.txt b.bin"), 0);
  ASSERT_EQ(Cli("--out parts split --volumes --size 64KB photos.zip").status, 0);
  ASSERT_TRUE(fs::exists(FsPath(dir_.path() + "/parts/photos/photos.zip.005")));
  ASSERT_EQ(Shell("7zz x -oout parts/photos/photos.zip.001"), 0);
  EXPECT_EQ(Read("out/a.txt"), "the first file\n");
  EXPECT_EQ(Read("out/b.bin"), Read("in/b.bin"));
}

}  // namespace
}  // namespace qihe::testing
