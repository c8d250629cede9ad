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
  h.stripe = *std::max_element(lengths.begin(), lengths.end());
  h.fileSize = plan.size;
  return h;
}

// The CRC of the whole file from the CRCs of its parts.
std::uint32_t WholeCrc(const std::vector<RecoveredPartFacts>& parts) {
  std::uint32_t crc = 0;
  for (const RecoveredPartFacts& p : parts) crc = Crc32Combine(crc, p.crc, p.size);
  return crc;
}

// Makes the temporary of `file` in a new open file of `open`.
JobOutcome MakeTemp(Job& job, std::deque<Opened>& open, NewFile* file, JobFailure failure) {
  Opened& out = open.emplace_back(job.Fs());
  if (const FileError made = out.CreateTemp(file->target, &file->temp); !made.Ok()) {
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
  const Bytes reserved(
      static_cast<std::size_t>(RecoveryHeaderSize(header.name.size(), header.parts.size())));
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
         a.recoveryCount == b.recoveryCount && a.stripe == b.stripe && a.fileSize == b.fileSize &&
         a.fileCrc == b.fileCrc;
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
  std::vector<Text> paths;
  for (const std::int64_t k : named) paths.push_back(set.folder + set.MemberName(k));
  const std::int64_t before = job.Log().Done();
  std::int64_t total = 0;
  if (JobOutcome sized = SizeOfFiles(job, paths, false, &total); !sized) return sized;
  job.Log().SetTotal(before + total);
  CrcReader crc(fs, job.CancelSource());
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;  // member number, size
  for (const std::int64_t k : named) {
    const Text path = set.folder + set.MemberName(k);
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
  for (std::int64_t n = 1;
       n <= facts.count && static_cast<std::int64_t>(missing.size()) < kMostCodeParts; ++n) {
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
// a folder, or a pipe or device, which is no recovery part.
bool IsNoFile(const FileError& error) {
  return error.code == FileErrorCode::kNotFound || error.code == FileErrorCode::kIsFolder ||
         error.code == FileErrorCode::kNotAFile;
}

// Reads the header of the recovery part at `path` into *header, and in
// *why what is wrong with it ("" when it is sound). Fails when it is a file
// that can't be opened or read.
JobOutcome ReadHeaderAt(Job& job, const Text& path, RecoveryHeader* header, Text* why) {
  FileSystem& fs = job.Fs();
  Opened part(fs);
  if (const FileError opened = part.Open(path); !opened.Ok()) {
    if (!IsNoFile(opened)) return job.Fail(JobFailure::kOpen, path, opened);
    *why = CannotOpenReason(opened.message);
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
  std::vector<int> codeRows;          // each input's row of the code
  std::vector<std::int64_t> members;  // each input's member number, or 0 for a recovery part
  std::vector<std::size_t> recovery;  // each input's index in RecoveryParts, for recovery parts
};

// Opens member `number` of `set` as an input when it has the size `facts`
// records. *lost when it is missing or has another size; a failure when it
// is there but can't be opened.
JobOutcome OpenMember(Job& job, const PartSet& set, std::int64_t number,
                      const RecoveredPartFacts& facts, PassInputs* in, bool* lost) {
  const Text path = set.folder + set.MemberName(number);
  Opened& member = in->open.emplace_back(job.Fs());
  const FileError opened = member.Open(path);
  *lost = !opened.Ok() || job.Fs().FileSize(member.Get()) != facts.size;
  if (*lost) {
    in->open.pop_back();
    if (opened.Ok() || opened.code == FileErrorCode::kNotFound) return JobOutcome::Success();
    return job.Fail(JobFailure::kOpen, path, opened);
  }
  in->rows.push_back({member.Get(), 0, facts.size});
  in->codeRows.push_back(static_cast<int>(number - 1));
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
  const std::int64_t at = RecoveryHeaderSize(h.name.size(), h.parts.size());
  in->rows.push_back({part.Get(), at, h.stripe});
  in->codeRows.push_back(static_cast<int>(h.parts.size()) + h.index - 1);
  in->members.push_back(0);
  in->recovery.push_back(i);
  return JobOutcome::Success();
}

// Opens the members of the set `recovery` describes that are there and of
// their size, adding the others to *lost.
JobOutcome OpenMembers(Job& job, const PartSet& set, const RecoveryParts& recovery, PassInputs* in,
                       std::set<std::int64_t>* lost) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (std::int64_t n = 1; n <= static_cast<std::int64_t>(parts.size()); ++n) {
    if (lost->count(n) > 0) continue;
    bool gone = false;
    const JobOutcome opened =
        OpenMember(job, set, n, parts[static_cast<std::size_t>(n - 1)], in, &gone);
    if (!opened) return opened;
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
      member > 0 ? set.folder + set.MemberName(member) : recovery.paths[in.recovery[fault.index]];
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

// Makes a temporary beside each member in `lost`, as the pass's outputs.
JobOutcome MakeRebuiltTemps(Job& job, const PartSet& set, const RecoveryParts& recovery,
                            const std::set<std::int64_t>& lost, std::deque<Opened>& outs,
                            std::vector<StripeOutput>* outputs,
                            std::vector<RebuiltMember>* rebuilt) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (const std::int64_t n : lost) {
    RebuiltMember& member = rebuilt->emplace_back();
    member.number = n;
    member.file.target = set.folder + set.MemberName(n);
    if (JobOutcome made = MakeTemp(job, outs, &member.file, JobFailure::kWrite); !made) return made;
    outputs->push_back({outs.back().Get(), parts[static_cast<std::size_t>(n - 1)].size});
  }
  return JobOutcome::Success();
}

// Checks each rebuilt member against the CRC recorded for it and, with
// `flush`, sends its bytes to the disk.
JobOutcome CheckRebuilt(Job& job, const RecoveryParts& recovery, const StripeSums& sums, bool flush,
                        std::deque<Opened>& outs, const std::vector<RebuiltMember>& rebuilt) {
  const std::vector<RecoveredPartFacts>& parts = recovery.headers.front().parts;
  for (std::size_t i = 0; i < rebuilt.size(); ++i) {
    const RebuiltMember& member = rebuilt[i];
    if (sums.outputs[i] != parts[static_cast<std::size_t>(member.number - 1)].crc) {
      return JobOutcome::Failure(JobFailure::kRebuiltMismatch, member.file.target);
    }
    if (!flush) continue;
    if (const FileError synced = job.Fs().SyncFile(outs[i].Get()); !synced.Ok()) {
      return job.Fail(JobFailure::kWrite, member.file.target, synced);
    }
  }
  return JobOutcome::Success();
}

// One rebuild of the members `lost` from the others and the sound recovery
// parts (not `bad`). *proved is set when an input proved damaged: the
// caller runs again with what was learnt.
JobOutcome RebuildOnce(Job& job, const PartSet& set, const RecoveryParts& recovery, bool flush,
                       std::set<std::int64_t>* lost, std::vector<bool>* bad,
                       std::vector<RebuiltMember>* rebuilt, bool* proved) {
  const RecoveryHeader& facts = recovery.headers.front();
  const auto k = static_cast<int>(facts.parts.size());
  PassInputs in;
  JobOutcome outcome = OpenMembers(job, set, recovery, &in, lost);
  if (!outcome || lost->empty()) return outcome;  // nothing to rebuild
  const auto sound = static_cast<std::int64_t>(std::count(bad->begin(), bad->end(), false));
  if (static_cast<std::int64_t>(lost->size()) > sound)
    return TooFewRecoveryParts(set, *lost, sound);
  if (outcome = OpenRecoveryInputs(job, recovery, *bad, &in); !outcome) return outcome;
  std::vector<int> lostRows;
  for (const std::int64_t n : *lost) lostRows.push_back(static_cast<int>(n - 1));
  CodeTables tables;
  RecoveryCode(k, facts.recoveryCount).DecodeTables(in.codeRows, lostRows, &tables);
  std::deque<Opened> outs;
  std::vector<StripeOutput> outputs;
  outcome = MakeRebuiltTemps(job, set, recovery, *lost, outs, &outputs, rebuilt);
  if (!outcome) return outcome;
  const std::int64_t before = job.Log().Done();  // after the read that judged the set
  job.Log().SetTotal(before + k * facts.stripe);
  StripeSums sums;
  StripeFault fault;
  if (!RunStripes(job.Fs(), facts.stripe, in.rows, tables, outputs, job.Step(before), &sums,
                  &fault)) {
    return RebuildPassFailure(job, in, set, recovery, *rebuilt, fault);
  }
  *proved = !JudgeInputs(job, recovery, in, sums, lost, bad);
  if (*proved) return JobOutcome::Success();
  return CheckRebuilt(job, recovery, sums, flush, outs, *rebuilt);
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
    if (outcome && recovery != 0 &&
        (recovery < 0 || recovery > cut->count || cut->count + recovery > kMostCodeParts)) {
      outcome = JobOutcome::Failure(JobFailure::kBadRecoveryCount, {});
      outcome.count = recovery;
      outcome.size = cut->count;
    }
    return outcome;
  };
}

JobOutcome AddRecoveryTargets(Job& job, const SplitPlan& plan, SplitFiles* files) {
  for (std::int32_t r = 1; r <= plan.recovery; ++r) {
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
  const std::size_t firstRecovery = files->parts.size() - static_cast<std::size_t>(plan.recovery);
  std::deque<Opened> open;
  JobOutcome outcome = MakeSplitTemps(job, header, firstRecovery, open, files);
  if (!outcome) return outcome;
  std::vector<StripeInput> inputs;
  for (std::size_t i = 0, offset = 0; i < lengths.size(); offset += lengths[i], ++i) {
    inputs.push_back({source.Get(), static_cast<std::int64_t>(offset), lengths[i]});
  }
  const CodeTables tables =
      RecoveryCode(static_cast<int>(lengths.size()), plan.recovery).EncodeTables();
  std::vector<StripeOutput> rows;
  for (std::size_t r = 0; r < static_cast<std::size_t>(plan.recovery); ++r) {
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
  std::vector<bool> bad(recovery.paths.size(), false);
  for (bool proved = true; proved;) {
    proved = false;
    const JobOutcome outcome =
        RebuildOnce(job, set, recovery, flush, &lost, &bad, rebuilt, &proved);
    if (!outcome || proved) RemoveRebuilt(job.Fs(), *rebuilt);
    if (!outcome) return outcome;
  }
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

JobOutcome CountSoundRecovery(Job& job, const PartSet& set, const RecoveryParts& recovery,
                              std::int64_t* sound) {
  *sound = 0;
  if (recovery.Empty()) return JobOutcome::Success();
  PassInputs in;
  for (std::size_t r = 0; r < recovery.paths.size(); ++r) {
    if (JobOutcome opened = OpenRecovery(job, recovery, r, &in); !opened) return opened;
  }
  CodeTables none;
  none.inputs = static_cast<int>(in.rows.size());
  const std::int64_t before = job.Log().Done();
  std::int64_t reading = 0;
  for (const StripeInput& row : in.rows) reading += row.length;
  job.Log().SetTotal(before + reading);
  StripeSums sums;
  StripeFault fault;
  if (!RunStripes(job.Fs(), recovery.headers.front().stripe, in.rows, none, {}, job.Step(before),
                  &sums, &fault)) {
    return RebuildPassFailure(job, in, set, recovery, {}, fault);
  }
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    if (sums.inputs[i] == recovery.headers[in.recovery[i]].payloadCrc) ++*sound;
  }
  return JobOutcome::Success();
}

}  // namespace qihe
