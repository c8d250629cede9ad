#pragma once
// A receiver's folder for the table of hostile folders
// (engine/received_folder_test.cpp): the set's files as a sender made them,
// whatever else the sender shipped beside them, and the receiver's own files,
// which no job may touch.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "engine/base/crc32.h"
#include "engine/job/file_splitter.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe::testing {

enum class ReceivedJob { kMerge, kVerify, kRepair };

struct JobRun {
  JobOutcome outcome;
  std::string log;  // native (UTF-8), newest line first
};

// How the sender split: `count` parts, as volumes or parts, with or without
// the .crc and .sfv, with `recovery` recovery parts.
struct SenderSplit {
  int count = 3;
  bool volumes = false;
  bool checksums = true;
  int recovery = 0;
};

// `size` bytes that differ with `seed`.
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::uint32_t CrcOf(const std::string& bytes) {
  Crc32 crc;
  crc.Update(bytes);
  return crc.Value();
}

class ReceivedFolder {
 public:
  ReceivedFolder() : splitter_(FromNative(sender_.path())) {}

  // Native path of the folder, without a trailing "/".
  const std::string& path() const { return dir_.path(); }
  std::string Native(const std::string& name) const { return dir_.path() + "/" + name; }
  FileSplitter& Splitter() { return splitter_; }

  // Lays a file that came with the set.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(FsPath(Native(name)), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Lays one of the receiver's own files: every job must leave it as it is.
  void Own(const std::string& name, const std::string& bytes) {
    Put(name, bytes);
    own_[name] = bytes;
  }
  const std::map<std::string, std::string>& OwnFiles() const { return own_; }

  bool Exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(FsPath(Native(name)), ec));
  }
  std::string Read(const std::string& name) const { return ReadBytes(Native(name)); }
  void Remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(FsPath(Native(name)), ec);
  }
  // Every name in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(FsPath(path()))) {
      names.push_back(Utf8Of(e.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names in the folder that are temporaries of a job: named like one,
  // and not one of the receiver's own files (which may be named so too).
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> temps;
    for (const std::string& name : Names()) {
      if (!TempOwnerOf(FromNative(name)).empty() && !own_.contains(name)) temps.push_back(name);
    }
    return temps;
  }

  // Splits `bytes`, named `name`, as the sender's program did, and lays the
  // set's files here. Returns their names.
  std::vector<std::string> Split(const std::string& name, const std::string& bytes,
                                 const SenderSplit& how = {}) {
    TempDir source;
    std::ofstream(FsPath(source.path() + "/" + name), std::ios::binary) << bytes;
    FileSplitter sender(FromNative(sender_.path()));
    sender.WriteVolumes(how.volumes);
    sender.WriteChecksums(how.checksums);
    sender.WriteRecovery(how.recovery);
    Text log;
    const JobOutcome split =
        sender.SplitByCount(FromNative(source.path() + "/" + name), how.count, log);
    EXPECT_TRUE(split) << ToNative(log);
    std::vector<std::string> names;
    for (const auto& folder : std::filesystem::directory_iterator(FsPath(sender_.path()))) {
      for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
        if (Utf8Of(e.path().filename()).front() == '.') continue;  // the sender's lock
        names.push_back(Utf8Of(e.path().filename()));
        std::filesystem::copy_file(e.path(), FsPath(Native(names.back())),
                                   std::filesystem::copy_options::overwrite_existing);
      }
      std::filesystem::remove_all(folder.path());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `job` on the file `dropped` of this folder, as the receiver would.
  JobRun Run(ReceivedJob job, const std::string& dropped) {
    const Text path = FromNative(Native(dropped));
    Text log;
    JobRun run;
    switch (job) {
      case ReceivedJob::kMerge:
        run.outcome = splitter_.MergeStreamed(path, log);
        break;
      case ReceivedJob::kVerify:
        run.outcome = splitter_.Verify(path, log);
        break;
      case ReceivedJob::kRepair:
        run.outcome = splitter_.Repair(path, log);
        break;
    }
    run.log = ToNative(log);
    return run;
  }

 private:
  TempDir dir_;
  TempDir sender_;
  FileSplitter splitter_;
  std::map<std::string, std::string> own_;
};

// One hostile folder: what it holds, the job run on it, and what the job
// must have done besides leaving the receiver's own files as they were.
struct ReceivedCase {
  std::string id;                        // a test name: letters, digits, '_'
  std::function<bool()> applies;         // null: on every system
  std::function<void(ReceivedFolder&)> arrange;
  ReceivedJob job = ReceivedJob::kMerge;
  std::string dropped;                   // the file the job is run on
  std::function<void(const ReceivedFolder&, const JobRun&)> check;
};

}  // namespace qihe::testing
