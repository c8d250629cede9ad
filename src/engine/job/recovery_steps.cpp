#include "engine/job/recovery_steps.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "engine/base/crc32.h"
#include "engine/base/crc_reader.h"
#include "engine/job/job_messages.h"
#include "engine/job/merge_steps.h"
#include "engine/recovery/recovery_code.h"
#include "engine/recovery/stripe_coder.h"
#include "engine/recovery/stripe_pass.h"

namespace qihe {
namespace {

// The part lengths of a plan, in order.
std::vector<std::int64_t> PartLengths(const SplitPlan& plan) {
  std::vector<std::int64_t> lengths;
  for (std::int64_t k = 1, offset = 0; k <= plan.cut.count; ++k, offset += plan.cut.partSize) {
    lengths.push_back(k == plan.cut.count ? plan.size - offset : plan.cut.partSize);
  }
  return lengths;
}

// The header every recovery part of the plan shares; the CRCs come later.
RecoveryHeader SharedHeader(const SplitPlan& plan, const std::vector<std::int64_t>& lengths) {
  RecoveryHeader h;
  h.naming = plan.set.naming;
  h.name = plan.sourceName;
  for (const std::int64_t length : lengths) h.parts.push_back({length, 0});
  h.recoveryCount = plan.recovery;
  h.groups = static_cast<std::int32_t>(
      RecoveryGroupCount(static_cast<std::int64_t>(lengths.size()), plan.recovery));
  h.stripe = *std::max_element(lengths.begin(), lengths.end());
  h.fileSize = plan.size;
  return h;
}

// The tables that make every recovery part of a set laid out as `layout`
// from its parts, in one pass: inputs are the parts in order, outputs the
// recovery parts in order.
CodeTables GroupedEncodeTables(const RecoveryLayout& layout) {
  if (layout.groups == 1) {
    return RecoveryCode(static_cast<int>(layout.members), static_cast<int>(layout.perGroup))
        .EncodeTables();
  }
  CodeTables joined;
  for (std::int64_t g = 0; g < layout.groups; ++g) {
    std::vector<int> in, out;
    for (std::int64_t row = 0; row < layout.GroupSize(g); ++row) {
      in.push_back(static_cast<int>(layout.Member(g, row) - 1));
    }
    for (std::int64_t row = 0; row < layout.perGroup; ++row) {
      out.push_back(static_cast<int>(row * layout.groups + g));  // recovery part index - 1
    }
    const RecoveryCode code(static_cast<int>(in.size()), static_cast<int>(layout.perGroup));
    joined.Join(code.EncodeTables(), std::move(in), std::move(out));
  }
  return joined;
}

// The CRC of the whole file from the CRCs of its parts.
std::uint32_t WholeCrc(const std::vector<RecoveredPartFacts>& parts) {
  std::uint32_t crc = 0;
  for (const RecoveredPartFacts& p : parts) crc = Crc32Combine(crc, p.crc, p.size);
  return crc;
}

// Makes the temporary of `file` in a new open file of `open`, beside
// `besidePath` (by default its target).
JobOutcome MakeTemp(Job& job, std::deque<Opened>& open, NewFile* file, JobFailure failure,
                    const Text& besidePath = {}) {
  Opened& out = open.emplace_back(job.Fs());
  const Text& beside = besidePath.empty() ? file->target : besidePath;
  if (const FileError made = out.CreateTemp(beside, &file->temp); !made.Ok()) {
    return job.Fail(failure, file->target, made);
  }
  if (const FileError moded = job.Fs().SetFileMode(out.Get(), NewFileMode()); !moded.Ok()) {
    return job.Fail(failure, file->target, moded);
  }
  return JobOutcome::Success();
}

// The failure of a split's pass: the source's, or the file written.
JobOutcome SplitPassFailure(Job& job, const SplitPlan& plan, const SplitFiles& files,
                            std::size_t firstRecovery, const StripeFault& fault) {
  if (fault.error.code == FileErrorCode::kCancelled) return job.Cancel();
  switch (fault.side) {
    case StripeFault::Side::kInput: {
      const bool changed = fault.error.code == FileErrorCode::kSourceChanged;
      return job.Fail(changed ? JobFailure::kSourceChanged : JobFailure::kRead, plan.source,
                      fault.error);
    }
    case StripeFault::Side::kOutput:
      break;
  }
  return job.Fail(JobFailure::kWrite, files.parts[firstRecovery + fault.index].target, fault.error);
}

// Fills in each recovery part's header, and flushes every file written when
// they replace earlier ones.
JobOutcome FinishSplitFiles(Job& job, RecoveryHeader header, const StripeSums& sums,
                            std::deque<Opened>& open, const SplitFiles& files,
                            std::size_t firstRecovery) {
  FileSystem& fs = job.Fs();
  for (std::size_t i = 0; i < header.parts.size(); ++i) header.parts[i].crc = sums.inputs[i];
  header.fileCrc = WholeCrc(header.parts);
  for (std::size_t r = 0; r < sums.outputs.size(); ++r) {
    header.index = static_cast<std::int32_t>(r + 1);
    header.payloadCrc = sums.outputs[r];
    const FileHandle out = open[header.parts.size() + r].Get();
    if (const FileError wrote = fs.FileWriteAt(out, 0, FormatRecoveryHeader(header)); !wrote.Ok()) {
      return job.Fail(JobFailure::kWrite, files.parts[firstRecovery + r].target, wrote);
    }
  }
  if (!files.replacing) return JobOutcome::Success();
  for (std::size_t i = 0; i < open.size(); ++i) {
    const std::size_t at = i < header.parts.size() ? i : firstRecovery + i - header.parts.size();
    if (const FileError synced = fs.SyncFile(open[i].Get()); !synced.Ok()) {
      return job.Fail(JobFailure::kWrite, files.parts[at].target, synced);
    }
  }
  return JobOutcome::Success();
}

// Makes the temporaries of a split with recovery parts: each part's, then
// each recovery part's with its header's bytes held in reserve.
JobOutcome MakeSplitTemps(Job& job, const RecoveryHeader& header, std::size_t firstRecovery,
                          std::deque<Opened>& open, SplitFiles* files) {
  for (std::size_t i = 0; i < header.parts.size(); ++i) {
    if (JobOutcome made = MakeTemp(job, open, &files->parts[i], JobFailure::kWrite); !made) {
      return made;
    }
  }
  const Bytes reserved(static_cast<std::size_t>(RecoveryHeaderSize(header)));
  for (std::size_t r = firstRecovery; r < files->parts.size(); ++r) {
    if (JobOutcome made = MakeTemp(job, open, &files->parts[r], JobFailure::kWrite); !made) {
      return made;
    }
    if (const FileError wrote = job.Fs().FileWrite(open.back().Get(), reserved); !wrote.Ok()) {
      return job.Fail(JobFailure::kWrite, files->parts[r].target, wrote);
    }
  }
  return JobOutcome::Success();
}

// Copies each part of the source whole to its temporary in the kernel,
// while the coder reads the same bytes on its own thread.
JobOutcome CopyWholeParts(Job& job, const SplitPlan& plan, const Opened& source,
                          const std::vector<StripeInput>& parts, std::deque<Opened>& open,
                          const SplitFiles& files) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (job.Cancelled()) return job.Cancel();
    const std::int64_t before = job.Log().Done();
    CopySide side = CopySide::kTarget;
    const FileError copied = job.Fs().FileCopyRange(source.Get(), parts[i].offset, open[i].Get(),
                                                    parts[i].length, job.Step(before), &side);
    if (!copied.Ok()) {
      if (side == CopySide::kTarget || copied.code == FileErrorCode::kCancelled) {
        return job.Fail(JobFailure::kWrite, files.parts[i].target, copied);
      }
      const bool changed = copied.code == FileErrorCode::kSourceChanged;
      return job.Fail(changed ? JobFailure::kSourceChanged : JobFailure::kRead, plan.source,
                      copied);
    }
    job.Log().SetDone(before + parts[i].length);
  }
  return JobOutcome::Success();
}

