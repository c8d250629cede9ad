// The qihe-split command line, run as a user would run it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class SplitCliTest : public ::testing::Test {
 protected:
  CliRun Cli(const std::string& args) {
    const std::string errFile = dir_.path() + "/stderr.txt";
    const std::string cmd = "cd '" + dir_.path() + "' && " QIHE_SPLIT_BIN " " + args + " 2>'" +
                            errFile + "' </dev/null";
    CliRun run{};
    FILE* pipe = ::popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(dir_.path() + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qihe::testing::TempDir dir_;
};

TEST_F(SplitCliTest, SplitsAndMergesWithTheLogOldestLineFirst) {
  const std::string content(2500000, 'q');
  Write("备份 2024.zip", content);
  CliRun split = Cli("split --count 3 '备份 2024.zip' --out parts");
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out, "备份 2024_part1.zip\n备份 2024_part2.zip\n备份 2024_part3.zip\n");
  EXPECT_EQ(split.err, "") << "no progress when standard error is not a terminal";

  CliRun merge = Cli("merge 'parts/备份 2024/备份 2024_part2.zip'");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(merge.out, "备份 2024_part1.zip\n备份 2024_part2.zip\n备份 2024_part3.zip\n");
  EXPECT_EQ(Read("parts/备份 2024/备份 2024.zip"), content);
}

TEST_F(SplitCliTest, SizeNumbersAreTruncatedBeforeTheUnit) {
  Write("data.bin", std::string(3 * 1048576 + 5, 'x'));
  struct Case {
    const char* size;
    std::uintmax_t firstPart;
  } cases[] = {{"1.5MB", 1048576}, {"2KB", 2048}, {"100000", 100000}, {"70000B", 70000}, {"300MB", 3145733}};
  for (const Case& c : cases) {
    fs::remove_all(dir_.path() + "/out");
    CliRun run = Cli(std::string("--out out split --size ") + c.size + " data.bin");
    ASSERT_EQ(run.status, 0) << c.size << ": " << run.err;
    EXPECT_EQ(fs::file_size(dir_.path() + "/out/data/data_part1.bin"), c.firstPart) << c.size;
  }
  CliRun lowered = Cli("--out out split --size 300MB data.bin");
  EXPECT_EQ(lowered.out.substr(0, lowered.out.find('\n')), "每个分割文件最大 200MB ");
}

TEST_F(SplitCliTest, ExitStatusTellsSuccessFailureAndMisuse) {
  Write("a.bin", "abc");
  Write("a_part1.bin", "x");
  struct Case {
    const char* args;
    int status;
    const char* errHolds;
  } cases[] = {
      {"", 2, "usage"},
      {"split --count 3", 2, "usage"},
      {"split --count abc a.bin", 2, "--count"},
      {"split --count 1e3 a.bin", 2, "--count"},
      {"split --size 5GB a.bin", 2, "--size"},
      {"split --size -- a.bin", 2, "--size"},
      {"frobnicate a.bin", 2, "usage"},
      {"--out", 2, "--out"},
      {"split --count 0 a.bin --out o", 1, "failed"},
      {"split --size 0 a.bin --out o", 1, "failed"},
      {"split --count 2 missing.bin --out o", 1, "missing.bin"},
      {"merge a.bin", 1, "not a part file"},
      {"merge nothing_part2.bin", 1, "nothing_part1.bin"},
      {"merge a_part1.bin", 0, ""},
      {"--help", 0, "usage"},
  };
  for (const Case& c : cases) {
    CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.errHolds), std::string::npos) << c.args << "\n" << run.err;
  }
}

}  // namespace
