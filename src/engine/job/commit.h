#pragma once
// How a job puts its new files in place of earlier ones, all or nothing.

#include <vector>

#include "engine/job/job.h"
#include "engine/base/job_outcome.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

// One file of a new set: its final name and the temporary it is written to.
struct NewFile {
  Text target;
  Text temp;
  bool existed = false;  // an earlier file stands at `target`
  Text aside;            // where that earlier file is kept until the job is done
  bool placed = false;   // the temporary has been renamed to `target`
};

// Looks at what stands at file->target: nothing, or a file or a link (which
// is replaced, never followed: file->existed) are fine; a folder or anything
// else fails as `blocked` of the target, with the reason.
//   CheckTarget(fs, JobFailure::kPartBlocked, &part);
JobOutcome CheckTarget(FileSystem& fs, JobFailure blocked, NewFile* file);

// Puts the temporaries of `files` in place of their targets and removes the
// `stale` files, all or nothing: earlier files are first set aside, and put
// back if any step fails or the job is cancelled before the end. When earlier
// files are replaced, the folder's new names are flushed before the earlier
// files go. A failed commit leaves no temporary (each temp is then cleared).
// Under the set's lock, when its lock file is one this program made, every
// step is first written to the set's intent record (engine/commit/commit_journal.h),
// bound to that lock file, so that a job killed among the renames is
// finished or undone by the next job on the set.
//   JobOutcome done = Commit(job, "/r/files/a/", parts, stale);
JobOutcome Commit(Job& job, const Text& folder, std::vector<NewFile>& files,
                  std::vector<NewFile>& stale);

}  // namespace qihe
