#pragma once
// A splitter for window tests that records the settings of the engine each
// split ran on: the window hands every job a Clone of the splitter with the
// choices shown at the press, and the clone notes them as the split starts.
//
//   auto seen = std::make_shared<SettingsSplitter::Seen>();
//   splitter = std::make_unique<SettingsSplitter>(root, seen);
//   ... press split twice ...
//   EXPECT_EQ(seen->volumes, (std::vector<bool>{true, false}));

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/job/file_splitter.h"

namespace qihe::testing {

class SettingsSplitter : public FileSplitter {
 public:
  struct Seen {
    std::vector<bool> volumes;
    std::vector<std::int32_t> recovery;
  };
  SettingsSplitter(Text root, std::shared_ptr<Seen> seen)
      : FileSplitter(std::move(root)), seen_(std::move(seen)) {}
  std::unique_ptr<FileSplitter> Clone() const override {
    auto copy = std::make_unique<SettingsSplitter>(PartsRoot(), seen_);
    copy->WriteVolumes(WritesVolumes());
    copy->WriteRecovery(RecoveryCount());
    return copy;
  }
  JobOutcome SplitByCount(const Text& path, std::int32_t count, Text& log,
                          const JobProgress& progress, const CancelFlag* cancel) override {
    Note();
    return FileSplitter::SplitByCount(path, count, log, progress, cancel);
  }
  JobOutcome SplitBySize(const Text& path, std::int64_t partSize, Text& log,
                         const JobProgress& progress, const CancelFlag* cancel) override {
    Note();
    return FileSplitter::SplitBySize(path, partSize, log, progress, cancel);
  }

 private:
  void Note() {
    seen_->volumes.push_back(WritesVolumes());
    seen_->recovery.push_back(RecoveryCount());
  }
  std::shared_ptr<Seen> seen_;
};

}  // namespace qihe::testing
