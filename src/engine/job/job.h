#pragma once
// What every split, merge and check works with: the log it writes, the file
// layer, the cancel flag, the lock on its set and the folders it made; and an
// open file that closes itself.

#include <cstdint>
#include <vector>

#include "engine/job/file_splitter.h"
#include "engine/base/job_cancel.h"
#include "engine/base/job_outcome.h"
#include "engine/forms/part_set.h"
#include "engine/forms/set_files.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

// Adds lines at the front of a log (each ending in "\r\n") and tells the
// caller of every change, so it can take a copy. A null log is kept nowhere.
class JobLog {
 public:
  JobLog(Text* log, const JobProgress& progress) : log_(log), progress_(progress) {}

  void Add(const Text& line);
  // Adds the line a failed or cancelled job leaves (JobOutcomeLine), if it
  // leaves one, and gives the outcome back:
  //   return job.Log().End(Split(job, ...));
  JobOutcome End(JobOutcome outcome);

  void SetTotal(std::int64_t total) { total_ = total; }
  void SetDone(std::int64_t done);
  std::int64_t Done() const { return done_; }

 private:
  void Report() const;

  Text* log_;
  const JobProgress& progress_;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
};

// Where a merge writes its joined file: into `folder` (with its trailing
// "/"; empty: the set's own folder), and whether it may replace a file
// standing at that name that is not already the joined result.
//   MergeTarget{"/d/out/", false}
struct MergeTarget {
  Text folder;
  bool overwrite = false;
};

// One job. `path` is the file a cancelled job names (the source of a split,
// the output of a merge). The lock on the set, when taken, is given up when
// the job ends.
class Job {
 public:
  Job(FileSystem& fs, Text* log, const JobProgress& progress, const CancelFlag* cancel, Text path)
      : fs_(fs), log_(log, progress), cancel_(cancel), path_(std::move(path)) {}
  ~Job() { UnlockSet(); }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  FileSystem& Fs() { return fs_; }
  JobLog& Log() { return log_; }
  bool Cancelled() const { return cancel_ && cancel_->Cancelled(); }
  const CancelFlag* CancelSource() const { return cancel_; }
  // Told to a copy after each chunk: moves the progress on, and goes on
  // unless the job is cancelled.
  CopyStep Step(std::int64_t before);

  // The failure `failure` of `file` for `error`; a failure that comes of a
  // cancel is the cancel.
  //   return job.Fail(JobFailure::kWrite, part, copied);
  JobOutcome Fail(JobFailure failure, const Text& file, const FileError& error) const;
  // The job cancelled, naming its path.
  JobOutcome Cancel() const { return JobOutcome::Cancel(path_); }

  // Makes every missing folder along `folder` (ending in "/"), keeping which
  // it made so that a failed job can take them away again (kMakeFolder).
  //   job.MakeFolders("/r/files/a/");
  JobOutcome MakeFolders(const Text& folder);
  // Removes the folders this job made, deepest first, if they are empty.
  void RemoveMadeFolders();

  // Takes the lock of `set`, then finishes or undoes a commit an earlier job
  // on the set was killed in (its intent record), then removes temporaries
  // earlier jobs left of the set's own files (IsSetsOwnFile) or of that
  // record. A replay is told in the log. A record this program can't show
  // it wrote here, for this lock, is refused: it stays where it is, the log
  // says so, and the job goes on without touching the set's temporaries
  // (they may be earlier files such a commit kept aside) and commits
  // without a record of its own. Another job holding the lock gives
  // kSetBusy; a lock file that can't be created or opened gives kLock of
  // that file, with the system's reason. A set whose folder can't be
  // written (permissions, a read-only medium) that is merged into another
  // folder is locked there instead, beside the joined file, and nothing in
  // its own folder is replayed or removed.
  //   job.LockSet(set);
  //   job.TargetMerge({"/home/u/out/"}); job.LockSet(setOnACd);  // "/home/u/out/.a.zip.qihe-lock"
  JobOutcome LockSet(const PartSet& set);
  // Gives the lock up; the lock file goes only when this program made it
  // (see UnlockFile). Done before a failed job removes the folders it made.
  void UnlockSet();
  // Where a commit under the lock writes its intent record; empty before
  // LockSet and while a refused record stands there.
  const Text& CommitRecordPath() const { return recordPath_; }
  // The identity of the held lock file, which a commit's record carries
  // (see engine/commit/commit_journal.h); empty when it is unknown.
  const Text& LockIdentity() const { return lockIdentity_; }

  // Where a merge writes (the set's folder, refusing to replace, unless told).
  void TargetMerge(MergeTarget target) { target_ = std::move(target); }
  const MergeTarget& MergeTo() const { return target_; }
  // Whether this job merges `set` into a folder other than the set's own.
  bool MergesElsewhere(const PartSet& set) const;
  // Whether the set's folder could not be written, so that its lock was
  // taken in the folder merged into, where the job's temporaries go too.
  bool LockedElsewhere() const { return lockedElsewhere_; }

 private:
  // Takes the lock at `lockPath` (kSetBusy when another job holds it).
  JobOutcome TakeLock(const PartSet& set, const Text& lockPath);

  FileSystem& fs_;
  JobLog log_;
  const CancelFlag* cancel_;
  Text path_;
  FileHandle lock_ = kInvalidHandle;
  bool lockedElsewhere_ = false;
  Text lockPath_;
  Text recordPath_;
  Text lockIdentity_;
  std::vector<Text> made_;
  MergeTarget target_;
};

// An open file of a file layer, closed when it goes out of scope.
//   Opened part(fs);
//   if (FileError e = part.Open(path); !e.Ok()) return job.Fail(JobFailure::kOpen, path, e);
class Opened {
 public:
  explicit Opened(FileSystem& fs) : fs_(fs) {}
  ~Opened() { Close(); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  // Opens the regular file at `path` for reading.
  FileError Open(const Text& path);
  // Opens a set's member: a regular file, never through a link.
  FileError OpenMember(const Text& path);
  // Makes a new temporary beside `besidePath` and puts its path in *temp.
  FileError CreateTemp(const Text& besidePath, Text* temp);
  FileHandle Get() const { return handle_; }
  void Close();

 private:
  FileSystem& fs_;
  FileHandle handle_ = kInvalidHandle;
};

}  // namespace qihe
