#pragma once
// The steps of a split, in the order it takes them: plan the parts, check the
// names they go to, copy them to temporaries, write the checksum file; then
// the parts are committed (engine/job/commit.h).

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/job/commit.h"
#include "engine/base/crc_reader.h"
#include "engine/job/job.h"
#include "engine/base/job_outcome.h"
#include "engine/forms/part_set.h"
#include "platform/types.h"

namespace qihe {

// Chooses the cut of a source of `size` bytes, adding any line the choice
// brings to the log; a failure when no part may be written.
using CutRule = std::function<JobOutcome(std::int64_t size, JobLog& log, Cut* cut)>;

// `count` equal parts; with `raise`, at least as many as the size limit needs.
//   ByCount(3, false)(10, log, &cut)  // {3, 3}: parts of 3, 3 and 4
CutRule ByCount(std::int32_t count, bool raise);
// Parts of `partSize` bytes, lowered to the size limit.
//   BySize(4)(10, log, &cut)          // {3, 4}: parts of 4, 4 and 2
CutRule BySize(std::int64_t partSize);
// `rule`, refusing (kManyParts, naming the count and the part size) a cut of
// more than `most` parts; the refusal comes before anything is written.
//   AtMostParts(1000, BySize(1))(1001, log, &cut)  // kManyParts: 1001 parts of 1 byte
CutRule AtMostParts(std::int64_t most, CutRule rule);

// The cut `rule` makes of the regular file at `path`, as a split would plan
// it, writing nothing and keeping no log; {0, 0} when the file can't be
// opened or is empty, or the rule refuses it. For a caller that asks before
// it splits.
//   PlannedCut(fs, "/d/1mb.bin", BySize(1))  // {1048576, 1}
Cut PlannedCut(FileSystem& fs, const Text& path, const CutRule& rule);

// What a split writes, worked out before anything is written.
struct SplitPlan {
  Text source;      // the file split
  Text sourceName;  // its name, as the checksum file records it
  std::int64_t size = 0;
  Cut cut;
  PartSet set;                // the parts' names and folder
  bool checksum = true;       // whether the set's checksum file is written
  std::int32_t recovery = 0;  // recovery parts written beside the set (engine/job/recovery_steps.h)
};

// The files a split puts in place, and the earlier ones it takes away.
struct SplitFiles {
  std::vector<NewFile> parts;  // part 1 .. count, then the checksum file and the per-part
                               // list (.sfv) when they are written, then the recovery parts
  std::vector<NewFile> stale;  // earlier parts above count, and recovery parts above the
                               // plan's; this source's earlier checksum
                               // file (and its .sfv) under the set's other checksum name; the
                               // members of this source's earlier set under the other naming
  bool replacing = false;      // earlier files are replaced: new bytes reach the disk first
};

// Opens the source into *source and plans the split of it into parts (or
// volumes, by `naming`) under `root`. Fails on a source that can't be
// opened, an empty one, a cut the rule refuses, or a cancel.
//   PlanSplit(job, "/d/a.zip", "/r/files", true, SetNaming::kParts, ByCount(3, false),
//             &source, &plan);
JobOutcome PlanSplit(Job& job, const Text& path, const Text& root, bool checksum, SetNaming naming,
                     const CutRule& rule, Opened* source, SplitPlan* plan);

// Makes the set's folder, takes the set's lock, and looks at what stands at
// every name the split writes: an earlier set (kept until the new one is
// complete), a link (replaced, never followed), or something that is no file
// at all (refused before anything is written). Fills *files.
JobOutcome CheckTargets(Job& job, const SplitPlan& plan, SplitFiles* files);

// Copies each part of the source to a temporary beside its name, checking
// that the source keeps its size; flushes them when they replace files.
//   CopyParts(job, plan, source, &files);  // files.parts[k].temp holds part k + 1
JobOutcome CopyParts(Job& job, const SplitPlan& plan, const Opened& source, SplitFiles* files);

// Waits for the CRC of each part from `crc`, which read each part as a range
// of its own, into *partCrcs.
JobOutcome WaitForPartCrcs(Job& job, const SplitPlan& plan, CrcReader& crc,
                           std::vector<std::uint32_t>* partCrcs);

// Writes the set's checksum file and its per-part list (the two after the
// parts in files->parts) to temporaries beside their names, from the CRC of
// each part.
JobOutcome WriteChecksum(Job& job, const SplitPlan& plan,
                         const std::vector<std::uint32_t>& partCrcs, SplitFiles* files);

// Removes the temporaries of `files` that are still there.
void RemoveTemporaries(FileSystem& fs, std::vector<NewFile>& files);

}  // namespace qihe