// After the copy: each part holds all its bytes, and the source kept its size.
JobOutcome CheckSplitSizes(Job& job, const SplitPlan& plan, const Opened& source,
                           const std::vector<std::int64_t>& lengths, std::deque<Opened>& open,
                           const SplitFiles& files) {
  FileSystem& fs = job.Fs();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::int64_t written = fs.FileSize(open[i].Get());
    if (written != lengths[i]) {
      return job.Fail(JobFailure::kWrite, files.parts[i].target,
                      {FileErrorCode::kShortWrite, ShortWriteReason(written, lengths[i])});
    }
  }
  if (const std::int64_t now = fs.FileSize(source.Get()); now != plan.size) {
    return job.Fail(JobFailure::kSourceChanged, plan.source,
                    {FileErrorCode::kSourceChanged, SizeChangedReason(plan.size, now)});
  }
  return JobOutcome::Success();
}

// Whether `a` and `b` describe the same set.
bool SameSet(const RecoveryHeader& a, const RecoveryHeader& b) {
  return a.naming == b.naming && a.name == b.name && a.parts == b.parts &&
         a.recoveryCount == b.recoveryCount && a.groups == b.groups && a.stripe == b.stripe &&
         a.fileSize == b.fileSize && a.fileCrc == b.fileCrc;
}

// What a set says of itself: its members as they stand and its own checks.
struct SetFacts {
  std::map<std::int64_t, RecoveredPartFacts> present;  // each member on disk, as read
  std::int64_t count = 0;            // the .sfv's last member or the highest on disk
  const FoundSfv* sfv = nullptr;     // the per-part list, when found
  const SetChecksum* sum = nullptr;  // the whole file's size and CRC, when found
};

// Reads the size and CRC of each member of `set` on disk, listing its folder once.
JobOutcome ReadPresentMembers(Job& job, const PartSet& set, SetFacts* facts) {
  FileSystem& fs = job.Fs();
  std::set<std::int64_t> named;
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    if (const std::int64_t k = set.MemberNumber(entry); k > 0) named.insert(k);
  }
  for (const auto& [k, name] : set.renamed) named.insert(k);
  std::vector<Text> paths;
  for (const std::int64_t k : named) paths.push_back(set.MemberPath(k));
  const std::int64_t before = job.Log().Done();
  std::int64_t total = 0;
  if (JobOutcome sized = SizeOfFiles(job, paths, false, &total); !sized) return sized;
  job.Log().SetTotal(before + total);
  CrcReader crc(fs, job.CancelSource());
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;  // member number, size
  for (const std::int64_t k : named) {
    const Text path = set.MemberPath(k);
    Opened member(fs);
    if (const FileError opened = member.Open(path); !opened.Ok()) {
      if (opened.code == FileErrorCode::kNotFound) continue;
      return job.Fail(JobFailure::kOpen, path, opened);
    }
    const std::int64_t size = fs.FileSize(member.Get());
    crc.Add(member.Get(), 0, size);
    FileError error;
    const auto seen = [&](std::int64_t read) {
      job.Log().SetTotal(before + std::max(total, read));
      job.Log().SetDone(before + read);
    };
    if (!crc.Wait(&error, seen)) {
      if (error.code == FileErrorCode::kCancelled) return job.Cancel();
      return job.Fail(JobFailure::kRead, path, error);
    }
    sizes.emplace_back(k, size);
  }
  const std::vector<std::uint32_t> crcs = crc.RangeValues();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    facts->present[sizes[i].first] = {sizes[i].second, crcs[i]};
  }
  return JobOutcome::Success();
}

// With a per-part list: the listed members missing or of another CRC, and
// the members on disk it leaves out.
std::vector<std::int64_t> LostByList(const SetFacts& facts) {
  std::set<std::int64_t> lost;
  for (const auto& [n, crc] : facts.sfv->crcs) {
    const auto member = facts.present.find(n);
    if (member == facts.present.end() || member->second.crc != crc) lost.insert(n);
  }
  for (const auto& [n, member] : facts.present) {
    if (facts.sfv->crcs.count(n) == 0) lost.insert(n);
  }
  return {lost.begin(), lost.end()};
}

// Whether the members on disk, from the first with none missing, join into
// the whole file the checksum file records.
bool JoinsIntoSum(const SetFacts& facts) {
  std::uint32_t crc = 0;
  std::int64_t size = 0;
  std::int64_t next = 1;
  for (const auto& [n, member] : facts.present) {
    if (n != next++) return false;
    crc = Crc32Combine(crc, member.crc, member.size);
    size += member.size;
  }
  return !facts.present.empty() && size == facts.sum->size && crc == facts.sum->crc;
}

// The members 1 .. `count` that differ from `header` or are missing.
std::vector<std::int64_t> LostByHeader(const SetFacts& facts, const RecoveryHeader& header) {
  std::vector<std::int64_t> lost;
  for (std::int64_t n = 1; n <= static_cast<std::int64_t>(header.parts.size()); ++n) {
    const auto member = facts.present.find(n);
    if (member == facts.present.end() ||
        !(member->second == header.parts[static_cast<std::size_t>(n - 1)])) {
      lost.push_back(n);
    }
  }
  return lost;
}

