#include "engine/job/job.h"

#include <algorithm>
#include <utility>

#include "engine/commit/commit_journal.h"
#include "engine/job/job_messages.h"
#include "engine/forms/recovery_file.h"
#include "engine/forms/sfv_file.h"

namespace qihe {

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
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs_.RemoveFolder(*it);
  made_.clear();
}

namespace {

// The log line a replay leaves, or "" when there was no record.
Text ReplayLine(const ReplayReport& report, const Text& recordPath) {
  switch (report.replay) {
    case Replay::kNone:
      break;
    case Replay::kFinished:
      return ReplayFinishedLine(recordPath);
    case Replay::kUndone:
      return ReplayUndoneLine(recordPath);
    case Replay::kRefused:
      return RecordRefusedLine(recordPath, report.why, report.name);
  }
  return {};
}

// Whether the temporary `entry` of the set's folder is one an earlier job
// on the set left: of one of the set's own files, or of its record. The
// joined name a .crc gives is not the set's to claim temporaries by: they
// may be another job's.
bool IsLeftTemporary(const PartSet& set, const Text& entry, const Text& recordName) {
  const Text owner = TempOwnerOf(entry);
  if (owner.empty()) return false;
  if (owner == recordName) return true;
  if (!set.joined.empty() && owner == set.joined) return false;
  return IsSetsOwnFile(set, owner);
}

// Removes the temporaries earlier jobs on the set left (IsLeftTemporary).
void RemoveLeftTemporaries(FileSystem& fs, const PartSet& set, const Text& recordName) {
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    if (IsLeftTemporary(set, entry, recordName)) fs.RemoveFile(set.folder + entry);
  }
}

// The identity of the held lock file when this program made it, else "":
// only such a lock file can vouch for a commit record.
Text OwnLockIdentity(FileSystem& fs, FileHandle lock) {
  Text identity;
  if (!fs.IsOwnLockFile(lock) || !fs.FileIdentity(lock, &identity).Ok()) return {};
  return identity;
}

// Whether `error` says the folder can't be written at all (permissions, a
// read-only medium), as opposed to a lock that is held or a name that is taken.
bool IsUnwritable(const FileError& error) {
  return error.code == FileErrorCode::kAccessDenied || error.code == FileErrorCode::kReadOnly;
}

}  // namespace

JobOutcome Job::TakeLock(const PartSet& set, const Text& lockPath) {
  lockPath_ = lockPath;
  if (const FileError locked = fs_.LockFile(lockPath_, &lock_); !locked.Ok()) {
    lock_ = kInvalidHandle;
    if (locked.code == FileErrorCode::kBusy) {
      return JobOutcome::Failure(JobFailure::kSetBusy, set.folder + set.OutputName());
    }
    return Fail(JobFailure::kLock, lockPath_, locked);
  }
  return JobOutcome::Success();
}

bool Job::MergesElsewhere(const PartSet& set) const {
  return !target_.folder.empty() && target_.folder != set.folder;
}

JobOutcome Job::LockSet(const PartSet& set) {
  if (JobOutcome locked = TakeLock(set, SetLockPath(set)); !locked) {
    // A set on a read-only medium can still be merged into another folder:
    // the lock goes there, beside the joined file. Nothing can be replayed or
    // tidied in a folder that can't be written, and such a merge commits
    // without a record.
    if (!MergesElsewhere(set) || !IsUnwritable(locked.error)) return locked;
    recordPath_.clear();
    lockedElsewhere_ = true;
    return TakeLock(set, target_.folder + FileNameOf(SetLockPath(set)));
  }
  lockIdentity_ = OwnLockIdentity(fs_, lock_);
  const Text record = SetCommitRecordPath(set);
  const ReplayReport replay = ReplayCommit(fs_, set, lockIdentity_);
  if (const Text line = ReplayLine(replay, record); !line.empty()) log_.Add(line);
  if (replay.replay == Replay::kRefused) {
    // Its steps may have kept earlier files aside: leave every temporary be,
    // and never write a record over it.
    recordPath_.clear();
    return JobOutcome::Success();
  }
  recordPath_ = lockIdentity_.empty() ? Text() : record;
  RemoveLeftTemporaries(fs_, set, FileNameOf(record));
  return JobOutcome::Success();
}

void Job::UnlockSet() {
  if (lock_ == kInvalidHandle) return;
  fs_.UnlockFile(lock_, lockPath_);
  lock_ = kInvalidHandle;
}

FileError Opened::Open(const Text& path) {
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
  handle_ = kInvalidHandle;
}

}  // namespace qihe
