#pragma once
// The steps that write a set's recovery parts (engine/forms/recovery_file.h) with
// its parts, and that rebuild lost members from them.
//
// A split with recovery parts reads the source once, a window of every part
// at a time: it writes each window to its part, takes each part's CRC and
// makes the recovery rows from the same bytes (engine/recovery/stripe_pass.h).
//
// A set is defined by itself: its members are the files named as members in
// its folder, confirmed by its per-part list (.sfv) and its checksum file
// (.crc) where they stand. Recovery parts come from outside like any other
// file beside the set, so they are read only when the set's own checks (or
// a gap in its members) show members lost, and a recovery part is used only
// when its header agrees with the set as it stands. A merge or a repair then
// rebuilds the lost members from the members left and enough sound recovery
// parts; a member or a recovery part whose bytes prove damaged in that pass
// is counted lost too, and the pass is run again without it.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/job/commit.h"
#include "engine/job/job.h"
#include "engine/base/job_outcome.h"
#include "engine/job/part_checks.h"
#include "engine/forms/part_set.h"
#include "engine/forms/recovery_file.h"
#include "engine/job/split_steps.h"

namespace qihe {

// `rule`, refusing (kBadRecoveryCount, naming `recovery` and the parts) a
// cut that can't take `recovery` recovery parts in each of its groups
// (RecoveryGroupCount): more than a group has parts, or more groups than
// kMostRecoveryGroups. 0 takes any cut.
//   WithRecovery(3, ByCount(2, false))(10, log, &cut)  // kBadRecoveryCount: 3 for 2 parts
CutRule WithRecovery(std::int32_t recovery, CutRule rule);

// The recovery parts a split of `plan` writes: plan.recovery in each group.
//   PlannedRecoveryParts(plan) == 3  // 600 parts, --recovery 1: 3 groups of 200
std::int64_t PlannedRecoveryParts(const SplitPlan& plan);

// Adds the names of the plan's recovery parts (<source name>.rec1 ..) after
// the other files of files->parts, checking what stands there.
JobOutcome AddRecoveryTargets(Job& job, const SplitPlan& plan, SplitFiles* files);

// Writes every part and every recovery part of the plan to temporaries (the
// parts first in files->parts, the recovery parts last), in one read of the
// source; puts the CRC of each part in *partCrcs. Flushes them when they
// replace files. Logs what the recovery parts protect against.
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

// What a set says of itself, and which of its recovery parts agree with it.
struct SetRecovery {
  bool intact = false;             // the members pass the set's own checks as they stand
  std::vector<std::int64_t> lost;  // members missing or failing those checks, in order
  RecoveryParts usable;            // the recovery parts whose headers agree with the set
  std::map<std::int64_t, std::uint32_t> read;  // the CRC of each member on disk, by number
};

// Reads every member of `set` on disk once and judges them by the set's own
// checks: `sfv` when found (a member is sound when it matches its line), else
// `sum` when found (nothing is lost when the members join into it), else
// nothing but the recovery parts. Only when that leaves the set not intact
// are the headers of its recovery parts (<output name>.rec<n>) read; each is
// used only when it agrees with the set as it stands:
//   - its name, naming and index, and the whole file's size and CRC that
//     `sum` records, when found;
//   - the CRC combined from its own per-member CRCs equals its whole CRC;
//   - its member count is the set's: the last one the .sfv lists (or a
//     higher one on disk); without a .sfv at least the highest member on
//     disk, so that it may add trailing members that are missing;
//   - with a .sfv, each listed member's CRC, and each sound member's size;
//     without one, it must take at least one member on disk as it stands;
//   - the same facts as the recovery parts taken before it, its groups too.
// Any other is set aside with its reason on a log line; at most
// kNamedUnusableParts are named, then one line counts the rest. Without a
// .sfv the lost members are those that differ from the first usable header
// (or, with none, those missing below the highest, counted no further than
// kMostCodeParts: a name may claim member 10^12). A name of a recovery
// part that holds no file (a folder, a pipe) is set aside too; a member or
// recovery part that can't be opened or read fails the job (kOpen, kRead),
// as any file of the set would.
//   JudgeSetRecovery(job, set, sum, sfv, &judged);  // judged.lost == {2}: rebuild it
JobOutcome JudgeSetRecovery(Job& job, const PartSet& set, const FoundChecksum& sum,
                            const FoundSfv& sfv, SetRecovery* judged);

// The recovery parts a job names on the log when it sets them aside; the rest are counted.
inline constexpr std::int64_t kNamedUnusableParts = 10;

// A member rebuilt into a temporary beside its name.
struct RebuiltMember {
  std::int64_t number = 0;
  NewFile file;  // target: the member's path; temp: the rebuilt bytes
};

// Rebuilds into temporaries the members of `set` that are missing or not of
// the size `recovery` records, and (with `damaged`) the members given there
// by number, a pass over each group that lost members (a set in groups:
// engine/forms/recovery_file.h); a member or recovery part read in a pass
// whose CRC proves it damaged is added to them and the pass run again. When
// a rebuilt member fails its CRC and the group has more sound recovery parts
// than lost members, other sets of them are tried (up to 64 passes); a
// recovery part shown wrong, by those tries or by its rows made again from
// the rebuilt group, is named on the log. Nothing to rebuild is a success
// with *rebuilt empty, which is in member order. Fails with kCannotRebuild
// when a group lost more members than it has sound recovery parts
// (`damaged` members and no recovery part at all, too), and with
// kRebuiltMismatch when no set of rows tried rebuilds a member that matches.
// On failure no temporary is left. With `flush`, the rebuilt bytes reach
// the disk before it returns, for a caller that puts them in place of
// earlier files.
JobOutcome RebuildMembers(Job& job, const PartSet& set, const RecoveryParts& recovery,
                          const std::vector<std::int64_t>& damaged, bool flush,
                          std::vector<RebuiltMember>* rebuilt);

// Joins the members of the set `recovery` describes into `joined` (a new,
// empty file at `joinedPath`) in one read, rebuilding the members in
// `damaged` and those missing or not of their recorded size into their
// places, and copying the others there from the same read, two halves of
// the stripe at once. Inputs that prove damaged are handled as
// RebuildMembers does: the pass runs again without them, and each rebuilt
// member must match its recorded CRC (kRebuiltMismatch). On success every
// byte of `joined` is written and *members holds each member's size and CRC
// as checked, for the caller's own checks of the joined file.
//   RebuildJoined(job, set, judged.usable, judged.lost, out.Get(), output, &members);
JobOutcome RebuildJoined(Job& job, const PartSet& set, const RecoveryParts& recovery,
                         const std::vector<std::int64_t>& damaged, FileHandle joined,
                         const Text& joinedPath, std::vector<RecoveredPartFacts>* members);

// Removes the temporaries of `rebuilt`.
void RemoveRebuilt(FileSystem& fs, std::vector<RebuiltMember>& rebuilt);

// The line a check adds on whether the sound recovery parts of `judged` can
// rebuild the members it lost (reading each recovery part whole):
// RepairOutlookLine with the set's counts, or for a grouped set with a group
// that lost more than its sound recovery parts, GroupOutlookLine naming it.
//   RepairOutlook(job, set, judged, &line);  // "无法用恢复分卷修复: 第 2 组 (共 3 组) ..."
JobOutcome RepairOutlook(Job& job, const PartSet& set, const SetRecovery& judged, Text* line);

}  // namespace qihe