// The members below the highest on disk that are missing, up to more than
// any code rebuilds: a name on disk may claim member 10^12.
std::vector<std::int64_t> MissingMembers(const SetFacts& facts) {
  std::vector<std::int64_t> missing;
  constexpr std::int64_t kMostRebuilt = kMostRecoveryGroups * kMostCodeParts;
  for (std::int64_t n = 1;
       n <= facts.count && static_cast<std::int64_t>(missing.size()) < kMostRebuilt; ++n) {
    if (facts.present.count(n) == 0) missing.push_back(n);
  }
  return missing;
}

// Why `header` does not describe the set as `facts` show it, or "" when it
// does (the rules are in recovery_steps.h, JudgeSetRecovery).
Text Disagreement(const PartSet& set, const SetFacts& facts, const RecoveryHeader& header) {
  if (facts.sum && (header.fileSize != facts.sum->size || header.fileCrc != facts.sum->crc)) {
    return OtherSetReason();
  }
  if (WholeCrc(header.parts) != header.fileCrc) return CrcsDisagreeReason();
  const auto recorded = static_cast<std::int64_t>(header.parts.size());
  if (recorded < facts.count || (facts.sfv && recorded != facts.count)) {
    return MemberCountReason(recorded, facts.count);
  }
  const auto recordedOf = [&](std::int64_t n) {
    return header.parts[static_cast<std::size_t>(n - 1)];
  };
  if (facts.sfv) {
    for (const auto& [n, crc] : facts.sfv->crcs) {
      if (recordedOf(n).crc != crc) return MemberDisagreesReason(set.MemberName(n));
    }
    for (const auto& [n, member] : facts.present) {
      const auto listed = facts.sfv->crcs.find(n);
      const bool sound = listed != facts.sfv->crcs.end() && listed->second == member.crc;
      if (sound && recordedOf(n).size != member.size) {
        return MemberDisagreesReason(set.MemberName(n));
      }
    }
    return {};
  }
  // Without a list the header tells which members are lost, but it may not
  // take every member on disk for lost.
  const bool keepsOne =
      facts.present.empty() ||
      std::any_of(facts.present.begin(), facts.present.end(),
                  [&](const auto& member) { return recordedOf(member.first) == member.second; });
  return keepsOne ? Text() : OtherSetReason();
}

// Why `header`, read from recovery part `index` of `set`, can't be used with
// the set as `facts` show it and the ones already taken, or "".
Text ForeignReason(const PartSet& set, const SetFacts& facts, std::int64_t index,
                   const RecoveryHeader& header, const RecoveryParts& taken) {
  if (header.name != set.OutputName() || header.naming != set.naming || header.index != index) {
    return OtherSetReason();
  }
  if (Text why = Disagreement(set, facts, header); !why.empty()) return why;
  if (!taken.Empty() && !SameSet(taken.headers.front(), header)) return OtherSetReason();
  return {};
}

// The log lines of the recovery parts set aside: the first
// kNamedUnusableParts by name, then one line counting the rest, so that a
// folder of junk costs a bounded log.
class SetAsideLines {
 public:
  explicit SetAsideLines(JobLog& log) : log_(log) {}
  void Add(const Text& path, const Text& why) {
    if (named_ < kNamedUnusableParts) {
      log_.Add(RecoveryUnusableLine(path, why));
      ++named_;
    } else {
      ++more_;
    }
  }
  void End() {
    if (more_ > 0) log_.Add(MoreUnusableRecoveryLine(more_));
  }

 private:
  JobLog& log_;
  std::int64_t named_ = 0;
  std::int64_t more_ = 0;
};

// The names of `set`'s recovery parts in its folder, by index.
std::vector<std::pair<std::int64_t, Text>> RecoveryPartNames(FileSystem& fs, const PartSet& set) {
  std::vector<std::pair<std::int64_t, Text>> named;
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    const std::int64_t index = RecoveryPartIndex(set.OutputName(), entry);
    if (index > 0) named.emplace_back(index, entry);
  }
  std::sort(named.begin(), named.end());
  return named;
}

// Whether an open that failed with `error` found no file to read: nothing,
// a folder, a link, or a pipe or device, which is no recovery part.
bool IsNoFile(const FileError& error) {
  return error.code == FileErrorCode::kNotFound || error.code == FileErrorCode::kIsFolder ||
         error.code == FileErrorCode::kNotAFile || error.code == FileErrorCode::kLink;
}

// Reads the header of the recovery part at `path` into *header, and in
// *why what is wrong with it ("" when it is sound). Fails when it is a file
// that can't be opened or read.
JobOutcome ReadHeaderAt(Job& job, const Text& path, RecoveryHeader* header, Text* why) {
  FileSystem& fs = job.Fs();
  Opened part(fs);
  if (const FileError opened = part.Open(path); !opened.Ok()) {
    if (!IsNoFile(opened)) return job.Fail(JobFailure::kOpen, path, opened);
    *why = CannotOpenReason(opened);
    return JobOutcome::Success();
  }
  const FileError read = ReadRecoveryHeader(fs, part.Get(), fs.FileSize(part.Get()), header, why);
  if (!read.Ok()) return job.Fail(JobFailure::kRead, path, read);
  return JobOutcome::Success();
}

// The recovery parts of `set` whose headers agree with it as `facts` show
// it, into *found; the others are set aside on the log.
JobOutcome FindRecoveryParts(Job& job, const PartSet& set, const SetFacts& facts,
                             RecoveryParts* found) {
  RecoveryParts& parts = *found;
  SetAsideLines aside(job.Log());
  for (const auto& [index, name] : RecoveryPartNames(job.Fs(), set)) {
    const Text path = set.folder + name;
    RecoveryHeader header;
    Text why;
    if (JobOutcome read = ReadHeaderAt(job, path, &header, &why); !read) return read;
    if (why.empty()) why = ForeignReason(set, facts, index, header, parts);
    if (!why.empty()) {
      aside.Add(path, why);
      continue;
    }
    parts.paths.push_back(path);
    parts.headers.push_back(std::move(header));
  }
  aside.End();
  return JobOutcome::Success();
}

// The members of a set as read in a pass, each open.
struct PassInputs {
  std::deque<Opened> open;
  std::vector<StripeInput> rows;
  std::vector<int> codeRows;          // each input's row of its group's code
  std::vector<std::int64_t> members;  // each input's member number, or 0 for a recovery part
  std::vector<std::size_t> recovery;  // each input's index in RecoveryParts, for recovery parts
};

