#include "engine/commit.h"

#include "engine/job_messages.h"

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
    JobOutcome outcome = SetAsideEarlier();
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
    return outcome;
  }

 private:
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

  // Puts every earlier file back and removes what the commit made.
  void Undo() {
    for (std::vector<NewFile>* list : lists_) {
      for (NewFile& f : *list) {
        if (f.placed && !f.existed) fs_.RemoveFile(f.target);  // a new name: nothing stood there
        if (!f.aside.empty()) {
          // Back in place; when the aside is a second link to the very file
          // still standing there, the rename does nothing and the link goes.
          fs_.ReplaceFile(f.aside, f.target);
          if (fs_.KindOf(f.aside) != PathKind::kMissing) fs_.RemoveFile(f.aside);
        }
        if (!f.placed && !f.temp.empty()) fs_.RemoveFile(f.temp);
        f.temp.clear();
      }
    }
    if (replacing_) fs_.SyncFolder(Dir(folder_));
  }

  Job& job_;
  FileSystem& fs_;
  const Text& folder_;
  std::vector<NewFile>* lists_[2];
  bool replacing_;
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
