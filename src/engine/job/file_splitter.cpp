// A job's story, top-down: each public operation starts a Job and tells its
// outcome to the log (engine/job/job.h); the steps are in engine/job/split_steps.h,
// engine/job/merge_steps.h and engine/job/commit.h.

#include "engine/job/file_splitter.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/job/commit.h"
#include "engine/base/crc_reader.h"
#include "engine/job/job.h"
#include "engine/job/job_messages.h"
#include "engine/job/merge_steps.h"
#include "engine/job/part_checks.h"
#include "engine/job/recovery_steps.h"
#include "engine/job/set_checksum.h"
#include "engine/job/split_steps.h"
#include "platform/file.h"

namespace qihe {
namespace {

JobOutcome WriteSet(Job& job, const SplitPlan& plan, const Opened& source, SplitFiles* files);
JobOutcome MergeSet(Job& job, const PartSet& set);
struct Checks;
JobOutcome JoinChecked(Job& job, const PartSet& set, const std::vector<Text>& members,
                       const Checks& checks);
// Writes a merge's joined bytes into joined->temp, checked (JoinMembers).
using Joiner = std::function<JobOutcome(NewFile* joined, JoinedSum* made)>;
JobOutcome JoinCheckedBy(Job& job, const PartSet& set, const Checks& checks,
                         const std::function<std::int64_t()>& size, const Joiner& join);
bool IsDamage(const JobOutcome& outcome);
JobOutcome MergeRecovered(Job& job, const PartSet& set, const std::vector<Text>& members,
                          const Checks& checks, const JobOutcome& failed);
Checks SetChecks(FileSystem& fs, const PartSet& set);
JobOutcome RefusalOf(const Checks& checks);
std::vector<Text> MembersWith(const PartSet& set, const RecoveryParts& recovery,
                              const std::vector<RebuiltMember>& rebuilt);

// Rebuilt members whose temporaries go when the job is done with them.
struct RebuiltFiles {
  explicit RebuiltFiles(FileSystem& fs) : fs(fs) {}
  ~RebuiltFiles() { RemoveRebuilt(fs, members); }
  RebuiltFiles(const RebuiltFiles&) = delete;
  RebuiltFiles& operator=(const RebuiltFiles&) = delete;
  FileSystem& fs;
  std::vector<RebuiltMember> members;
};
JobOutcome CopyPartsWithCrcs(Job& job, const SplitPlan& plan, const Opened& source,
                             SplitFiles* files, std::vector<std::uint32_t>* partCrcs);

SetNaming NamingFor(bool volumes) { return volumes ? SetNaming::kVolumes : SetNaming::kParts; }

// `rule`, held to kPartLimit parts unless many parts are allowed, and to
// cuts that can take `recovery` recovery parts.
//   Split(job, path, root, true, Limited(BySize(1), false, 0), ...);  // 1 MB: refused
CutRule Limited(CutRule rule, bool manyParts, std::int32_t recovery) {
  if (!manyParts) rule = AtMostParts(FileSplitter::kPartLimit, std::move(rule));
  return WithRecovery(recovery, std::move(rule));
}

// A split: plan, check the targets, copy, checksum, commit. A failed split
// takes away its temporaries, its lock and the folders it made; a done one
// logs the name of every file it wrote (parts, checksum file, per-part list,
// recovery parts), then how many and where.
//   Split(job, "/d/a.zip", "/r/files", true, ByCount(3, false), SetNaming::kParts, 0);
JobOutcome Split(Job& job, const Text& path, const Text& root, bool checksum, const CutRule& rule,
                 SetNaming naming, std::int32_t recovery) {
  Opened source(job.Fs());
  SplitPlan plan;
  JobOutcome outcome = PlanSplit(job, path, root, checksum, naming, rule, &source, &plan);
  if (!outcome) return outcome;
  plan.recovery = recovery;
  SplitFiles files;
  outcome = WriteSet(job, plan, source, &files);
  if (!outcome) {
    RemoveTemporaries(job.Fs(), files.parts);
    job.UnlockSet();
    job.RemoveMadeFolders();
    return outcome;
  }
  for (const NewFile& file : files.parts) job.Log().Add(FileNameOf(file.target));
  if (recovery > 0) {
    // What the recovery parts protect against, for a set of this size.
    job.Log().Add(RecoveryCoverLine(plan.cut.count, PlannedRecoveryParts(plan) / recovery,
                                    recovery));
  }
  job.Log().Add(SplitWrittenLine(static_cast<std::int64_t>(files.parts.size()),
                                 Dir(plan.set.folder)));
  return outcome;
}

// Writes the planned parts, the checksum file, the per-part list and the
// recovery parts to temporaries, then puts them in place of the earlier set.
JobOutcome WriteSet(Job& job, const SplitPlan& plan, const Opened& source, SplitFiles* files) {
  JobOutcome outcome = CheckTargets(job, plan, files);
  if (!outcome) return outcome;
  std::vector<std::uint32_t> partCrcs;
  if (plan.recovery > 0) {
    outcome = WritePartsWithRecovery(job, plan, source, files, &partCrcs);
  } else {
    outcome = CopyPartsWithCrcs(job, plan, source, files, &partCrcs);
  }
  if (outcome && plan.checksum) outcome = WriteChecksum(job, plan, partCrcs, files);
  if (outcome) outcome = Commit(job, plan.set.folder, files->parts, files->stale);
  return outcome;
}

// Copies the parts in the kernel while a second thread takes the CRC of each
// from the same source (when the set's checksum files are written).
JobOutcome CopyPartsWithCrcs(Job& job, const SplitPlan& plan, const Opened& source,
                             SplitFiles* files, std::vector<std::uint32_t>* partCrcs) {
  std::optional<CrcReader> crc;
  if (plan.checksum) {  // one range a part: the .sfv lists their CRCs
    crc.emplace(job.Fs(), job.CancelSource());
    for (std::int64_t k = 1, offset = 0; k <= plan.cut.count; ++k, offset += plan.cut.partSize) {
      crc->Add(source.Get(), offset, k == plan.cut.count ? plan.size - offset : plan.cut.partSize);
    }
  }
  JobOutcome outcome = CopyParts(job, plan, source, files);
  if (outcome && crc) outcome = WaitForPartCrcs(job, plan, *crc, partCrcs);
  return outcome;
}

// `folder` as a merge target's folder: with its trailing "/", or "" for the set's own.
//   TargetFolder("/d/out") == "/d/out/"
Text TargetFolder(Text folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A merge: choose the set `path` belongs to, then merge it into `target`. A
// name of no set fails without a log line; a joined name that the set's
// checksum file gives is shown on a line of its own.
JobOutcome Merge(FileSystem& fs, const Text& path, Text* log, const JobProgress& progress,
                 const CancelFlag* cancel, MergeTarget target) {
  PartSet set;
  if (!ChooseSet(fs, path, &set)) return JobOutcome::Failure(JobFailure::kNotASet, path);
  const JobOutcome named = NameJoinedFile(fs, &set);  // a file manager's set: from its .crc
  if (target.folder.empty()) target.folder = set.folder;
  Job job(fs, log, progress, cancel, target.folder + set.OutputName());
  if (!named) return job.Log().End(named);
  if (JobOutcome renamed = TakeRenamedMembers(job, &set); !renamed) return job.Log().End(renamed);
  if (fs.KindOf(Dir(target.folder)) != PathKind::kFolder) {
    return job.Log().End(JobOutcome::Failure(JobFailure::kNoOutputFolder, Dir(target.folder)));
  }
  if (!set.joined.empty() && set.joined != set.stem) {
    job.Log().Add(JoinedNameFromLine(set.folder + set.stem + ".crc", set.joined));
  }
  LogRenamedMembers(job.Log(), set);
  job.TargetMerge(std::move(target));
  return job.Log().End(MergeSet(job, set));
}

// Whether `outcome` is a set's gap: a member missing below a present one.
bool IsGap(const JobOutcome& outcome) {
  return outcome.failure == JobFailure::kMissingPart || outcome.failure == JobFailure::kNoFirstPart;
}

// The path of a found checksum file, else "".
Text PathOf(const FoundChecksum& sum) {
  return sum.state == ChecksumLookup::kFound ? sum.path : Text();
}

// A set that can't be joined as it stands (`broken`: a gap, or a member its
// per-part list names that is not there). With the list, reads the members
// that are there, names every damaged and missing one in the log, and fails
// as the first missing one; without it, gives `broken` back.
JobOutcome NameBrokenParts(Job& job, const PartSet& set, const FoundSfv& sfv, JobOutcome broken) {
  if (!sfv.Found()) return broken;
  std::vector<BrokenPart> parts;
  const JobOutcome read = ReadAndJudge(job, set, sfv, &parts);
  if (!read) return read;
  const JobOutcome missing = FirstMissing(parts);
  LogBrokenParts(job.Log(), parts, missing ? Text() : missing.file);  // the failure names it
  return missing ? broken : missing;
}

// The failure of a set whose per-part list names members above its last one, `count`.
JobOutcome MissingAfter(const PartSet& set, std::size_t count) {
  return JobOutcome::Failure(JobFailure::kMissingPart,
                             set.folder + set.MemberName(static_cast<std::int64_t>(count + 1)));
}

// What a set or a file is checked against: its checksum file, and a set's
// per-part list.
struct Checks {
  FoundChecksum sum;
  FoundSfv sfv;
};

// Finds the checksum file that names `name` in `folder` (under `names`
// first) and, for a set, its per-part list. `listed` is how listing the
// set's `members` members ended: done, or a gap. Fails when a checksum file
// or list is refused, or when members are missing; then, with the list and
// `name`, the log names every damaged and missing member (a set with
// recovery parts reads its members to judge them anyway, and names them then).
//   FindChecks(job, &set, set.folder, set.OutputName(), set.ChecksumNames(), listed, 3, &checks);
JobOutcome FindChecks(Job& job, const PartSet* set, const Text& folder, const Text& name,
                      const std::vector<Text>& names, const JobOutcome& listed, std::size_t members,
                      Checks* checks, bool nameBroken = true) {
  checks->sum = FindChecksum(job.Fs(), folder, name, names);
  if (set) checks->sfv = FindSfv(job.Fs(), *set, PathOf(checks->sum));
  if (!listed) return nameBroken ? NameBrokenParts(job, *set, checks->sfv, listed) : listed;
  if (checks->sum.state == ChecksumLookup::kRefused) return checks->sum.refusal;
  if (checks->sfv.state == ChecksumLookup::kRefused) return checks->sfv.refusal;
  if (checks->sfv.LastListed() > static_cast<std::int64_t>(members)) {
    const JobOutcome missing = MissingAfter(*set, members);
    return nameBroken ? NameBrokenParts(job, *set, checks->sfv, missing) : missing;
  }
  return JobOutcome::Success();
}

// A merge of `set`: take its members, join and check them into a temporary
// beside the output, commit. The output replaces an earlier one only once
// every member was appended and (with a checksum file or a per-part list)
// found to match, so a failed merge leaves an existing output as it was. A
// set with recovery parts beside it is joined as it stands first when its
// own checks can pass it; its recovery parts are read only when they can't.
JobOutcome MergeSet(Job& job, const PartSet& set) {
  std::vector<Text> members;
  const JobOutcome listed = TakeMembers(job, set, &members);
  if (!listed && !IsGap(listed)) return listed;
  const bool recoverable = HasRecoveryParts(job.Fs(), set);
  Checks checks;
  JobOutcome outcome = FindChecks(job, &set, set.folder, set.OutputName(), set.ChecksumNames(),
                                  listed, members.size(), &checks, !recoverable);
  if (!recoverable) {
    return outcome ? JoinChecked(job, set, members, checks) : outcome;
  }
  if (JobOutcome refused = RefusalOf(checks); !refused) return refused;
  if (!outcome && !IsGap(outcome)) return outcome;
  if (outcome && (checks.sum.state == ChecksumLookup::kFound || checks.sfv.Found())) {
    outcome = JoinChecked(job, set, members, checks);
    if (!IsDamage(outcome)) return outcome;
  }
  return MergeRecovered(job, set, members, checks, outcome);
}

// The bytes `members` hold together, or -1 when one can't be opened (the
// join then names it).
std::int64_t MembersSize(FileSystem& fs, const std::vector<Text>& members) {
  std::int64_t total = 0;
  for (const Text& member : members) {
    Opened part(fs);
    if (!part.OpenMember(member).Ok()) return -1;
    total += fs.FileSize(part.Get());
  }
  return total;
}

// A file standing at the joined file's name that the merge may not replace:
// the size and CRC it has, to be compared with the joined bytes.
struct Standing {
  std::int64_t size = 0;
  std::uint32_t crc = 0;
};

// Looks at the file at `target`, which the merge may not replace. Fails
// with kOutputExists when it can't be the joined result: a link (never
// followed), anything that can't be read, or a file of another size than
// `size` gives (-1: not known before the join). Else puts its size and CRC in *standing.
JobOutcome LookAtStanding(Job& job, const Text& target, const std::function<std::int64_t()>& size,
                          Standing* standing) {
  FileSystem& fs = job.Fs();
  const JobOutcome exists = JobOutcome::Failure(JobFailure::kOutputExists, target);
  Opened file(fs);
  if (!file.OpenMember(target).Ok()) return exists;
  standing->size = fs.FileSize(file.Get());
  const std::int64_t joinedSize = size();
  if (joinedSize >= 0 && joinedSize != standing->size) return exists;
  CrcReader crc(fs, job.CancelSource());
  crc.Add(file.Get(), 0, standing->size);
  FileError error;
  if (!crc.Wait(&error)) return job.Cancelled() ? job.Cancel() : exists;
  standing->crc = crc.Value();
  return JobOutcome::Success();
}

// Joins `members` of `set` into a temporary checked against `checks`, then
// puts it in place of the output (in the folder the job's merge target
// names). A file at the output's name that may not be replaced is kept: when
// it holds the joined bytes the merge succeeds and says so, else it fails
// (kOutputExists). A failed join leaves no temporary.
JobOutcome JoinChecked(Job& job, const PartSet& set, const std::vector<Text>& members,
                       const Checks& checks) {
  FileSystem& fs = job.Fs();
  return JoinCheckedBy(
      job, set, checks, [&] { return MembersSize(fs, members); },
      [&](NewFile* joined, JoinedSum* made) {
        return JoinMembers(job, set, members, checks.sum, checks.sfv, joined, made);
      });
}

// JoinChecked with the joined bytes written by `join` into a temporary, and
// their size told beforehand by `size`.
JobOutcome JoinCheckedBy(Job& job, const PartSet& set, const Checks& checks,
                         const std::function<std::int64_t()>& size, const Joiner& join) {
  FileSystem& fs = job.Fs();
  const FoundChecksum& sum = checks.sum;
  const FoundSfv& sfv = checks.sfv;
  const Text& folder = job.MergeTo().folder.empty() ? set.folder : job.MergeTo().folder;
  std::vector<NewFile> joined(1);
  joined.front().target = folder + set.OutputName();
  JobOutcome outcome = CheckTarget(fs, JobFailure::kSave, &joined.front());
  if (!outcome) return outcome;
  const bool keep = joined.front().existed && !job.MergeTo().overwrite;
  Standing standing;
  if (keep) {
    outcome = LookAtStanding(job, joined.front().target, size, &standing);
    if (!outcome) return outcome;
  }
  JoinedSum made;
  outcome = join(&joined.front(), keep ? &made : nullptr);
  std::vector<NewFile> none;
  if (outcome && keep) {
    RemoveTemporaries(fs, joined);
    if (made.size != standing.size || made.crc != standing.crc) {
      return JobOutcome::Failure(JobFailure::kOutputExists, joined.front().target);
    }
  } else if (outcome) {
    outcome = Commit(job, folder, joined, none);
  }
  if (!outcome) {
    RemoveTemporaries(fs, joined);
    return outcome;
  }
  if (sum.state == ChecksumLookup::kFound) {
    job.Log().Add(JoinVerifiedLine(set.OutputName(), sum));
  } else if (sfv.Found()) {
    job.Log().Add(JoinVerifiedByListLine(set.OutputName(), sfv.path));
  }
  if (keep) job.Log().Add(AlreadyJoinedLine(joined.front().target));
  return outcome;
}

// Whether a join failed on bytes that differ from the set's checks.
bool IsDamage(const JobOutcome& outcome) {
  return outcome.failure == JobFailure::kMismatch || outcome.failure == JobFailure::kDamagedParts;
}

// A done merge that rebuilt `count` members: the set on disk is as broken
// as before, so the log says so, and how to mend it.
JobOutcome SaidRebuilt(Job& job, std::int64_t count, JobOutcome done) {
  done.rebuilt = count;
  job.Log().Add(MergedRebuiltLine(count));
  return done;
}

// A merge of a set that its own checks or a gap show broken (`failed`), or
// that has nothing to check it by (`failed` a success): the members lost
// are rebuilt from the recovery parts that agree with the set straight into
// the joined file, in the same read that joins the others. Nothing found
// lost gives `failed` back, or joins an unchecked set as it stands. A gap's
// members are named from the read that judged them.
JobOutcome MergeRecovered(Job& job, const PartSet& set, const std::vector<Text>& members,
                          const Checks& checks, const JobOutcome& failed) {
  SetRecovery judged;
  JobOutcome outcome = JudgeSetRecovery(job, set, checks.sum, checks.sfv, &judged);
  if (!outcome) return outcome;
  JobOutcome gap = failed;
  if (IsGap(failed) && checks.sfv.Found()) {  // named now, from the members just read
    const std::vector<BrokenPart> broken = JudgeParts(set, checks.sfv, judged.read);
    LogBrokenParts(job.Log(), broken);
    if (const JobOutcome missing = FirstMissing(broken); !missing) gap = missing;
  }
  if (judged.lost.empty()) return gap ? JoinChecked(job, set, members, checks) : gap;
  // The joined file's size, as the recovery parts record it, when they can
  // rebuild what is lost; else the join's refusal comes first.
  std::int64_t size = -1;
  if (judged.usable.paths.size() >= judged.lost.size()) {
    size = 0;
    for (const RecoveredPartFacts& part : judged.usable.headers.front().parts) size += part.size;
  }
  // A set of one code is rebuilt and joined in one read. A grouped set, or
  // one whose rebuilt member didn't match while more recovery parts are at
  // hand, is rebuilt group by group into temporaries, trying other sets of
  // rows and naming the recovery parts that prove wrong, then joined.
  const bool grouped = !judged.usable.Empty() && LayoutOf(judged.usable.headers.front()).groups > 1;
  if (QIHE_REBUILD_IN_PLACE && !grouped) {
    outcome = JoinCheckedBy(
        job, set, checks, [size] { return size; },
        [&](NewFile* joined, JoinedSum* made) {
          return JoinRebuilt(job, set, judged.usable, judged.lost, checks.sum, checks.sfv, joined,
                             made);
        });
    if (outcome) return SaidRebuilt(job, static_cast<std::int64_t>(judged.lost.size()), outcome);
    if (outcome.failure != JobFailure::kRebuiltMismatch ||
        judged.usable.paths.size() <= judged.lost.size()) {
      return outcome;
    }
  }
  RebuiltFiles rebuilt(job.Fs());
  outcome = RebuildMembers(job, set, judged.usable, judged.lost, false, &rebuilt.members);
  if (!outcome) return outcome;
  outcome = JoinChecked(job, set, MembersWith(set, judged.usable, rebuilt.members), checks);
  if (!outcome) return outcome;
  return SaidRebuilt(job, static_cast<std::int64_t>(rebuilt.members.size()), outcome);
}

// The checksum file and per-part list of `set`, as a merge finds them.
Checks SetChecks(FileSystem& fs, const PartSet& set) {
  Checks checks;
  checks.sum = FindChecksum(fs, set.folder, set.OutputName(), set.ChecksumNames());
  checks.sfv = FindSfv(fs, set, PathOf(checks.sum));
  return checks;
}

// The refusal of a checksum file or per-part list that stands but can't be
// used, else a success.
JobOutcome RefusalOf(const Checks& checks) {
  if (checks.sum.state == ChecksumLookup::kRefused) return checks.sum.refusal;
  if (checks.sfv.state == ChecksumLookup::kRefused) return checks.sfv.refusal;
  return JobOutcome::Success();
}

// The paths of the members of the set `recovery` describes, the rebuilt
// ones' temporaries in place of theirs.
std::vector<Text> MembersWith(const PartSet& set, const RecoveryParts& recovery,
                              const std::vector<RebuiltMember>& rebuilt) {
  std::vector<Text> members;
  const auto count = static_cast<std::int64_t>(recovery.headers.front().parts.size());
  for (std::int64_t k = 1; k <= count; ++k) members.push_back(set.MemberPath(k));
  for (const RebuiltMember& member : rebuilt) {
    members[static_cast<std::size_t>(member.number - 1)] = member.file.temp;
  }
  return members;
}

// The failure of a repair with no recovery part that can show what is lost.
JobOutcome NoRecoveryParts(const PartSet& set) {
  return JobOutcome::Failure(JobFailure::kNoRecoveryParts,
                             set.folder + RecoveryPartName(set.OutputName(), 1));
}

// A repair: take the set, judge it by its own checks, rebuild the members
// it shows lost from the recovery parts that agree with it, and put only
// those in place. The rebuilt members match the headers, which agree with
// the set's list and checksum file, so the set committed passes them.
JobOutcome RepairSet(Job& job, const PartSet& set) {
  std::vector<Text> members;
  const JobOutcome listed = TakeMembers(job, set, &members);
  if (!listed && !IsGap(listed)) return listed;
  if (!HasRecoveryParts(job.Fs(), set)) return NoRecoveryParts(set);
  const Checks checks = SetChecks(job.Fs(), set);
  if (JobOutcome refused = RefusalOf(checks); !refused) return refused;
  SetRecovery judged;
  JobOutcome outcome = JudgeSetRecovery(job, set, checks.sum, checks.sfv, &judged);
  if (!outcome) return outcome;
  if (judged.intact) {
    job.Log().Add(NothingToRepairLine(set.folder + set.OutputName()));
    return outcome;
  }
  if (judged.lost.empty()) return NoRecoveryParts(set);
  RebuiltFiles rebuilt(job.Fs());
  outcome = RebuildMembers(job, set, judged.usable, judged.lost, true, &rebuilt.members);
  if (!outcome) return outcome;
  std::vector<NewFile> files, none;
  for (RebuiltMember& member : rebuilt.members) {
    outcome = CheckTarget(job.Fs(), JobFailure::kPartBlocked, &member.file);
    if (!outcome) return outcome;
    files.push_back(member.file);
  }
  outcome = Commit(job, set.folder, files, none);
  if (outcome) rebuilt.members.clear();  // in place: no temporary left to remove
  return outcome;
}

// After a check of `path` that failed on its set's members: whether the
// set's recovery parts can rebuild them, on a log line of its own.
void AddRepairOutlook(Job& job, const Text& path, const JobOutcome& checked) {
  const JobFailure f = checked.failure;
  if (f != JobFailure::kMissingPart && f != JobFailure::kNoFirstPart &&
      f != JobFailure::kDamagedParts && f != JobFailure::kSetMismatch) {
    return;
  }
  PartSet set;
  if (!ChooseSet(job.Fs(), path, &set) || !NameJoinedFile(job.Fs(), &set) ||
      !HasRecoveryParts(job.Fs(), set) || !TakeRenamedMembers(job, &set)) {
    return;
  }
  const Checks checks = SetChecks(job.Fs(), set);
  SetRecovery judged;
  Text line;
  if (!RefusalOf(checks) || !JudgeSetRecovery(job, set, checks.sum, checks.sfv, &judged) ||
      judged.usable.Empty() || !RepairOutlook(job, set, judged, &line)) {
    return;
  }
  job.Log().Add(line);
}

// A check: choose what to read, find its checksum file (and a set's per-part
// list), read it all, compare. Writes nothing.
JobOutcome Check(Job& job, const Text& path) {
  FileSystem& fs = job.Fs();
  CheckedFiles checked;
  JobOutcome outcome = ChooseChecked(job, path, &checked);
  if (!outcome && !(checked.set && IsGap(outcome))) return outcome;
  Checks checks;
  outcome = FindChecks(job, checked.set ? &checked.partSet : nullptr, checked.folder, checked.name,
                       checked.names, outcome, checked.files.size(), &checks);
  if (!outcome) return outcome;
  const FoundChecksum& sum = checks.sum;
  const FoundSfv& sfv = checks.sfv;
  if (sum.state == ChecksumLookup::kNone && !sfv.Found()) {
    return JobOutcome::Failure(JobFailure::kNoChecksum, checked.folder + checked.names.front());
  }
  CrcReader crc(fs, job.CancelSource());
  outcome = ReadAll(job, checked.files, crc, checked.set);
  if (!outcome) return outcome;
  std::vector<BrokenPart> broken;
  if (sfv.Found()) {
    broken = JudgeParts(checked.partSet, sfv, ByMemberNumber(crc.RangeValues()));
    LogBrokenParts(job.Log(), broken);
  }
  if (sum.state == ChecksumLookup::kFound) {
    if (const Text why = MismatchReason(sum, crc.Bytes(), crc.Value()); !why.empty()) {
      const JobFailure failure = checked.set ? JobFailure::kSetMismatch : JobFailure::kFileMismatch;
      return JobOutcome::Failure(failure, checked.what, {}, why);
    }
  }
  if (!broken.empty()) return DamagedParts(checked.what, sfv, broken);
  job.Log().Add(sum.state == ChecksumLookup::kFound
                    ? CheckVerifiedLine(checked.set, checked.what, sum)
                    : CheckVerifiedByListLine(checked.what, sfv.path));
  return outcome;
}

}  // namespace

FileSplitter::FileSplitter(Text partsRoot, FileSystem* files)
    : root_(partsRoot.empty() ? ProgramFolder() + "/files" : std::move(partsRoot)),
      files_(files ? files : &FileSystem::Default()) {
  // "/", "C:/" or "//server/share/" keep their last "/".
  while (root_.size() > std::max<std::size_t>(PathRootSize(root_), 1) && root_.back() == '/') {
    root_.pop_back();
  }
}

FileSplitter::~FileSplitter() = default;

std::unique_ptr<FileSplitter> FileSplitter::Clone() const {
  return std::make_unique<FileSplitter>(*this);
}

Text FileSplitter::PathPart(const Text& path, std::int32_t kind) const {
  const std::size_t slash = path.rfind('/');
  const Text fileName = slash == Text::npos ? path : path.substr(slash + 1);
  // Only a dot inside the file name starts an extension, and not one that
  // opens the name (".profile" has none).
  std::size_t dot = fileName.rfind('.');
  if (dot == 0) dot = Text::npos;
  switch (kind) {
    case 1:
      return dot == Text::npos ? fileName : fileName.substr(0, dot);
    case 2:
      return slash == Text::npos ? Text() : path.substr(0, slash + 1);
    case 3:
      return dot == Text::npos ? Text() : fileName.substr(dot + 1);
    case 4:
      return fileName;
    default:
      return {};
  }
}

JobOutcome FileSplitter::SplitByCount(const Text& path, std::int32_t count, Text& log,
                                      const JobProgress& progress, const CancelFlag* cancel) {
  // Sources above the limit go part by part; the streamed split also raises
  // the count to what the limit needs.
  std::int64_t size = 0;
  {
    Opened source(*files_);
    if (const FileError opened = source.Open(path); !opened.Ok()) {
      return JobLog(&log, progress).End(JobOutcome::Failure(JobFailure::kOpen, path, opened));
    }
    size = files_->FileSize(source.Get());
  }
  if (size > kSizeLimit) return SplitByCountStreamed(path, count, log, progress, cancel);
  Job job(*files_, &log, progress, cancel, path);
  return job.Log().End(Split(job, path, root_, checksums_,
                             Limited(ByCount(count, false), manyParts_, recovery_),
                             NamingFor(volumes_), recovery_));
}

JobOutcome FileSplitter::SplitByCountStreamed(const Text& path, std::int32_t count, Text& log,
                                              const JobProgress& progress,
                                              const CancelFlag* cancel) {
  Job job(*files_, &log, progress, cancel, path);
  return job.Log().End(Split(job, path, root_, checksums_,
                             Limited(ByCount(count, true), manyParts_, recovery_),
                             NamingFor(volumes_), recovery_));
}

JobOutcome FileSplitter::SplitBySize(const Text& path, std::int64_t partSize, Text& log,
                                     const JobProgress& progress, const CancelFlag* cancel) {
  Job job(*files_, &log, progress, cancel, path);
  return job.Log().End(Split(job, path, root_, checksums_,
                             Limited(BySize(partSize), manyParts_, recovery_), NamingFor(volumes_),
                             recovery_));
}

Cut FileSplitter::PlanByCount(const Text& path, std::int32_t count) const {
  // Raising leaves sources up to the size limit as SplitByCount cuts them.
  return PlannedCut(*files_, path, ByCount(count, true));
}

Cut FileSplitter::PlanBySize(const Text& path, std::int64_t partSize) const {
  return PlannedCut(*files_, path, BySize(partSize));
}

Cut FileSplitter::PlanSetByCount(const Text& path, std::int32_t count) const {
  return PlannedCut(*files_, path, Limited(ByCount(count, true), true, recovery_));
}

Cut FileSplitter::PlanSetBySize(const Text& path, std::int64_t partSize) const {
  return PlannedCut(*files_, path, Limited(BySize(partSize), true, recovery_));
}

Text FileSplitter::SplitFolderOf(const Text& path) const {
  Text folder = SplitSetOf(root_, FileNameOf(path), NamingFor(volumes_)).folder;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

bool FileSplitter::CanWriteIn(const Text& folder) const { return FolderIsWritable(folder); }

Text FileSplitter::JoinedFileOf(const Text& path) const {
  PartSet set;
  if (!ChooseSet(*files_, path, &set)) return {};
  NameJoinedFile(*files_, &set);  // a file manager's set: from its .crc
  const Text folder = mergeInto_.empty() ? set.folder : TargetFolder(mergeInto_);
  return folder + set.OutputName();
}

JobOutcome FileSplitter::MergeInMemory(const Text& path, const JobProgress& progress,
                                       const CancelFlag* cancel) {
  return Merge(*files_, path, nullptr, progress, cancel, {TargetFolder(mergeInto_), overwrite_});
}

JobOutcome FileSplitter::MergeStreamed(const Text& path, Text& log, const JobProgress& progress,
                                       const CancelFlag* cancel) {
  return Merge(*files_, path, &log, progress, cancel, {TargetFolder(mergeInto_), overwrite_});
}

JobOutcome FileSplitter::Verify(const Text& path, Text& log, const JobProgress& progress,
                                const CancelFlag* cancel) const {
  Job job(*files_, &log, progress, cancel, path);
  const JobOutcome outcome = Check(job, path);
  if (!outcome && !outcome.IsCancelled()) AddRepairOutlook(job, path, outcome);
  return job.Log().End(outcome);
}

JobOutcome FileSplitter::Repair(const Text& path, Text& log, const JobProgress& progress,
                                const CancelFlag* cancel) {
  PartSet set;
  if (!ChooseSet(*files_, path, &set)) return JobOutcome::Failure(JobFailure::kNotASet, path);
  const JobOutcome named = NameJoinedFile(*files_, &set);
  Job job(*files_, &log, progress, cancel, set.folder + set.OutputName());
  if (!named) return job.Log().End(named);
  if (JobOutcome renamed = TakeRenamedMembers(job, &set); !renamed) return job.Log().End(renamed);
  LogRenamedMembers(job.Log(), set);
  return job.Log().End(RepairSet(job, set));
}

}  // namespace qihe