// Whether member `number` of `set` is missing or not of the size `facts`
// records, into *lost; a failure when it is there but can't be opened.
JobOutcome ProbeMember(Job& job, const PartSet& set, std::int64_t number,
                       const RecoveredPartFacts& facts, Opened& member, bool* lost) {
  const Text path = set.MemberPath(number);
  const FileError opened = member.Open(path);
  *lost = !opened.Ok() || job.Fs().FileSize(member.Get()) != facts.size;
  if (!*lost || opened.Ok() || opened.code == FileErrorCode::kNotFound) {
    return JobOutcome::Success();
  }
  return job.Fail(JobFailure::kOpen, path, opened);
}

// Opens member `number` of `set`, data row `row` of its group, as an input
// when it has the size `facts` records; *lost when it hasn't.
JobOutcome OpenMember(Job& job, const PartSet& set, std::int64_t number, std::int64_t row,
                      const RecoveredPartFacts& facts, PassInputs* in, bool* lost) {
  Opened& member = in->open.emplace_back(job.Fs());
  const JobOutcome probed = ProbeMember(job, set, number, facts, member, lost);
  if (!probed || *lost) {
    in->open.pop_back();
    return probed;
  }
  in->rows.push_back({member.Get(), 0, facts.size});
  in->codeRows.push_back(static_cast<int>(row));
  in->members.push_back(number);
  in->recovery.push_back(0);
  return JobOutcome::Success();
}

// Opens recovery part `i` as an input (its payload).
JobOutcome OpenRecovery(Job& job, const RecoveryParts& recovery, std::size_t i, PassInputs* in) {
  const RecoveryHeader& h = recovery.headers[i];
  Opened& part = in->open.emplace_back(job.Fs());
  if (const FileError opened = part.Open(recovery.paths[i]); !opened.Ok()) {
    in->open.pop_back();
    return job.Fail(JobFailure::kOpen, recovery.paths[i], opened);
  }
  in->rows.push_back({part.Get(), RecoveryHeaderSize(h), h.stripe});
  in->codeRows.push_back(static_cast<int>(LayoutOf(h).RowOfPart(h.index)));
  in->members.push_back(0);
  in->recovery.push_back(i);
  return JobOutcome::Success();
}

// Adds to *lost the members of the set `recovery` describes that are
// missing or not of their size, one open at a time.
JobOutcome FindMissing(Job& job, const PartSet& set, const RecoveryParts& recovery,
                       std::set<std::int64_t>* lost) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (std::int64_t n = 1; n <= static_cast<std::int64_t>(parts.size()); ++n) {
    if (lost->count(n) > 0) continue;
    Opened member(job.Fs());
    bool gone = false;
    const JobOutcome probed =
        ProbeMember(job, set, n, parts[static_cast<std::size_t>(n - 1)], member, &gone);
    if (!probed) return probed;
    if (gone) lost->insert(n);
  }
  return JobOutcome::Success();
}

// Which inputs of a pass proved damaged by their CRCs: members into *lost,
// recovery parts into *bad (each logged). True when none did.
bool JudgeInputs(Job& job, const RecoveryParts& recovery, const PassInputs& in,
                 const StripeSums& sums, std::set<std::int64_t>* lost, std::vector<bool>* bad) {
  const RecoveryHeader& facts = recovery.headers.front();
  bool sound = true;
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    if (in.members[i] > 0) {
      if (sums.inputs[i] == facts.parts[static_cast<std::size_t>(in.members[i] - 1)].crc) continue;
      lost->insert(in.members[i]);
    } else {
      const std::size_t r = in.recovery[i];
      if (sums.inputs[i] == recovery.headers[r].payloadCrc) continue;
      (*bad)[r] = true;
      job.Log().Add(RecoveryUnusableLine(recovery.paths[r], PayloadDamagedReason()));
    }
    sound = false;
  }
  return sound;
}

// The failure of a rebuild's pass.
JobOutcome RebuildPassFailure(Job& job, const PassInputs& in, const PartSet& set,
                              const RecoveryParts& recovery,
                              const std::vector<RebuiltMember>& rebuilt, const StripeFault& fault) {
  if (fault.error.code == FileErrorCode::kCancelled) return job.Cancel();
  if (fault.side == StripeFault::Side::kOutput) {
    return job.Fail(JobFailure::kWrite, rebuilt[fault.index].file.target, fault.error);
  }
  const std::int64_t member = in.members[fault.index];
  const Text file =
      member > 0 ? set.MemberPath(member) : recovery.paths[in.recovery[fault.index]];
  return job.Fail(JobFailure::kRead, file, fault.error);
}

// The refusal of a rebuild of `lost` members with only `sound` recovery parts.
JobOutcome TooFewRecoveryParts(const PartSet& set, const std::set<std::int64_t>& lost,
                               std::int64_t sound) {
  JobOutcome refused =
      JobOutcome::Failure(JobFailure::kCannotRebuild, set.folder + set.OutputName(), {},
                          set.folder + set.MemberName(*lost.begin()));
  refused.count = static_cast<std::int64_t>(lost.size());
  refused.size = sound;
  return refused;
}

// Makes a temporary beside each member in `lost`, as the pass's outputs; a
// merge into another folder from a set whose folder can't be written (a
// read-only medium) makes them in the folder merged into.
JobOutcome MakeRebuiltTemps(Job& job, const PartSet& set, const RecoveryParts& recovery,
                            const std::set<std::int64_t>& lost, std::deque<Opened>& outs,
                            std::vector<StripeOutput>* outputs,
                            std::vector<RebuiltMember>* rebuilt) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (const std::int64_t n : lost) {
    RebuiltMember& member = rebuilt->emplace_back();
    member.number = n;
    member.file.target = set.folder + set.MemberName(n);
    const Text beside =
        job.LockedElsewhere() ? job.MergeTo().folder + set.MemberName(n) : member.file.target;
    if (JobOutcome made = MakeTemp(job, outs, &member.file, JobFailure::kWrite, beside); !made) {
      return made;
    }
    outputs->push_back({outs.back().Get(), parts[static_cast<std::size_t>(n - 1)].size});
  }
  return JobOutcome::Success();
}

// The recovery parts of `group` not known bad, by their index in `recovery`.
std::vector<std::size_t> SoundPartsOf(const RecoveryParts& recovery, std::int64_t group,
                                      const std::vector<bool>& bad) {
  std::vector<std::size_t> sound;
  for (std::size_t r = 0; r < recovery.headers.size(); ++r) {
    const RecoveryHeader& h = recovery.headers[r];
    if (!bad[r] && LayoutOf(h).GroupOfPart(h.index) == group) sound.push_back(r);
  }
  return sound;
}

