#pragma once
// The steps of a merge, in the order it takes them: choose the set, take its
// members, join them into a temporary, check the joined bytes; then the
// output is committed (engine/job/commit.h). A check (FileSplitter::Verify)
// takes the first two and reads what a merge would join.

#include <cstdint>
#include <vector>

#include "engine/job/commit.h"
#include "engine/base/crc_reader.h"
#include "engine/job/job.h"
#include "engine/base/job_outcome.h"
#include "engine/job/part_checks.h"
#include "engine/forms/part_set.h"
#include "engine/job/recovery_steps.h"
#include "engine/job/set_checksum.h"
#include "platform/types.h"

namespace qihe {

// The set that the file at `path` belongs to: of the ways its name reads
// (parts, volumes), the first whose member 1 is there, else the first. False
// when the name is of no set.
//   ChooseSet(fs, "/d/a_part2.zip", &set);  // {kParts, "/d/", "a", ".zip"}
bool ChooseSet(FileSystem& fs, const Text& path, PartSet* set);

// The members of `set`, part 1 to the highest number present, each read
// from its renamed file where one was taken (PartSet::MemberPath). A missing
// number below that breaks the set (kMissingPart), as does a missing part 1
// (kNoFirstPart).
//   ListMembers(fs, set, &members);  // {"/d/a_part1.zip", "/d/a_part2.zip"}
JobOutcome ListMembers(FileSystem& fs, const PartSet& set, std::vector<Text>* members);

// Takes the lock of the set a merge joins, then lists its members.
JobOutcome TakeMembers(Job& job, const PartSet& set, std::vector<Text>* members);

// The size and CRC of the bytes a join wrote.
struct JoinedSum {
  std::int64_t size = 0;
  std::uint32_t crc = 0;
};

// Appends `members` in order to a new temporary beside joined->target (in
// joined->temp), taking their CRC beside the copy when `sum` or `sfv` was
// found, and checks the joined bytes against them: every member that differs
// from the per-part list gets its log line, then a whole that differs from
// the checksum file fails (kMismatch), else one that differs from the list
// (kDamagedParts). Members are opened without following links: one that is
// a link fails (kOpen, naming it). The joined file gets a new file's mode
// (NewFileMode), never one of the members'. The temporary is flushed when it
// replaces a file. With `joinedSum`, the joined bytes' size and CRC are put there.
//   JoinMembers(job, set, members, sum, sfv, &joined);
JobOutcome JoinMembers(Job& job, const PartSet& set, const std::vector<Text>& members,
                       const FoundChecksum& sum, const FoundSfv& sfv, NewFile* joined,
                       JoinedSum* joinedSum = nullptr);

// As JoinMembers, for a set that lost members: the joined bytes are written
// in one read of the members left and `recovery`, the `lost` members
// rebuilt into their places (engine/job/recovery_steps.h, RebuildJoined),
// then checked against `sum` and `sfv` as JoinMembers checks them, from the
// CRCs the pass took.
//   JoinRebuilt(job, set, judged.usable, judged.lost, sum, sfv, &joined);
JobOutcome JoinRebuilt(Job& job, const PartSet& set, const RecoveryParts& recovery,
                       const std::vector<std::int64_t>& lost, const FoundChecksum& sum,
                       const FoundSfv& sfv, NewFile* joined, JoinedSum* joinedSum = nullptr);

// The files a check reads and where it looks for their checksum file.
struct CheckedFiles {
  bool set = false;         // the members of a set, else one file
  PartSet partSet;          // that set
  Text what;                // the set's output path, or the file
  Text folder;              // the checksum file's folder, with its trailing "/"
  Text name;                // the name the checksum file must record
  std::vector<Text> names;  // the checksum file's names, the first looked at first
  std::vector<Text> files;  // what is read, in order
};

// What checking `path` reads: the members of its set when its set has a
// first member or a per-part list naming its members, else the file itself
// (which must open). A file manager's set is checked under the name its
// checksum file gives (NameJoinedFile), and a member a browser renamed is
// read where its list confirms it (TakeRenamedMembers), on a log line.
JobOutcome ChooseChecked(Job& job, const Text& path, CheckedFiles* checked);

// The bytes `files` hold together in *total, for a job's progress before it
// reads them. A file that is not there counts nothing; one that is there
// but can't be opened fails (kOpen), as its read would. `members` are
// opened without following links.
//   SizeOfFiles(job, {"/d/a_part1.zip", "/d/a_part2.zip"}, true, &total);  // 3000
JobOutcome SizeOfFiles(Job& job, const std::vector<Text>& files, bool members,
                       std::int64_t* total);

// Reads `files` into `crc`, failing on a file that can't be opened or read;
// `members` (a set's members) are opened without following links. The job's
// progress is the bytes read of all of them, told as the read goes.
JobOutcome ReadAll(Job& job, const std::vector<Text>& files, CrcReader& crc, bool members);

}  // namespace qihe
