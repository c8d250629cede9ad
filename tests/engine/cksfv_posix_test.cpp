// cksfv, the reader file managers' users have, checks the per-part list a
// split writes beside its set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/temp_dir.h"
#include "engine/job/file_splitter.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

bool HaveCksfv() { return std::system("command -v cksfv >/dev/null 2>&1") == 0; }

// cksfv's exit status on the list at `path` (it checks in the list's folder).
int Cksfv(const std::string& path) {
  const int status = std::system(("cksfv -q -g '" + path + "' >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CksfvTest, PassesAFreshSetAndFailsOneWithADamagedPart) {
  if (!HaveCksfv()) GTEST_SKIP() << "cksfv is not installed (scripts/install-deps)";
  testing::TempDir dir;
  FileSplitter splitter(FromNative(dir.path() + "/files"));
  struct Case {
    std::string source;  // UTF-8, as the name on disk
    std::string folder;
    std::string damaged;  // a part to spoil
  } cases[] = {
      {"backup.zip", "backup", "backup_part2.zip"},
      {"数据 2024.bin", "数据 2024", "数据 2024_part3.bin"},  // a space, letters outside ASCII
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string bytes(300000, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    std::ofstream(dir.path() + "/" + c.source, std::ios::binary) << bytes;
    Text log;
    ASSERT_TRUE(splitter.SplitByCount(FromNative(dir.path() + "/" + c.source), 3, log));
    const std::string folder = dir.path() + "/files/" + c.folder + "/";
    const std::string list = folder + c.folder + ".sfv";
    ASSERT_TRUE(fs::exists(list));
    EXPECT_EQ(Cksfv(list), 0) << "a fresh set passes";

    std::fstream part(folder + c.damaged, std::ios::binary | std::ios::in | std::ios::out);
    part.seekg(5000);
    const char was = static_cast<char>(part.get());
    part.seekp(5000);
    part.put(static_cast<char>(was ^ 0x5A));
    part.close();
    EXPECT_NE(Cksfv(list), 0) << "a damaged part fails";
    log.clear();
    EXPECT_FALSE(splitter.Verify(FromNative(folder + c.damaged), log));
    const std::size_t second = log.find("\r\n") + 2;
    EXPECT_EQ(log.substr(second, log.find("\r\n", second) - second),
              Gbk("分割文件已损坏 ") + FromNative(folder + c.damaged))
        << "and the check names it";
  }
}

}  // namespace
}  // namespace qihe