// The next set of `chosen.size()` positions below `of` after `chosen`, in
// colexicographic order ({0,1}, {0,2}, {1,2}, {0,3} ..): one bad row among
// the first few is left out within chosen.size() + 1 sets. False after the last.
bool NextRows(std::vector<std::size_t>* chosen, std::size_t of) {
  std::vector<std::size_t>& c = *chosen;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const std::size_t limit = i + 1 < c.size() ? c[i + 1] : of;
    if (c[i] + 1 < limit) {
      ++c[i];
      for (std::size_t j = 0; j < i; ++j) c[j] = j;
      return true;
    }
  }
  return false;
}

// How a pass over one group ended.
enum class GroupPass {
  kRebuilt,     // the rebuilt members match their CRCs
  kProved,      // an input proved damaged: the rows to use are chosen again
  kRowsWrong,   // the rebuilt members don't match: another set of rows is tried
};

// One group's rebuild: the recovery rows in use, and those left to check.
struct GroupRows {
  std::int64_t group = 0;
  std::vector<std::size_t> sound;   // its recovery parts not known bad
  std::vector<std::size_t> chosen;  // positions in `sound` whose rows rebuild
  Text mismatched;                  // the first rebuilt member that failed its CRC
  std::vector<std::vector<std::size_t>> failed;  // the recovery parts of each set that failed
};

// Which of `rows.sound` the pass reads (`chosen`) and which it only checks.
void SplitRows(const GroupRows& rows, std::vector<std::size_t>* used,
               std::vector<std::size_t>* checked) {
  std::vector<bool> taken(rows.sound.size(), false);
  for (const std::size_t c : rows.chosen) taken[c] = true;
  for (std::size_t i = 0; i < rows.sound.size(); ++i) {
    (taken[i] ? used : checked)->push_back(rows.sound[i]);
  }
}

// After a pass whose rebuilt members match: a recovery part whose row,
// made again from the group's rebuilt data, differs from its payload holds
// wrong rows; it is named on the log and not used again.
void NameWrongRows(Job& job, const RecoveryParts& recovery, const std::vector<std::size_t>& checked,
                   const StripeSums& sums, std::size_t first, std::vector<bool>* bad) {
  for (std::size_t i = 0; i < checked.size(); ++i) {
    const std::size_t r = checked[i];
    if ((*bad)[r] || sums.outputs[first + i] == recovery.headers[r].payloadCrc) continue;
    (*bad)[r] = true;
    job.Log().Add(RecoveryUnusableLine(recovery.paths[r], WrongRowsReason()));
  }
}

// After a pass whose rebuilt members match, its recovery parts `used` are
// sound; a set of rows that failed before with only one part not among
// them shows that part wrong, whatever its CRCs say. Each is named on the
// log and not used again.
void NameFailedRows(Job& job, const RecoveryParts& recovery, const GroupRows& rows,
                    const std::vector<std::size_t>& used, std::vector<bool>* bad) {
  for (const std::vector<std::size_t>& set : rows.failed) {
    std::vector<std::size_t> unproved;
    for (const std::size_t r : set) {
      if (std::find(used.begin(), used.end(), r) == used.end()) unproved.push_back(r);
    }
    if (unproved.size() != 1 || (*bad)[unproved.front()]) continue;
    (*bad)[unproved.front()] = true;
    job.Log().Add(RecoveryUnusableLine(recovery.paths[unproved.front()], WrongRowsReason()));
  }
}

// Whether each rebuilt member matches its recorded CRC; the first that
// doesn't into *mismatched.
bool RebuiltMatch(const RecoveryParts& recovery, const StripeSums& sums,
                  const std::vector<RebuiltMember>& rebuilt, Text* mismatched) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (std::size_t i = 0; i < rebuilt.size(); ++i) {
    if (sums.outputs[i] != parts[static_cast<std::size_t>(rebuilt[i].number - 1)].crc) {
      *mismatched = rebuilt[i].file.target;
      return false;
    }
  }
  return true;
}

// Removes the temporaries of the members it holds when it goes.
class TempsGuard {
 public:
  TempsGuard(FileSystem& fs, std::vector<RebuiltMember>& members) : fs_(fs), members_(members) {}
  ~TempsGuard() { RemoveRebuilt(fs_, members_); }
  TempsGuard(const TempsGuard&) = delete;
  TempsGuard& operator=(const TempsGuard&) = delete;

 private:
  FileSystem& fs_;
  std::vector<RebuiltMember>& members_;
};

// Sends each rebuilt member's bytes to the disk.
JobOutcome FlushRebuilt(Job& job, std::deque<Opened>& outs,
                        const std::vector<RebuiltMember>& rebuilt) {
  for (std::size_t i = 0; i < rebuilt.size(); ++i) {
    if (const FileError synced = job.Fs().SyncFile(outs[i].Get()); !synced.Ok()) {
      return job.Fail(JobFailure::kWrite, rebuilt[i].file.target, synced);
    }
  }
  return JobOutcome::Success();
}

