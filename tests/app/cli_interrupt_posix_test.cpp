// A job stopped part-way: `kill -9`, Ctrl-C (SIGINT) or a polite kill
// (SIGTERM) of a merge over an earlier output and of a re-split over an
// earlier set. The earlier output or set must come through byte for byte; a
// cancelled job removes its temporaries itself, and after a kill the next job
// on the set removes them. The jobs run on a tmpfs when the tests run as root
// (fast and sure to be local), otherwise in the temporary folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/support/cli.h"
#include "common/temp_dir.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSourceSize = std::size_t{160} << 20;  // long enough to catch mid-job

enum class Job { kMerge, kResplit };

struct Case {
  Job job;
  int signal;
  int status;  // the exit status the signal should give
};

const Case kCases[] = {
    {Job::kMerge, SIGKILL, 128 + SIGKILL},
    {Job::kResplit, SIGKILL, 128 + SIGKILL},
    {Job::kMerge, SIGINT, 130},
    {Job::kResplit, SIGINT, 130},
    {Job::kMerge, SIGTERM, 143},
    {Job::kResplit, SIGTERM, 143},
};

std::string Describe(const Case& c) {
  return std::string(c.job == Job::kMerge ? "merge" : "re-split") + " stopped by " +
         (c.signal == SIGKILL  ? "kill -9"
          : c.signal == SIGINT ? "SIGINT"
                               : "SIGTERM");
}

// What the earlier job left: every file of the set folder with its bytes.
using Snapshot = std::vector<std::pair<std::string, std::size_t>>;

Snapshot Take(const std::vector<std::string>& files) {
  Snapshot shot;
  for (const std::string& f : files) shot.emplace_back(f, std::hash<std::string>()(ReadFile(f)));
  return shot;
}

std::vector<fs::file_time_type> Stamps(const std::vector<std::string>& files) {
  std::vector<fs::file_time_type> stamps;
  std::error_code ec;
  for (const std::string& f : files) stamps.push_back(fs::last_write_time(f, ec));
  return stamps;
}

class CliInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmpfs_ = std::make_unique<SmallTmpfs>("1g");
    if (tmpfs_->ok()) {
      root_ = tmpfs_->path() + "/job";
    } else {
      std::printf("note: %s; running in the temporary folder\n", tmpfs_->why().c_str());
      root_ = plain_.path() + "/job";
    }
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string root_;
  TempDir plain_;
  std::unique_ptr<SmallTmpfs> tmpfs_;
};

TEST_F(CliInterruptTest, AStoppedJobLeavesTheEarlierResultAndNoTemporaries) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c));
    std::error_code ec;
    fs::remove_all(root_ + "/out", ec);
    const std::string set = root_ + "/out/big";
    const std::string source = Pattern(kSourceSize, 1);
    WriteFile(root_ + "/big.bin", source);
    ASSERT_EQ(RunCli(root_, "--out out split --count 4 big.bin").status, 0);
    std::vector<std::string> watched = PartsOf(set, "big", ".bin");
    ASSERT_EQ(watched.size(), 4u);
    std::vector<std::string> args;
    if (c.job == Job::kMerge) {
      WriteFile(set + "/big.bin", "the earlier output");
      watched.push_back(set + "/big.bin");
      args = {"merge", "--overwrite", set + "/big_part1.bin"};
    } else {
      WriteFile(root_ + "/big.bin", Pattern(kSourceSize, 2));
      args = {"--out", "out", "split", "--count", "4", "big.bin"};
    }
    const Snapshot before = Take(watched);
    const std::vector<fs::file_time_type> stamps = Stamps(watched);

    // Stopped as soon as the job is seen writing: a temporary appears, or
    // (a job that writes in place) a file of the set changes.
    CliProcess job(root_, args);
    bool caught = false;
    while (job.Running()) {
      if (!Temporaries(set).empty() || Stamps(watched) != stamps) {
        job.Signal(c.signal);
        caught = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    CliRun run = job.Wait();
    if (!caught) {
      ADD_FAILURE() << "the job ended before it was seen writing; make kSourceSize larger";
      continue;
    }
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.signal != SIGKILL) {
      // Said once, as a cancel: never as a failure.
      const std::string cancelled = "qihe-split: 操作已取消 " +
                                    (c.job == Job::kMerge ? set + "/big.bin" : root_ + "/big.bin");
      EXPECT_EQ(run.err, cancelled + "\n");
      EXPECT_EQ(run.out.find("操作已取消"), std::string::npos) << run.out;
      EXPECT_EQ(Temporaries(set), std::vector<std::string>{}) << "a cancel cleans up at once";
    }
    EXPECT_EQ(PartsOf(set, "big", ".bin").size(), 4u);
    EXPECT_TRUE(Take(watched) == before) << "the earlier set or output changed";

    // The next job on the set finishes and leaves no temporary behind.
    CliRun next = RunCli(root_, "merge --overwrite out/big/big_part2.bin");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Temporaries(set), std::vector<std::string>{});
    EXPECT_TRUE(ReadFile(set + "/big.bin") == source);
  }
}

}  // namespace
}  // namespace qihe::testing
