#pragma once
// The steps that write a set's recovery parts (engine/recovery_file.h) with
// its parts, and that rebuild lost members from them.
//
// A split with recovery parts reads the source once, a window of every part
// at a time: it writes each window to its part, takes each part's CRC and
// makes the recovery rows from the same bytes (engine/stripe_pass.h). A merge
// or a repair that finds members missing or of the wrong size rebuilds them
// from the members left and enough sound recovery parts; a member or a
// recovery part whose bytes prove damaged in that pass is counted lost too,
// and the pass is run again without it.

#include <cstdint>
#include <vector>

#include "engine/commit.h"
#include "engine/job.h"
#include "engine/job_outcome.h"
#include "engine/part_set.h"
#include "engine/recovery_file.h"
#include "engine/split_steps.h"

namespace qihe {

// `rule`, refusing (kBadRecoveryCount, naming `recovery` and the parts) a
// cut that can't take `recovery` recovery parts: more than it has parts, or
// together more than kMostCodeParts. 0 takes any cut.
//   WithRecovery(3, ByCount(2, false))(10, log, &cut)  // kBadRecoveryCount: 3 for 2 parts
CutRule WithRecovery(std::int32_t recovery, CutRule rule);

// Adds the names of the plan's recovery parts (<source name>.rec1 ..) after
// the other files of files->parts, checking what stands there.
JobOutcome AddRecoveryTargets(Job& job, const SplitPlan& plan, SplitFiles* files);

// Writes every part and every recovery part of the plan to temporaries (the
// parts first in files->parts, the recovery parts last), in one read of the
// source; puts the CRC of each part in *partCrcs. Flushes them when they
// replace files.
JobOutcome WritePartsWithRecovery(Job& job, const SplitPlan& plan, const Opened& source,
                                  SplitFiles* files, std::vector<std::uint32_t>* partCrcs);

// The recovery parts of a set found beside it, with their headers.
struct RecoveryParts {
  std::vector<Text> paths;
  std::vector<RecoveryHeader> headers;  // all of one set: the same facts but the index

  bool Empty() const { return paths.empty(); }
};

// Whether anything in the folder of `set` is named as one of its recovery parts.
bool HasRecoveryParts(FileSystem& fs, const PartSet& set);

// Reads the headers of the recovery parts of `set` (<output name>.rec<n> in
// its folder). A part whose header is unsound, or that belongs to another
// set (another name or naming, other facts than the others', or a whole
// file other than the set's checksum file records when `fileSize` >= 0), is
// set aside with a log line saying why. One that can't be opened or read
// fails the job (kOpen, kRead), as any file of the set would.
JobOutcome FindRecoveryParts(Job& job, const PartSet& set, RecoveryParts* found,
                             std::int64_t fileSize = -1, std::uint32_t fileCrc = 0);

// A member rebuilt into a temporary beside its name.
struct RebuiltMember {
  std::int64_t number = 0;
  NewFile file;  // target: the member's path; temp: the rebuilt bytes
};

// Rebuilds into temporaries the members of `set` that are missing or not of
// the size `recovery` records, and (with `damaged`) the members given there
// by number; a member or recovery part read in the pass whose CRC proves it
// damaged is added to them and the pass run again. Nothing to rebuild is a
// success with *rebuilt empty. Fails with kCannotRebuild when more members
// are lost than there are sound recovery parts. On failure no temporary is
// left. With `flush`, the rebuilt bytes reach the disk before it returns,
// for a caller that puts them in place of earlier files.
JobOutcome RebuildMembers(Job& job, const PartSet& set, const RecoveryParts& recovery,
                          const std::vector<std::int64_t>& damaged, bool flush,
                          std::vector<RebuiltMember>* rebuilt);

// Removes the temporaries of `rebuilt`.
void RemoveRebuilt(FileSystem& fs, std::vector<RebuiltMember>& rebuilt);

// What a check found of a set's recovery: how many members are lost
// (missing, of the wrong size or of the wrong CRC) and how many recovery
// parts are sound, reading every one of them. False when a file can't be read.
struct RepairOutlook {
  std::vector<std::int64_t> lost;  // member numbers, in order
  std::int64_t sound = 0;
};
JobOutcome AssessRecovery(Job& job, const PartSet& set, const RecoveryParts& recovery,
                          RepairOutlook* outlook);

}  // namespace qihe