// One pass over a group: rebuilds its members `lost` from the others and
// the chosen recovery rows, and makes the rows of its other sound recovery
// parts again to check them. Rebuilt members are added to *rebuilt only when
// they match; *result says how the pass ended.
JobOutcome RebuildGroupOnce(Job& job, const PartSet& set, const RecoveryParts& recovery,
                            bool flush, GroupRows* rows, std::set<std::int64_t>* lost,
                            std::vector<bool>* bad, std::vector<RebuiltMember>* rebuilt,
                            GroupPass* result) {
  const RecoveryHeader& facts = recovery.headers.front();
  const RecoveryLayout layout = LayoutOf(facts);
  const std::int64_t size = layout.GroupSize(rows->group);
  *result = GroupPass::kProved;
  PassInputs in;
  for (std::int64_t row = 0; row < size; ++row) {
    const std::int64_t n = layout.Member(rows->group, row);
    if (lost->count(n) > 0) continue;
    bool gone = false;
    JobOutcome opened =
        OpenMember(job, set, n, row, facts.parts[static_cast<std::size_t>(n - 1)], &in, &gone);
    if (!opened) return opened;
    if (gone) {  // gone since it was looked for: choose the rows again
      lost->insert(n);
      return opened;
    }
  }
  std::vector<std::size_t> used, checked;
  SplitRows(*rows, &used, &checked);
  for (const std::size_t r : used) {
    if (JobOutcome opened = OpenRecovery(job, recovery, r, &in); !opened) return opened;
  }
  std::vector<int> made;
  for (const std::int64_t n : *lost) made.push_back(static_cast<int>(layout.RowOfMember(n)));
  for (const std::size_t r : checked) {
    made.push_back(static_cast<int>(layout.RowOfPart(recovery.headers[r].index)));
  }
  CodeTables tables;
  RecoveryCode(static_cast<int>(size), static_cast<int>(layout.perGroup))
      .DecodeTables(in.codeRows, made, &tables);
  std::vector<RebuiltMember> mine;
  const TempsGuard guard(job.Fs(), mine);
  std::deque<Opened> outs;  // closed before the guard removes what it holds
  std::vector<StripeOutput> outputs;
  JobOutcome outcome = MakeRebuiltTemps(job, set, recovery, *lost, outs, &outputs, &mine);
  if (!outcome) return outcome;
  for (std::size_t i = 0; i < checked.size(); ++i) outputs.push_back({kInvalidHandle, facts.stripe});
  const std::int64_t before = job.Log().Done();  // after the read that judged the set
  job.Log().SetTotal(before + size * facts.stripe);
  StripeSums sums;
  StripeFault fault;
  if (!RunStripes(job.Fs(), facts.stripe, in.rows, tables, outputs, job.Step(before), &sums,
                  &fault)) {
    return RebuildPassFailure(job, in, set, recovery, mine, fault);
  }
  if (!JudgeInputs(job, recovery, in, sums, lost, bad)) return outcome;
  if (!RebuiltMatch(recovery, sums, mine, &rows->mismatched)) {
    rows->failed.push_back(used);
    *result = GroupPass::kRowsWrong;
    return outcome;
  }
  NameFailedRows(job, recovery, *rows, used, bad);
  NameWrongRows(job, recovery, checked, sums, mine.size(), bad);
  if (flush) {
    if (outcome = FlushRebuilt(job, outs, mine); !outcome) return outcome;
  }
  *result = GroupPass::kRebuilt;
  for (RebuiltMember& member : mine) rebuilt->push_back(std::move(member));
  mine.clear();
  return outcome;
}

// Sets of rows a group's rebuild tries before it gives up: each try reads
// the group whole.
constexpr int kMostRowTries = 64;

// Rebuilds the members `lost` of `group`, trying other sets of its sound
// recovery rows while the rebuilt members don't match and more rows are at
// hand than lost members. On failure nothing of the group is left.
JobOutcome RebuildGroup(Job& job, const PartSet& set, const RecoveryParts& recovery,
                        std::int64_t group, std::set<std::int64_t> lost, bool flush,
                        std::vector<bool>* bad, std::vector<RebuiltMember>* rebuilt) {
  GroupRows rows;
  rows.group = group;
  bool fresh = true;  // choose the first rows of the sound ones
  for (int tries = 0;; ++tries) {
    if (fresh) {
      rows.sound = SoundPartsOf(recovery, group, *bad);
      const auto sound = static_cast<std::int64_t>(rows.sound.size());
      if (static_cast<std::int64_t>(lost.size()) > sound) return TooFewRecoveryParts(set, lost, sound);
      rows.chosen.resize(lost.size());
      for (std::size_t i = 0; i < rows.chosen.size(); ++i) rows.chosen[i] = i;
    }
    GroupPass result = GroupPass::kProved;
    const JobOutcome outcome =
        RebuildGroupOnce(job, set, recovery, flush, &rows, &lost, bad, rebuilt, &result);
    if (!outcome || result == GroupPass::kRebuilt) return outcome;
    fresh = result == GroupPass::kProved;
    if (!fresh && (tries + 1 >= kMostRowTries || !NextRows(&rows.chosen, rows.sound.size()))) {
      return JobOutcome::Failure(JobFailure::kRebuiltMismatch, rows.mismatched);
    }
  }
}

// Which of `recovery` hold the payload their headers record, reading each
// one whole, into *sound.
JobOutcome ReadSoundParts(Job& job, const PartSet& set, const RecoveryParts& recovery,
                          std::vector<bool>* sound) {
  sound->assign(recovery.paths.size(), false);
  if (recovery.Empty()) return JobOutcome::Success();
  PassInputs in;
  for (std::size_t r = 0; r < recovery.paths.size(); ++r) {
    if (JobOutcome opened = OpenRecovery(job, recovery, r, &in); !opened) return opened;
  }
  CodeTables none;
  none.inputs = static_cast<int>(in.rows.size());
  StripeSums sums;
  StripeFault fault;
  if (!RunStripes(job.Fs(), recovery.headers.front().stripe, in.rows, none, {},
                  job.Step(job.Log().Done()), &sums, &fault)) {
    return RebuildPassFailure(job, in, set, recovery, {}, fault);
  }
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    (*sound)[in.recovery[i]] = sums.inputs[i] == recovery.headers[in.recovery[i]].payloadCrc;
  }
  return JobOutcome::Success();
}

// Opens every member of a set of one code that is not in *lost as an
// input; a member gone since it was looked for joins *lost.
JobOutcome OpenMembers(Job& job, const PartSet& set, const RecoveryParts& recovery, PassInputs* in,
                       std::set<std::int64_t>* lost) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (std::int64_t n = 1; n <= static_cast<std::int64_t>(parts.size()); ++n) {
    if (lost->count(n) > 0) continue;
    bool gone = false;
    const JobOutcome opened =
        OpenMember(job, set, n, n - 1, parts[static_cast<std::size_t>(n - 1)], in, &gone);
    if (!opened) return opened;
    if (gone) lost->insert(n);
  }
  return JobOutcome::Success();
}

// Adds sound recovery parts (not `bad`) to the inputs until there are k.
JobOutcome OpenRecoveryInputs(Job& job, const RecoveryParts& recovery, const std::vector<bool>& bad,
                              PassInputs* in) {
  const std::size_t k = recovery.headers.front().parts.size();
  for (std::size_t r = 0; r < recovery.paths.size() && in->rows.size() < k; ++r) {
    if (bad[r]) continue;
    if (JobOutcome opened = OpenRecovery(job, recovery, r, in); !opened) return opened;
  }
  return JobOutcome::Success();
}

// Where each member of the set `facts` describes starts in the joined file.
std::vector<std::int64_t> MemberOffsets(const RecoveryHeader& facts) {
  std::vector<std::int64_t> offsets;
  std::int64_t at = 0;
  for (const RecoveredPartFacts& part : facts.parts) {
    offsets.push_back(at);
    at += part.size;
  }
  return offsets;
}

// The failure of a rebuilding join's pass: a member or recovery part read,
// or the joined file written.
JobOutcome JoinPassFailure(Job& job, const PassInputs& in, const PartSet& set,
                           const RecoveryParts& recovery, const Text& joinedPath,
                           const StripeFault& fault) {
  if (fault.error.code != FileErrorCode::kCancelled && fault.side == StripeFault::Side::kOutput) {
    return job.Fail(JobFailure::kWrite, joinedPath, fault.error);
  }
  return RebuildPassFailure(job, in, set, recovery, {}, fault);
}

