/*
 * Holds the steps that jobs share: progress and log reporting, making and removing folders,
 * locking a set, and owning one open file handle. LockSet takes the set's lock, then settles an
 * interrupted commit, then sweeps leftover temporaries, and UnlockSet releases the lock. Failures
 * pass through Job::Fail, which lets a cancel win over the error it caused, except for a busy set,
 * which is reported directly.
 */
#include "engine/job.h"

#include <algorithm>
#include <utility>

#include "engine/commit_journal.h"
#include "engine/job_messages.h"
#include "engine/recovery_file.h"
#include "engine/sfv_file.h"

namespace qihe {

Text Dir(const Text& folder) {
  if (folder.empty()) return ".";
  if (folder.size() <= PathRootSize(folder)) return folder;
  return folder.substr(0, folder.size() - 1);
}

Text FileNameOf(const Text& path) { return path.substr(path.rfind('/') + 1); }

Text SetLockPath(const PartSet& set) { return set.folder + "." + set.OutputName() + ".lock"; }

Text SetCommitRecordPath(const PartSet& set) {
  return set.folder + "." + set.OutputName() + ".commit";
}

// Puts the newest line first, building the new text in one reserved buffer. Progress is reported
// even when there is no log to write to.
void JobLog::Add(const Text& line) {
  if (log_) {
    Text grown;
    grown.reserve(line.size() + 2 + log_->size());
    grown.append(line).append("\r\n").append(*log_);
    *log_ = std::move(grown);
  }
  Report();
}

JobOutcome JobLog::End(JobOutcome outcome) {
  if (const Text line = JobOutcomeLine(outcome); !line.empty()) Add(line);
  return outcome;
}

void JobLog::SetDone(std::int64_t done) {
  done_ = done;
  Report();
}

void JobLog::Report() const {
  if (progress_) progress_(done_, total_);
}

// moved counts from the start of this step, not since the last call: with before 100 and moved 20,
// done becomes 120. A false return asks the copy to stop. The callback holds this, so the Job must
// outlive it.
CopyStep Job::Step(std::int64_t before) {
  return [this, before](std::int64_t moved) {
    log_.SetDone(before + moved);
    return !Cancelled();
  };
}

JobOutcome Job::Fail(JobFailure failure, const Text& file, const FileError& error) const {
  if (error.code == FileErrorCode::kCancelled || Cancelled()) return Cancel();
  return JobOutcome::Failure(failure, file, error);
}

JobOutcome Job::MakeFolders(const Text& folder) {
  // Starts past the root, and at 1 at least, so the path made is never empty. Only what stands
  // before a "/" is created: "/d/a/x.zip" makes "/d" and "/d/a".
  for (std::size_t found = folder.find('/', std::max<std::size_t>(PathRootSize(folder), 1));
       found != Text::npos; found = folder.find('/', found + 1)) {
    const Text path = folder.substr(0, found);
    if (fs_.KindOf(path) == PathKind::kFolder) continue;
    const FileError made = fs_.CreateFolder(path);
    if (made.Ok()) {
      made_.push_back(path);
      continue;
    }
    if (fs_.KindOf(path) == PathKind::kFolder) continue;  // made by someone else meanwhile
    return Fail(JobFailure::kMakeFolder, path, made);
  }
  return JobOutcome::Success();
}

void Job::RemoveMadeFolders() {
  // Last made goes first, since a parent can't be removed while its child folder stands.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs_.RemoveFolder(*it);
  made_.clear();
}

JobOutcome Job::LockSet(const PartSet& set) {
  const Text name = set.OutputName();
  lockPath_ = SetLockPath(set);
  if (const FileError locked = fs_.LockFile(lockPath_, &lock_); !locked.Ok()) {
    // Marks the lock as not held, so a later UnlockSet does nothing.
    lock_ = kInvalidHandle;
    if (locked.code == FileErrorCode::kBusy) {
      return JobOutcome::Failure(JobFailure::kSetBusy, set.folder + name);
    }
    return Fail(JobFailure::kLock, lockPath_, locked);
  }
  recordPath_ = SetCommitRecordPath(set);
  // Must run under the lock and before the sweep below, because the record names temporaries that
  // the sweep could delete.
  ReplayCommit(fs_, set.folder, recordPath_);
  std::vector<Text> owned = set.ChecksumNames();
  // The count is fixed up front, as the loop appends to the list it reads.
  for (std::size_t i = 0, sums = owned.size(); i < sums; ++i) owned.push_back(SfvNameOf(owned[i]));
  owned.push_back(name);
  owned.push_back(FileNameOf(recordPath_));
  for (const Text& entry : fs_.ListFolder(Dir(set.folder))) {
    const Text owner = TempOwnerOf(entry);
    if (owner.empty()) continue;
    // Temporaries of other owners in the same folder are left alone; they may belong to another
    // set's running job.
    if (set.MemberNumber(owner) > 0 || RecoveryPartIndex(name, owner) > 0 ||
        std::find(owned.begin(), owned.end(), owner) != owned.end()) {
      fs_.RemoveFile(set.folder + entry);
    }
  }
  return JobOutcome::Success();
}

void Job::UnlockSet() {
  if (lock_ == kInvalidHandle) return;
  fs_.UnlockFile(lock_, lockPath_);
  lock_ = kInvalidHandle;
}

FileError Opened::Open(const Text& path) {
  // Closes the earlier file first, as its handle would be lost when overwritten.
  Close();
  return fs_.OpenRegularFile(path, &handle_);
}

FileError Opened::OpenMember(const Text& path) {
  Close();
  return fs_.OpenRegularFileNoFollow(path, &handle_);
}

FileError Opened::CreateTemp(const Text& besidePath, Text* temp) {
  Close();
  return fs_.CreateTempBeside(besidePath, &handle_, temp);
}

void Opened::Close() {
  if (handle_ != kInvalidHandle) fs_.FileClose(handle_);
  // Resetting the handle makes a second Close harmless.
  handle_ = kInvalidHandle;
}

}  // namespace qihe
