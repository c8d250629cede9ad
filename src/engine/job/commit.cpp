#include "engine/job/commit.h"

#include "engine/commit/commit_journal.h"
#include "engine/job/job_messages.h"

namespace qihe {
namespace {

// One commit: set aside, put in place, tidy up; or put back.
class SetCommit {
 public:
  SetCommit(Job& job, const Text& folder, std::vector<NewFile>& files, std::vector<NewFile>& stale)
      : job_(job),
        fs_(job.Fs()),
        folder_(folder),
        lists_{&files, &stale},
        replacing_(!stale.empty()) {}

  JobOutcome Run() {
    JobOutcome outcome = WriteIntent();
    if (outcome) outcome = SetAsideEarlier();
    if (outcome && job_.Cancelled()) outcome = job_.Cancel();
    if (outcome) outcome = PutInPlace();
    if (outcome && job_.Cancelled()) outcome = job_.Cancel();
    if (!outcome) {
      Undo();
      return outcome;
    }
    // From here on the new files stand; what is left is tidying up.
    for (std::vector<NewFile>* list : lists_) {
      for (NewFile& f : *list) {
        if (!f.aside.empty()) fs_.RemoveFile(f.aside);
      }
    }
    DropIntent();
    return outcome;
  }

 private:
  // Writes down every step before the first is taken (see commit_journal.h),
  // flushed when earlier files are replaced. A lone new file needs no record:
  // its one rename is whole or not done.
  JobOutcome WriteIntent() {
    const Text& path = job_.CommitRecordPath();
    bool existed = replacing_;
    CommitRecord record;
    record.lock = job_.LockIdentity();
    for (const NewFile& f : *lists_[0]) {
      existed = existed || f.existed;
      record.placed.push_back({FileNameOf(f.temp), FileNameOf(f.target), f.existed});
    }
    for (const NewFile& f : *lists_[1]) record.stale.push_back(FileNameOf(f.target));
    if (path.empty() || record.lock.empty() ||
        (record.placed.size() + record.stale.size() < 2 && !existed)) {
      return JobOutcome::Success();
    }
    // The record speaks of names in the set's folder only: a file put
    // elsewhere (a merge into another folder) is one rename, whole or not
    // done, and its earlier file stands until that rename.
    for (const std::vector<NewFile>* list : lists_) {
      for (const NewFile& f : *list) {
        if (!InFolder(f.target) || !InFolder(f.temp.empty() ? f.target : f.temp)) {
          return JobOutcome::Success();
        }
      }
    }
    // A name the record can't hold would only be refused by the replay.
    for (const CommitRecord::Placed& p : record.placed) {
      if (!InFolderName(p.temp) || !InFolderName(p.target)) return JobOutcome::Success();
    }
    for (const Text& s : record.stale) {
      if (!InFolderName(s)) return JobOutcome::Success();
    }
    if (const FileError wrote = WriteCommitRecord(fs_, path, record, existed); !wrote.Ok()) {
      return job_.Fail(JobFailure::kWrite, path, wrote);
    }
    record_ = path;
    return JobOutcome::Success();
  }

  // Whether `path` names a file right in the commit's folder.
  bool InFolder(const Text& path) const {
    return path.size() > folder_.size() && path.starts_with(folder_) &&
           path.find('/', folder_.size()) == Text::npos;
  }

  // The commit is whole, or wholly undone: its record goes.
  void DropIntent() {
    if (!record_.empty()) fs_.RemoveFile(record_);
    record_.clear();
  }

  // Keeps every earlier file under a second name.
  JobOutcome SetAsideEarlier() {
    for (std::vector<NewFile>* list : lists_) {
      for (NewFile& f : *list) {
        if (!f.existed) continue;
        replacing_ = true;
        if (const FileError kept = fs_.SetAside(f.target, &f.aside); !kept.Ok()) {
          f.aside.clear();
          return job_.Fail(JobFailure::kWrite, f.target, kept);
        }
      }
    }
    return JobOutcome::Success();
  }

  // Renames the new files into place, removes the stale ones and, when
  // earlier files were replaced, flushes the folder.
  JobOutcome PutInPlace() {
    for (NewFile& f : *lists_[0]) {
      if (const FileError moved = fs_.ReplaceFile(f.temp, f.target); !moved.Ok()) {
        return job_.Fail(JobFailure::kWrite, f.target, moved);
      }
      f.placed = true;
    }
    for (NewFile& f : *lists_[1]) {
      // Moved aside already where the system has no second links.
      const FileError removed = fs_.RemoveFile(f.target);
      if (!removed.Ok() && fs_.KindOf(f.target) != PathKind::kMissing) {
        return job_.Fail(JobFailure::kWrite, f.target, removed);
      }
      f.placed = true;
    }
    if (replacing_) {
      if (const FileError synced = fs_.SyncFolder(Dir(folder_)); !synced.Ok()) {
        return job_.Fail(JobFailure::kWrite, folder_, synced);
      }
    }
    return JobOutcome::Success();
  }

  // Puts every earlier file back and removes what the commit made. The new
  // files go back to their temporaries first, last placed first, and the
  // temporaries go only once the record is gone: a job killed on the way
  // leaves a state its record's replay undoes too.
  void Undo() {
    std::vector<NewFile>& files = *lists_[0];
    for (auto f = files.rbegin(); f != files.rend(); ++f) {
      if (!f->placed) continue;
      if (!fs_.ReplaceFile(f->target, f->temp).Ok() && !f->existed) fs_.RemoveFile(f->target);
      f->placed = false;
    }
    for (std::vector<NewFile>* list : lists_) {
      for (NewFile& f : *list) {
        if (f.aside.empty()) continue;
        // Back in place; when the aside is a second link to the very file
        // still standing there, the rename does nothing and the link goes.
        fs_.ReplaceFile(f.aside, f.target);
        if (fs_.KindOf(f.aside) != PathKind::kMissing) fs_.RemoveFile(f.aside);
        f.aside.clear();
      }
    }
    if (replacing_) fs_.SyncFolder(Dir(folder_));
    DropIntent();
    for (NewFile& f : files) {
      if (!f.temp.empty()) fs_.RemoveFile(f.temp);
      f.temp.clear();
    }
  }

  Job& job_;
  FileSystem& fs_;
  const Text& folder_;
  std::vector<NewFile>* lists_[2];
  bool replacing_;
  Text record_;  // the intent record written, until it is removed
};

}  // namespace

JobOutcome CheckTarget(FileSystem& fs, JobFailure blocked, NewFile* file) {
  PathKind kind = PathKind::kMissing;
  const FileError why = fs.Look(file->target, &kind);
  switch (kind) {
    case PathKind::kMissing:
      return JobOutcome::Success();
    case PathKind::kFile:
    case PathKind::kLink:
      file->existed = true;
      return JobOutcome::Success();
    case PathKind::kFolder:
      return JobOutcome::Failure(blocked, file->target,
                                 {FileErrorCode::kIsFolder, IsFolderReason()});
    case PathKind::kOther:
      break;
  }
  return JobOutcome::Failure(blocked, file->target, why);
}

JobOutcome Commit(Job& job, const Text& folder, std::vector<NewFile>& files,
                  std::vector<NewFile>& stale) {
  return SetCommit(job, folder, files, stale).Run();
}

}  // namespace qihe