// One pass of a rebuilding join: the members `lost` rebuilt from the others
// and the sound recovery parts (not `bad`) into their places in `joined`,
// and the others copied there from the same read. *proved as RebuildOnce.
JobOutcome RebuildJoinedOnce(Job& job, const PartSet& set, const RecoveryParts& recovery,
                             FileHandle joined, const Text& joinedPath,
                             std::set<std::int64_t>* lost, std::vector<bool>* bad, bool* proved) {
  const RecoveryHeader& facts = recovery.headers.front();
  PassInputs in;
  JobOutcome outcome = OpenMembers(job, set, recovery, &in, lost);
  if (!outcome) return outcome;
  const auto sound = static_cast<std::int64_t>(std::count(bad->begin(), bad->end(), false));
  if (static_cast<std::int64_t>(lost->size()) > sound)
    return TooFewRecoveryParts(set, *lost, sound);
  if (outcome = OpenRecoveryInputs(job, recovery, *bad, &in); !outcome) return outcome;
  const std::vector<std::int64_t> offsets = MemberOffsets(facts);
  std::vector<int> lostRows;
  std::vector<StripeOutput> outputs;
  for (const std::int64_t n : *lost) {
    const auto row = static_cast<std::size_t>(n - 1);
    lostRows.push_back(static_cast<int>(row));
    outputs.push_back({joined, facts.parts[row].size, offsets[row]});
  }
  std::vector<StripeCopy> copies;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    total += in.rows[i].length;
    if (in.members[i] > 0) {
      copies.push_back({i, joined, offsets[static_cast<std::size_t>(in.members[i] - 1)]});
    }
  }
  CodeTables tables;
  if (!lostRows.empty()) {
    RecoveryCode(static_cast<int>(facts.parts.size()), facts.recoveryCount)
        .DecodeTables(in.codeRows, lostRows, &tables);
  }
  const std::int64_t before = job.Log().Done();  // after the read that judged the set
  job.Log().SetTotal(before + total);
  const StripeRows rows{facts.stripe, in.rows, &tables, outputs, copies};
  StripeSums sums;
  StripeFault fault;
  if (!RunStripesInHalves(job.Fs(), rows, job.CancelSource(), job.Step(before), &sums, &fault)) {
    return JoinPassFailure(job, in, set, recovery, joinedPath, fault);
  }
  *proved = !JudgeInputs(job, recovery, in, sums, lost, bad);
  if (*proved) return JobOutcome::Success();
  std::size_t o = 0;
  for (const std::int64_t n : *lost) {
    if (sums.outputs[o++] != facts.parts[static_cast<std::size_t>(n - 1)].crc) {
      return JobOutcome::Failure(JobFailure::kRebuiltMismatch, set.folder + set.MemberName(n));
    }
  }
  return JobOutcome::Success();
}

}  // namespace

CutRule WithRecovery(std::int32_t recovery, CutRule rule) {
  return [recovery, rule = std::move(rule)](std::int64_t size, JobLog& log, Cut* cut) {
    JobOutcome outcome = rule(size, log, cut);
    if (outcome && recovery != 0 && RecoveryGroupCount(cut->count, recovery) == 0) {
      outcome = JobOutcome::Failure(JobFailure::kBadRecoveryCount, {});
      outcome.count = recovery;
      outcome.size = cut->count;
    }
    return outcome;
  };
}

std::int64_t PlannedRecoveryParts(const SplitPlan& plan) {
  if (plan.recovery <= 0) return 0;
  return plan.recovery * RecoveryGroupCount(plan.cut.count, plan.recovery);
}

JobOutcome AddRecoveryTargets(Job& job, const SplitPlan& plan, SplitFiles* files) {
  const std::int64_t count = PlannedRecoveryParts(plan);
  for (std::int64_t r = 1; r <= count; ++r) {
    NewFile file;
    file.target = plan.set.folder + RecoveryPartName(plan.sourceName, r);
    const JobOutcome outcome = CheckTarget(job.Fs(), JobFailure::kPartBlocked, &file);
    if (!outcome) return outcome;
    files->parts.push_back(std::move(file));
  }
  return JobOutcome::Success();
}

JobOutcome WritePartsWithRecovery(Job& job, const SplitPlan& plan, const Opened& source,
                                  SplitFiles* files, std::vector<std::uint32_t>* partCrcs) {
  const std::vector<std::int64_t> lengths = PartLengths(plan);
  const RecoveryHeader header = SharedHeader(plan, lengths);
  const auto recoveryParts = static_cast<std::size_t>(PlannedRecoveryParts(plan));
  const std::size_t firstRecovery = files->parts.size() - recoveryParts;
  std::deque<Opened> open;
  JobOutcome outcome = MakeSplitTemps(job, header, firstRecovery, open, files);
  if (!outcome) return outcome;
  std::vector<StripeInput> inputs;
  for (std::size_t i = 0, offset = 0; i < lengths.size(); offset += lengths[i], ++i) {
    inputs.push_back({source.Get(), static_cast<std::int64_t>(offset), lengths[i]});
  }
  const CodeTables tables = GroupedEncodeTables(LayoutOf(header));
  std::vector<StripeOutput> rows;
  for (std::size_t r = 0; r < recoveryParts; ++r) {
    rows.push_back({open[lengths.size() + r].Get(), header.stripe});  // after the reserved header
  }
  // The coder makes the recovery parts on its own thread while the parts are
  // copied; it is destroyed before the files it reads and writes close. A
  // stripe of one window is not worth a thread: it is coded after the copy.
  const StripeRows pass{header.stripe, inputs, &tables, rows, {}};
  std::optional<StripeCoder> coder;
  if (header.stripe > StripeWindow(header.stripe, inputs.size() + rows.size())) {
    coder.emplace(job.Fs(), pass, 0, header.stripe, job.CancelSource());
  }
  job.Log().SetTotal(plan.size);
  outcome = CopyWholeParts(job, plan, source, inputs, open, *files);
  if (!outcome) return outcome;
  StripeSums sums;
  StripeFault fault;
  const bool coded = coder ? coder->Wait(&sums, &fault)
                           : RunStripeRange(job.Fs(), pass, 0, header.stripe,
                                            [&job](std::int64_t) { return !job.Cancelled(); },
                                            &sums, &fault);
  if (!coded) return SplitPassFailure(job, plan, *files, firstRecovery, fault);
  if (outcome = CheckSplitSizes(job, plan, source, lengths, open, *files); !outcome) return outcome;
  *partCrcs = sums.inputs;
  return FinishSplitFiles(job, header, sums, open, *files, firstRecovery);
}

