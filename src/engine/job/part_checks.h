#pragma once
// Checking each member of a set against the set's per-part list (<base>.sfv,
// engine/forms/sfv_file.h), so that a failed merge or check names every damaged
// and every missing member, and the sender knows which to send again. A set
// without such a list is checked as a whole only.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/job/job.h"
#include "engine/base/job_outcome.h"
#include "engine/forms/part_set.h"
#include "engine/job/set_checksum.h"
#include "engine/forms/sfv_file.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

struct FoundSfv {
  ChecksumLookup state = ChecksumLookup::kNone;
  Text path;                                   // the list read
  std::map<std::int64_t, std::uint32_t> crcs;  // member number -> its CRC, as listed
  JobOutcome refusal;  // kRefused: the failure naming the list and what is wrong

  bool Found() const { return state == ChecksumLookup::kFound; }
  // The highest member number listed; 0 for none.
  std::int64_t LastListed() const { return crcs.empty() ? 0 : crcs.rbegin()->first; }
};

// The per-part list of `set`: beside its checksum file at `sumPath` when one
// was found ("/d/a/a.crc" -> "/d/a/a.sfv"), else under the set's checksum
// names (PartSet::ChecksumNames) with .sfv for .crc. Only the lines naming
// members of the set count (a name is never opened, so a list can't lead
// outside the folder); a list naming none of them is another set's. A list
// that can't be read or is not of the form refuses the lookup.
//   FindSfv(fs, {kParts, "/d/a/", "a", ".zip"}, "/d/a/a.crc")  // reads /d/a/a.sfv
FoundSfv FindSfv(FileSystem& fs, const PartSet& set, const Text& sumPath);

enum class PartFault { kDamaged, kMissing };

struct BrokenPart {
  std::int64_t number = 0;  // the member's, from 1
  Text path;
  PartFault fault = PartFault::kDamaged;
};

// The members of `set` that are broken by `sfv`, in order: each listed one
// that was not read, each read one (`read`: member number -> CRC of its
// bytes) whose CRC differs from the list's or that the list leaves out.
//   JudgeParts(set, sfv, {{1, crc1}, {3, crc3}})  // {{".../a_part2.zip", kMissing}} when all else
//   agrees
std::vector<BrokenPart> JudgeParts(const PartSet& set, const FoundSfv& sfv,
                                   const std::map<std::int64_t, std::uint32_t>& read);

// The CRCs of members 1, 2, ... read in order (CrcReader::RangeValues), by
// member number: {a, b} -> {{1, a}, {2, b}}.
std::map<std::int64_t, std::uint32_t> ByMemberNumber(const std::vector<std::uint32_t>& crcs);

// Reads every member of `set` that is in its folder and judges them; for a
// set that can't be joined as it stands.
// Fails on a member that can't be opened or read.
JobOutcome ReadAndJudge(Job& job, const PartSet& set, const FoundSfv& sfv,
                        std::vector<BrokenPart>* broken);

// Adds one log line a broken part: "分割文件已损坏 <path>" or "缺少分割文件 <path>";
// none for the part at `except`, which the job's failure names.
//   LogBrokenParts(job.Log(), broken, FirstMissing(broken).file);
void LogBrokenParts(JobLog& log, const std::vector<BrokenPart>& broken, const Text& except = {});

// The most files under a browser's name read for one member: a folder may
// hold any number of them.
inline constexpr std::size_t kRenamedTried = 8;

// Takes, for each member of `set` that its per-part list names and that is
// missing or differs from the list, a file of the set's folder holding that
// member under the name a browser or chat program saved it with
// (PartSet::RenamedMemberNumber, "a_part2 (1).zip", "a.zip(1).002") whose
// bytes have the CRC the list gives it, and no more bytes than the set's
// checksum file records for the whole. Of several, the lowest (n), then the
// lowest name, is taken; at most kRenamedTried are read a member. They go in
// set->renamed; the files are only read. Without a per-part list, or with
// no such name in the folder, nothing is read. A file that can't be read,
// or is a link, is passed over: fails only when the job is cancelled.
//   TakeRenamedMembers(job, &set);  // set.renamed == {{2, "a_part2 (1).zip"}}
JobOutcome TakeRenamedMembers(Job& job, PartSet* set);

// One log line a member taken under another name (RenamedMemberLine).
void LogRenamedMembers(JobLog& log, const PartSet& set);

// The failure of a set whose members differ from its list though nothing
// else failed: kDamagedParts of `what`, counting them.
JobOutcome DamagedParts(const Text& what, const FoundSfv& sfv,
                        const std::vector<BrokenPart>& broken);

// The failure for a broken set with a missing member: kNoFirstPart or
// kMissingPart naming the first missing one; Success when none is missing.
JobOutcome FirstMissing(const std::vector<BrokenPart>& broken);

}  // namespace qihe
