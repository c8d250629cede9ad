#include "shell/job_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace qihe {
namespace {

TEST(JobLog, OneJobReadsAsItWasWritten) {
  JobLog log;
  log.Start(kSplitJob, "start");
  log.Set(kSplitJob, "a\r\nstart");
  EXPECT_EQ(log.Get(), "a\r\nstart");
  log.Finish(kSplitJob, "done\r\na\r\nstart");
  EXPECT_EQ(log.Get(), "done\r\na\r\nstart");
  // The next job replaces the finished one's log.
  log.Start(kMergeJob, "merge");
  EXPECT_EQ(log.Get(), "merge");
}

TEST(JobLog, OverlappingJobsKeepTheirBlocksWholeNewestOnTop) {
  JobLog log;
  log.Start(kSplitJob, "split");
  log.Start(kMergeJob, "merge");
  log.Set(kSplitJob, "s1\r\nsplit");
  log.Finish(kMergeJob, "m-done\r\nmerge");
  EXPECT_EQ(log.Get(), "m-done\r\nmerge\r\ns1\r\nsplit");
  log.Finish(kSplitJob, "s-done\r\ns1\r\nsplit");
  EXPECT_EQ(log.Get(), "m-done\r\nmerge\r\ns-done\r\ns1\r\nsplit");
  // A new split drops the merge block, whose job has ended.
  log.Start(kSplitJob, "split");
  EXPECT_EQ(log.Get(), "split");
}

TEST(JobLog, ReadersSeeWholeBlocksWhileTwoWritersRun) {
  JobLog log;
  log.Start(kSplitJob, "s");
  log.Start(kMergeJob, "m");
  auto writer = [&log](int kind, char c) {
    std::string text(1, c);
    for (int i = 0; i < 2000; ++i) {
      text = std::string(1, c) + "\r\n" + text;
      log.Set(kind, text);
    }
    log.Finish(kind, text);
  };
  std::thread a(writer, kSplitJob, 's');
  std::thread b(writer, kMergeJob, 'm');
  for (int i = 0; i < 2000; ++i) {
    std::string text = log.Get();
    // Newest started (merge) first: all m lines, then all s lines.
    std::size_t firstS = text.find('s');
    ASSERT_NE(firstS, std::string::npos);
    ASSERT_EQ(text.find('m', firstS), std::string::npos);
  }
  a.join();
  b.join();
}

}  // namespace
}  // namespace qihe
