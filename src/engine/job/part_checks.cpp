#include "engine/job/part_checks.h"

#include <algorithm>

#include "engine/base/crc_reader.h"
#include "engine/forms/outside_names.h"
#include "engine/job/job_messages.h"
#include "engine/job/merge_steps.h"

namespace qihe {
namespace {

// The lines of `entries` that name members of `set`, by member number; the
// first line naming a member counts.
std::map<std::int64_t, std::uint32_t> MembersListed(const PartSet& set,
                                                    const std::vector<SfvEntry>& entries) {
  std::map<std::int64_t, std::uint32_t> crcs;
  for (const SfvEntry& entry : entries) {
    const std::int64_t k = set.MemberNumber(entry.name);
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
    if (!why.Ok()) *found = {ChecksumLookup::kRefused, path, {}, std::move(why)};
    return;
  }
  std::map<std::int64_t, std::uint32_t> crcs = MembersListed(set, *entries);
  if (!crcs.empty()) *found = {ChecksumLookup::kFound, path, std::move(crcs), {}};
}

// A file that may hold a member under a name a browser gave it.
struct Renamed {
  std::int64_t copy = 0;  // the n of its " (n)"
  Text name;
};

// The files of `set`'s folder named as a browser renames its members, by
// member number, in the order they are tried: the lowest n first, then by name.
std::map<std::int64_t, std::vector<Renamed>> RenamedInFolder(FileSystem& fs, const PartSet& set) {
  std::map<std::int64_t, std::vector<Renamed>> found;
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    std::int64_t copy = 0;
    const std::int64_t k = set.RenamedMemberNumber(entry, &copy);
    if (k > 0 && CheckOutsideName(entry, NameRule::kInFolder) == NameFault::kNone) {
      found[k].push_back({copy, entry});
    }
  }
  for (auto& [k, files] : found) {
    std::sort(files.begin(), files.end(), [](const Renamed& a, const Renamed& b) {
      return a.copy != b.copy ? a.copy < b.copy : a.name < b.name;
    });
  }
  return found;
}

enum class MemberRead { kRead, kPassed, kCancelled };

// The CRC of the file at `path`, opened as a member is (a regular file,
// never through a link), when it holds at most `limit` bytes (-1: any) and
// can be read whole.
MemberRead MemberCrc(Job& job, const Text& path, std::int64_t limit, std::uint32_t* crc) {
  FileSystem& fs = job.Fs();
  Opened file(fs);
  if (fs.KindOf(path) == PathKind::kMissing || !file.OpenMember(path).Ok()) {
    return MemberRead::kPassed;
  }
  const std::int64_t size = fs.FileSize(file.Get());
  if (size < 0 || (limit >= 0 && size > limit)) return MemberRead::kPassed;
  CrcReader reader(fs, job.CancelSource());
  reader.Add(file.Get(), 0, size);
  FileError error;
  if (!reader.Wait(&error)) {
    return error.code == FileErrorCode::kCancelled ? MemberRead::kCancelled : MemberRead::kPassed;
  }
  if (reader.Bytes() != size) return MemberRead::kPassed;
  *crc = reader.Value();
  return MemberRead::kRead;
}

}  // namespace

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

std::vector<BrokenPart> JudgeParts(const PartSet& set, const FoundSfv& sfv,
                                   const std::map<std::int64_t, std::uint32_t>& read) {
  // Only the numbers listed or read are looked at, never every number up to
  // the highest: a list may claim a member 10^17.
  std::vector<BrokenPart> broken;
  auto listed = sfv.crcs.begin();
  auto got = read.begin();
  while (listed != sfv.crcs.end() || got != read.end()) {
    const std::int64_t k = listed == sfv.crcs.end() ? got->first
                           : got == read.end()      ? listed->first
                                                    : std::min(listed->first, got->first);
    const bool isListed = listed != sfv.crcs.end() && listed->first == k;
    const bool isRead = got != read.end() && got->first == k;
    if (!isRead) {
      broken.push_back({k, set.folder + set.MemberName(k), PartFault::kMissing});
    } else if (!isListed || listed->second != got->second) {
      broken.push_back({k, set.folder + set.MemberName(k), PartFault::kDamaged});
    }
    if (isListed) ++listed;
    if (isRead) ++got;
  }
  return broken;
}

