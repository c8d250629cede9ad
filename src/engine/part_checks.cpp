/*
 * Tells which members of a set are missing or damaged by comparing the CRCs read from them with
 * those in a per-part list (.sfv). FindSfv gets the list, ReadAndJudge reads the members that
 * exist, and JudgeParts compares the two by member number. The broken parts come out in rising
 * order, ready for the log or for an outcome that names the damage or the first gap.
 */
#include "engine/part_checks.h"

#include <algorithm>

#include "engine/crc_reader.h"
#include "engine/job_messages.h"
#include "engine/merge_steps.h"

namespace qihe {
namespace {

// The lines of `entries` that name members of `set`, by member number; the
// first line naming a member counts.
std::map<std::int64_t, std::uint32_t> MembersListed(const PartSet& set,
                                                    const std::vector<SfvEntry>& entries) {
  std::map<std::int64_t, std::uint32_t> crcs;
  for (const SfvEntry& entry : entries) {
    const std::int64_t k = set.MemberNumber(entry.name);
    // Member numbers start at 1, so a line whose name gives no positive number is passed over.
    if (k > 0) crcs.emplace(k, entry.crc);
  }
  return crcs;
}

// Reads the list at `path` into *found: kFound when it names members of
// `set`, kRefused when it can't be used, kNone when it is missing or another
// set's.
void TrySfv(FileSystem& fs, const PartSet& set, const Text& path, FoundSfv* found) {
  JobOutcome why;
  const std::optional<std::vector<SfvEntry>> entries = ReadSfvFile(fs, path, &why);
  if (!entries) {
    // No entries while `why` is still Ok leaves *found as it was, so FindSfv goes on to its next
    // path.
    if (!why.Ok()) *found = {ChecksumLookup::kRefused, path, {}, std::move(why)};
    return;
  }
  std::map<std::int64_t, std::uint32_t> crcs = MembersListed(set, *entries);
  if (!crcs.empty()) *found = {ChecksumLookup::kFound, path, std::move(crcs), {}};
}

}  // namespace

// The list beside the checksum file in `sumPath` is tried first, then those under the set's own
// checksum names, each path once. A refused list ends the search just as a found one does, so a
// bad list isn't hidden by a later one.
FoundSfv FindSfv(FileSystem& fs, const PartSet& set, const Text& sumPath) {
  FoundSfv found;
  std::vector<Text> paths;
  if (!sumPath.empty()) paths.push_back(SfvNameOf(sumPath));
  for (const Text& name : set.ChecksumNames()) {
    const Text path = set.folder + SfvNameOf(name);
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  for (const Text& path : paths) {
    TrySfv(fs, set, path, &found);
    if (found.state != ChecksumLookup::kNone) break;
  }
  return found;
}

// Walks from 1 to the highest number listed or read. With 1, 2 and 3 listed and only 1 and 3 read,
// 3 with another CRC, the result is 2 missing and 3 damaged. A part read but not listed counts as
// damaged, as nothing vouches for its bytes.
std::vector<BrokenPart> JudgeParts(const PartSet& set, const FoundSfv& sfv,
                                   const std::map<std::int64_t, std::uint32_t>& read) {
  std::int64_t last = sfv.LastListed();
  if (!read.empty()) last = std::max(last, read.rbegin()->first);
  std::vector<BrokenPart> broken;
  for (std::int64_t k = 1; k <= last; ++k) {
    const auto got = read.find(k);
    const auto listed = sfv.crcs.find(k);
    const Text path = set.folder + set.MemberName(k);
    if (got == read.end()) {
      broken.push_back({k, path, PartFault::kMissing});
    } else if (listed == sfv.crcs.end() || listed->second != got->second) {
      broken.push_back({k, path, PartFault::kDamaged});
    }
  }
  return broken;
}

// For CRCs of a set without gaps, read from part 1 on: crcs[0] goes to member 1.
std::map<std::int64_t, std::uint32_t> ByMemberNumber(const std::vector<std::uint32_t>& crcs) {
  std::map<std::int64_t, std::uint32_t> read;
  for (std::size_t i = 0; i < crcs.size(); ++i) read[static_cast<std::int64_t>(i + 1)] = crcs[i];
  return read;
}

JobOutcome ReadAndJudge(Job& job, const PartSet& set, const FoundSfv& sfv,
                        std::vector<BrokenPart>* broken) {
  FileSystem& fs = job.Fs();
  std::int64_t last = sfv.LastListed();
  // The folder can hold members above the last one listed; they must be read too, or JudgeParts
  // would never see them.
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    last = std::max(last, set.MemberNumber(entry));
  }
  std::vector<std::int64_t> numbers;
  std::vector<Text> present;
  for (std::int64_t k = 1; k <= last; ++k) {
    const Text member = set.folder + set.MemberName(k);
    if (fs.KindOf(member) == PathKind::kMissing) continue;
    numbers.push_back(k);
    present.push_back(member);
  }
  CrcReader crc(fs, job.CancelSource());
  const JobOutcome outcome = ReadAll(job, present, crc);
  if (!outcome) return outcome;
  const std::vector<std::uint32_t> crcs = crc.RangeValues();
  std::map<std::int64_t, std::uint32_t> read;
  // `numbers` and `present` grew together, so crcs[i] belongs to numbers[i], not to member i + 1:
  // with part 2 missing, `numbers` is {1, 3} and the second CRC goes to member 3.
  for (std::size_t i = 0; i < numbers.size() && i < crcs.size(); ++i) read[numbers[i]] = crcs[i];
  std::vector<BrokenPart> judged = JudgeParts(set, sfv, read);
  *broken = std::move(judged);
  // Success here means the reading worked; the verdict is in *broken, which stays untouched when
  // the reading fails.
  return outcome;
}

void LogBrokenParts(JobLog& log, const std::vector<BrokenPart>& broken) {
  for (const BrokenPart& part : broken)
    log.Add(BrokenPartLine(part.fault == PartFault::kMissing, part.path));
}

JobOutcome DamagedParts(const Text& what, const FoundSfv& sfv,
                        const std::vector<BrokenPart>& broken) {
  JobOutcome outcome = JobOutcome::Failure(JobFailure::kDamagedParts, what, {}, sfv.path);
  outcome.count = static_cast<std::int64_t>(broken.size());
  return outcome;
}

// Relies on the rising order JudgeParts gives. Damaged parts are skipped, so {2 damaged, 4
// missing} fails with part 4, and a list of damaged parts alone gives success.
JobOutcome FirstMissing(const std::vector<BrokenPart>& broken) {
  for (const BrokenPart& part : broken) {
    if (part.fault != PartFault::kMissing) continue;
    return JobOutcome::Failure(
        part.number == 1 ? JobFailure::kNoFirstPart : JobFailure::kMissingPart, part.path);
  }
  return JobOutcome::Success();
}

}  // namespace qihe