bool HasRecoveryParts(FileSystem& fs, const PartSet& set) {
  const std::vector<Text> entries = fs.ListFolder(Dir(set.folder));
  return std::any_of(entries.begin(), entries.end(), [&](const Text& entry) {
    return RecoveryPartIndex(set.OutputName(), entry) > 0;
  });
}

JobOutcome JudgeSetRecovery(Job& job, const PartSet& set, const FoundChecksum& sum,
                            const FoundSfv& sfv, SetRecovery* judged) {
  *judged = {};
  SetFacts facts;
  if (JobOutcome read = ReadPresentMembers(job, set, &facts); !read) return read;
  for (const auto& [n, member] : facts.present) judged->read[n] = member.crc;
  if (sfv.Found()) facts.sfv = &sfv;
  if (sum.state == ChecksumLookup::kFound) facts.sum = &sum.sum;
  facts.count = facts.present.empty() ? 0 : facts.present.rbegin()->first;
  if (facts.sfv) {
    facts.count = std::max(facts.count, sfv.LastListed());
    judged->lost = LostByList(facts);
    judged->intact = judged->lost.empty();
  } else {
    judged->intact = facts.sum && JoinsIntoSum(facts);
  }
  if (judged->intact) return JobOutcome::Success();  // the recovery parts are not read
  if (JobOutcome found = FindRecoveryParts(job, set, facts, &judged->usable); !found) return found;
  if (facts.sfv) return JobOutcome::Success();
  if (judged->usable.Empty()) {
    judged->lost = MissingMembers(facts);
    judged->intact = !facts.sum && judged->lost.empty();  // nothing to check it by
  } else {
    judged->lost = LostByHeader(facts, judged->usable.headers.front());
    judged->intact = judged->lost.empty();
  }
  return JobOutcome::Success();
}

JobOutcome RebuildMembers(Job& job, const PartSet& set, const RecoveryParts& recovery,
                          const std::vector<std::int64_t>& damaged, bool flush,
                          std::vector<RebuiltMember>* rebuilt) {
  std::set<std::int64_t> lost(damaged.begin(), damaged.end());
  if (recovery.Empty()) {
    return lost.empty() ? JobOutcome::Success() : TooFewRecoveryParts(set, lost, 0);
  }
  if (JobOutcome found = FindMissing(job, set, recovery, &lost); !found) return found;
  const RecoveryLayout layout = LayoutOf(recovery.headers.front());
  std::map<std::int64_t, std::set<std::int64_t>> byGroup;
  for (const std::int64_t n : lost) byGroup[layout.GroupOfMember(n)].insert(n);
  std::vector<bool> bad(recovery.paths.size(), false);
  // A set that no rebuild can mend fails before any group is read.
  for (const auto& [group, members] : byGroup) {
    const auto sound = static_cast<std::int64_t>(SoundPartsOf(recovery, group, bad).size());
    if (static_cast<std::int64_t>(members.size()) > sound) {
      return TooFewRecoveryParts(set, members, sound);
    }
  }
  for (const auto& [group, members] : byGroup) {
    const JobOutcome outcome = RebuildGroup(job, set, recovery, group, members, flush, &bad, rebuilt);
    if (!outcome) {
      RemoveRebuilt(job.Fs(), *rebuilt);
      return outcome;
    }
  }
  std::sort(rebuilt->begin(), rebuilt->end(),
            [](const RebuiltMember& a, const RebuiltMember& b) { return a.number < b.number; });
  for (const RebuiltMember& member : *rebuilt) job.Log().Add(RebuiltLine(member.file.target));
  return JobOutcome::Success();
}

JobOutcome RebuildJoined(Job& job, const PartSet& set, const RecoveryParts& recovery,
                         const std::vector<std::int64_t>& damaged, FileHandle joined,
                         const Text& joinedPath, std::vector<RecoveredPartFacts>* members) {
  std::set<std::int64_t> lost(damaged.begin(), damaged.end());
  if (recovery.Empty()) return TooFewRecoveryParts(set, lost, 0);
  std::vector<bool> bad(recovery.paths.size(), false);
  for (bool proved = true; proved;) {
    proved = false;
    const JobOutcome outcome =
        RebuildJoinedOnce(job, set, recovery, joined, joinedPath, &lost, &bad, &proved);
    if (!outcome) return outcome;
  }
  for (const std::int64_t n : lost) job.Log().Add(RebuiltLine(set.folder + set.MemberName(n)));
  *members = recovery.headers.front().parts;
  return JobOutcome::Success();
}

void RemoveRebuilt(FileSystem& fs, std::vector<RebuiltMember>& rebuilt) {
  for (RebuiltMember& member : rebuilt) {
    if (!member.file.temp.empty()) fs.RemoveFile(member.file.temp);
  }
  rebuilt.clear();
}

JobOutcome RepairOutlook(Job& job, const PartSet& set, const SetRecovery& judged, Text* line) {
  std::vector<bool> isSound;
  if (JobOutcome read = ReadSoundParts(job, set, judged.usable, &isSound); !read) return read;
  const auto lost = static_cast<std::int64_t>(judged.lost.size());
  const auto sound = static_cast<std::int64_t>(std::count(isSound.begin(), isSound.end(), true));
  *line = RepairOutlookLine(lost, sound);
  if (judged.usable.Empty()) return JobOutcome::Success();
  const RecoveryLayout layout = LayoutOf(judged.usable.headers.front());
  if (layout.groups == 1) return JobOutcome::Success();
  std::vector<std::int64_t> lostIn(static_cast<std::size_t>(layout.groups));
  std::vector<std::int64_t> soundIn(static_cast<std::size_t>(layout.groups));
  for (const std::int64_t n : judged.lost) {
    if (n <= layout.members) ++lostIn[static_cast<std::size_t>(layout.GroupOfMember(n))];
  }
  for (std::size_t r = 0; r < isSound.size(); ++r) {
    const std::int64_t index = judged.usable.headers[r].index;
    if (isSound[r]) ++soundIn[static_cast<std::size_t>(layout.GroupOfPart(index))];
  }
  for (std::int64_t g = 0; g < layout.groups; ++g) {
    const auto at = static_cast<std::size_t>(g);
    if (lostIn[at] > soundIn[at]) {
      *line = GroupOutlookLine(g + 1, layout.groups, lostIn[at], soundIn[at]);
      break;
    }
  }
  return JobOutcome::Success();
}

}  // namespace qihe