std::map<std::int64_t, std::uint32_t> ByMemberNumber(const std::vector<std::uint32_t>& crcs) {
  std::map<std::int64_t, std::uint32_t> read;
  for (std::size_t i = 0; i < crcs.size(); ++i) read[static_cast<std::int64_t>(i + 1)] = crcs[i];
  return read;
}

JobOutcome ReadAndJudge(Job& job, const PartSet& set, const FoundSfv& sfv,
                        std::vector<BrokenPart>* broken) {
  FileSystem& fs = job.Fs();
  std::map<std::int64_t, Text> present;  // the members in the folder, by number
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    const std::int64_t k = set.MemberNumber(entry);
    if (k > 0 && fs.KindOf(set.folder + entry) != PathKind::kMissing) {
      present[k] = set.folder + entry;
    }
  }
  for (const auto& [k, name] : set.renamed) present[k] = set.MemberPath(k);
  std::vector<Text> files;
  for (const auto& [k, path] : present) files.push_back(path);
  CrcReader crc(fs, job.CancelSource());
  const JobOutcome outcome = ReadAll(job, files, crc, true);
  if (!outcome) return outcome;
  const std::vector<std::uint32_t> crcs = crc.RangeValues();
  std::map<std::int64_t, std::uint32_t> read;
  auto member = present.begin();
  for (std::size_t i = 0; i < crcs.size() && member != present.end(); ++i, ++member) {
    read[member->first] = crcs[i];
  }
  *broken = JudgeParts(set, sfv, read);
  return outcome;
}

void LogBrokenParts(JobLog& log, const std::vector<BrokenPart>& broken, const Text& except) {
  for (const BrokenPart& part : broken) {
    if (part.path != except) log.Add(BrokenPartLine(part.fault == PartFault::kMissing, part.path));
  }
}

JobOutcome TakeRenamedMembers(Job& job, PartSet* set) {
  FileSystem& fs = job.Fs();
  const std::map<std::int64_t, std::vector<Renamed>> renamed = RenamedInFolder(fs, *set);
  if (renamed.empty()) return JobOutcome::Success();
  const FoundChecksum sum = FindChecksum(fs, set->folder, set->OutputName(), set->ChecksumNames());
  const bool sized = sum.state == ChecksumLookup::kFound;
  const FoundSfv sfv = FindSfv(fs, *set, sized ? sum.path : Text());
  if (!sfv.Found()) return JobOutcome::Success();
  const std::int64_t limit = sized ? sum.sum.size : -1;
  for (const auto& [k, files] : renamed) {
    const auto listed = sfv.crcs.find(k);
    if (listed == sfv.crcs.end()) continue;
    std::uint32_t crc = 0;
    // The member under its own name wins when it is sound.
    MemberRead read = MemberCrc(job, set->folder + set->MemberName(k), limit, &crc);
    if (read == MemberRead::kCancelled) return job.Cancel();
    if (read == MemberRead::kRead && crc == listed->second) continue;
    for (std::size_t i = 0; i < files.size() && i < kRenamedTried; ++i) {
      read = MemberCrc(job, set->folder + files[i].name, limit, &crc);
      if (read == MemberRead::kCancelled) return job.Cancel();
      if (read == MemberRead::kRead && crc == listed->second) {
        set->renamed[k] = files[i].name;
        break;
      }
    }
  }
  return JobOutcome::Success();
}

void LogRenamedMembers(JobLog& log, const PartSet& set) {
  for (const auto& [k, name] : set.renamed) {
    log.Add(RenamedMemberLine(set.MemberName(k), set.folder + name));
  }
}

JobOutcome DamagedParts(const Text& what, const FoundSfv& sfv,
                        const std::vector<BrokenPart>& broken) {
  JobOutcome outcome = JobOutcome::Failure(JobFailure::kDamagedParts, what, {}, sfv.path);
  outcome.count = static_cast<std::int64_t>(broken.size());
  return outcome;
}

JobOutcome FirstMissing(const std::vector<BrokenPart>& broken) {
  for (const BrokenPart& part : broken) {
    if (part.fault != PartFault::kMissing) continue;
    return JobOutcome::Failure(
        part.number == 1 ? JobFailure::kNoFirstPart : JobFailure::kMissingPart, part.path);
  }
  return JobOutcome::Success();
}

}  // namespace qihe
