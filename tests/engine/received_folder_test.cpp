// Sets that arrive from someone else, in a folder that also holds the
// receiver's own files. Every file laid beside the parts may be hostile: the
// parts, the checksum files, recovery parts, hidden locks and commit records,
// files named like our temporaries, links. One table: each case lays such a
// folder, runs a merge, check or repair on one file of it, and then the
// receiver's own files must stand byte for byte as they were, whatever the
// job's outcome; the case's own check says what the job must have done.
//
// The cases are grouped by what they attack, one file each under received/.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/received/received_folder.h"

namespace qihe::testing {

std::vector<ReceivedCase> RecordCases();
std::vector<ReceivedCase> RecoveryCases();
std::vector<ReceivedCase> OutputCases();
std::vector<ReceivedCase> RenamedCases();

namespace {

std::vector<ReceivedCase> AllCases() {
  std::vector<ReceivedCase> all;
  for (auto group : {RecordCases, RecoveryCases, OutputCases, RenamedCases}) {
    for (ReceivedCase& c : group()) all.push_back(std::move(c));
  }
  return all;
}

class ReceivedFolderTest : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(ReceivedFolderTest, TouchesOnlyTheSetsOwnFiles) {
  const ReceivedCase& c = GetParam();
  if (c.applies && !c.applies()) GTEST_SKIP() << "not on this system";
  ReceivedFolder folder;
  c.arrange(folder);
  const auto own = folder.OwnFiles();
  const JobRun run = folder.Run(c.job, c.dropped);
  for (const auto& [name, bytes] : own) {
    EXPECT_TRUE(folder.Exists(name)) << name << " is gone\n" << run.log;
    EXPECT_TRUE(folder.Read(name) == bytes) << name << " changed\n" << run.log;
  }
  EXPECT_EQ(folder.Temporaries(), std::vector<std::string>{}) << run.log;
  if (c.check) c.check(folder, run);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ReceivedFolderTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.id; });

}  // namespace
}  // namespace qihe::testing

#include "engine/received/output_cases.inc"
#include "engine/received/record_cases.inc"
#include "engine/received/recovery_cases.inc"
#include "engine/received/renamed_cases.inc"
