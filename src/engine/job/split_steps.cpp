#include "engine/job/split_steps.h"

#include <algorithm>
#include <utility>

#include "engine/forms/checksum_file.h"
#include "engine/base/crc32.h"
#include "engine/job/file_splitter.h"
#include "engine/job/job_messages.h"
#include "engine/forms/recovery_file.h"
#include "engine/job/recovery_steps.h"
#include "engine/job/set_checksum.h"
#include "engine/forms/sfv_file.h"

namespace qihe {
namespace {

// The name of the split set's checksum file, in *target: for parts
// <base>.crc, unless that name holds the checksum of another source (a.zip
// and a.tar share the folder a/), or it or its per-part list <base>.sfv is
// the source's own name even on a system blind to case (a source a.crc,
// A.SFV); then <source name>.crc. Volumes always take <source name>.crc, the
// name file managers look for beside <source name>.001. A checksum of this
// source left under the other name goes with the earlier set. Fails
// (kChecksumUnreadable) when an earlier checksum file can't be read.
JobOutcome ChecksumTarget(FileSystem& fs, const SplitPlan& plan, Text* target,
                          std::vector<NewFile>* stale) {
  const Text& folder = plan.set.folder;
  const bool volumes = plan.set.naming == SetNaming::kVolumes;
  Text own = WithoutExtension(plan.sourceName) + ".crc";
  Text other = plan.sourceName + ".crc";
  if (volumes) std::swap(own, other);
  SetChecksum there;
  JobOutcome why;
  ChecksumRead read = ChecksumRead::kMissing;
  *target = folder + own;
  const bool clashes = !volumes && (FoldedName(own) == FoldedName(plan.sourceName) ||
                                    FoldedName(SfvNameOf(own)) == FoldedName(plan.sourceName));
  if (!clashes && !volumes) read = ReadChecksumFile(fs, folder + own, &there, &why);
  if (read == ChecksumRead::kUnreadable) return why;
  if (clashes ||
      (read == ChecksumRead::kRead && there.fileName != plan.sourceName)) {
    *target = folder + other;
    return JobOutcome::Success();
  }
  if (other == own) return JobOutcome::Success();  // a source without an extension
  read = ReadChecksumFile(fs, folder + other, &there, &why);
  if (read == ChecksumRead::kUnreadable) return why;
  if (read == ChecksumRead::kRead && there.fileName == plan.sourceName) {
    NewFile old;
    old.target = folder + other;
    old.existed = true;
    stale->push_back(std::move(old));
  }
  return JobOutcome::Success();
}

// Clears the temporaries of `target` that a killed job left, checks what
// stands there, and adds it to files->parts.
JobOutcome AddSmallTarget(Job& job, const SplitPlan& plan, Text target, SplitFiles* files) {
  FileSystem& fs = job.Fs();
  NewFile file;
  file.target = std::move(target);
  const Text name = FileNameOf(file.target);
  for (const Text& entry : fs.ListFolder(Dir(plan.set.folder))) {
    if (IsTempOf(entry, name)) fs.RemoveFile(plan.set.folder + entry);
  }
  JobOutcome outcome = CheckTarget(fs, JobFailure::kPartBlocked, &file);
  if (outcome) files->parts.push_back(std::move(file));
  return outcome;
}

// Chooses the checksum file's name and adds it after the parts, then the
// per-part list beside it (<base>.sfv). An earlier list beside a checksum
// file that goes with the earlier set goes too.
JobOutcome AddChecksumTarget(Job& job, const SplitPlan& plan, SplitFiles* files) {
  FileSystem& fs = job.Fs();
  Text target;
  const std::size_t staleBefore = files->stale.size();
  const JobOutcome named = ChecksumTarget(fs, plan, &target, &files->stale);
  if (!named) return job.Fail(JobFailure::kRead, named.file, named.error);
  const std::size_t staleAfter = files->stale.size();
  for (std::size_t i = staleBefore; i < staleAfter; ++i) {
    NewFile list;
    list.target = SfvNameOf(files->stale[i].target);
    list.existed = true;
    const PathKind kind = fs.KindOf(list.target);
    if (kind == PathKind::kFile || kind == PathKind::kLink) files->stale.push_back(std::move(list));
  }
  JobOutcome outcome = AddSmallTarget(job, plan, target, files);
  if (outcome) outcome = AddSmallTarget(job, plan, SfvNameOf(target), files);
  return outcome;
}

// Adds to files->stale the parts of an earlier set above the new count, and
// every member of this source's earlier set under the other naming (a.zip's
// volumes go when it is split into parts, and its parts when it is split into
// volumes): one set of a source stands in its folder. Its recovery parts
// above the plan's count go too.
void AddStaleParts(FileSystem& fs, const SplitPlan& plan, SplitFiles* files) {
  const PartSet other = OtherNaming(plan.set);
  for (const Text& entry : fs.ListFolder(Dir(plan.set.folder))) {
    const bool stale = plan.set.MemberNumber(entry) > plan.cut.count ||
                       other.MemberNumber(entry) > 0 ||
                       RecoveryPartIndex(plan.sourceName, entry) > PlannedRecoveryParts(plan);
    if (!stale) continue;
    const PathKind kind = fs.KindOf(plan.set.folder + entry);
    if (kind != PathKind::kFile && kind != PathKind::kLink) continue;
    NewFile old;
    old.target = plan.set.folder + entry;
    old.existed = true;
    files->stale.push_back(std::move(old));
  }
}

// Copies `length` bytes of the source from `offset` to a new temporary
// beside part->target.
JobOutcome CopyPart(Job& job, const SplitPlan& plan, const Opened& source, std::int64_t offset,
                    std::int64_t length, bool replacing, NewFile* part) {
  FileSystem& fs = job.Fs();
  Opened out(fs);
  if (const FileError made = out.CreateTemp(part->target, &part->temp); !made.Ok()) {
    return job.Fail(JobFailure::kWrite, part->target, made);
  }
  const std::int64_t before = job.Log().Done();
  CopySide side = CopySide::kTarget;
  const FileError copied =
      fs.FileCopyRange(source.Get(), offset, out.Get(), length, job.Step(before), &side);
  if (!copied.Ok()) {
    if (side == CopySide::kTarget || copied.code == FileErrorCode::kCancelled) {
      return job.Fail(JobFailure::kWrite, part->target, copied);
    }
    const bool changed = copied.code == FileErrorCode::kSourceChanged;
    return job.Fail(changed ? JobFailure::kSourceChanged : JobFailure::kRead, plan.source, copied);
  }
  const std::int64_t written = fs.FileSize(out.Get());
  if (written != length) {
    return job.Fail(JobFailure::kWrite, part->target,
                    {FileErrorCode::kShortWrite, ShortWriteReason(written, length)});
  }
  const std::int64_t now = fs.FileSize(source.Get());
  if (now != plan.size) {
    return job.Fail(JobFailure::kSourceChanged, plan.source,
                    {FileErrorCode::kSourceChanged, SizeChangedReason(plan.size, now)});
  }
  if (const FileError moded = fs.SetFileMode(out.Get(), NewFileMode()); !moded.Ok()) {
    return job.Fail(JobFailure::kWrite, part->target, moded);
  }
  if (replacing) {
    if (const FileError synced = fs.SyncFile(out.Get()); !synced.Ok()) {
      return job.Fail(JobFailure::kWrite, part->target, synced);
    }
  }
  job.Log().SetDone(before + length);
  return JobOutcome::Success();
}

// Writes `content` to a new temporary beside file->target, flushed when it
// replaces files.
JobOutcome WriteSmallFile(Job& job, const Text& content, bool replacing, NewFile* file) {
  FileSystem& fs = job.Fs();
  Opened out(fs);
  if (const FileError made = out.CreateTemp(file->target, &file->temp); !made.Ok()) {
    return job.Fail(JobFailure::kWrite, file->target, made);
  }
  if (const FileError wrote = fs.FileWrite(out.Get(), ToBytes(content)); !wrote.Ok()) {
    return job.Fail(JobFailure::kWrite, file->target, wrote);
  }
  if (const FileError moded = fs.SetFileMode(out.Get(), NewFileMode()); !moded.Ok()) {
    return job.Fail(JobFailure::kWrite, file->target, moded);
  }
  if (replacing) {
    if (const FileError synced = fs.SyncFile(out.Get()); !synced.Ok()) {
      return job.Fail(JobFailure::kWrite, file->target, synced);
    }
  }
  return JobOutcome::Success();
}

}  // namespace

CutRule ByCount(std::int32_t count, bool raise) {
  return [count, raise](std::int64_t size, JobLog& log, Cut* cut) {
    cut->count = count;
    const std::int64_t minimum = size / FileSplitter::kSizeLimit;
    if (raise && minimum > cut->count) {
      cut->count = minimum;
      log.Add(TooLargeLine(minimum));
    }
    JobOutcome outcome;
    if (cut->count < 1) {
      outcome = JobOutcome::Failure(JobFailure::kBadCount, {});
      outcome.count = count;
    } else if (cut->count > size) {
      outcome = JobOutcome::Failure(JobFailure::kTooManyParts, {});
      outcome.count = cut->count;
      outcome.size = size;
    } else {
      cut->partSize = size / cut->count;
    }
    return outcome;
  };
}

CutRule BySize(std::int64_t partSize) {
  return [partSize](std::int64_t size, JobLog& log, Cut* cut) {
    std::int64_t bytes = partSize;
    if (bytes > FileSplitter::kSizeLimit) {
      log.Add(PartTooLargeLine());
      bytes = FileSplitter::kSizeLimit;
    }
    if (bytes < 1) {
      JobOutcome refused = JobOutcome::Failure(JobFailure::kBadSize, {});
      refused.count = bytes;
      return refused;
    }
    cut->count = size / bytes + (size % bytes != 0 ? 1 : 0);
    cut->partSize = bytes;
    return JobOutcome::Success();
  };
}

CutRule AtMostParts(std::int64_t most, CutRule rule) {
  return [most, rule = std::move(rule)](std::int64_t size, JobLog& log, Cut* cut) {
    JobOutcome outcome = rule(size, log, cut);
    if (outcome && cut->count > most) {
      outcome = JobOutcome::Failure(JobFailure::kManyParts, {});
      outcome.count = cut->count;
      outcome.size = cut->partSize;
    }
    return outcome;
  };
}

Cut PlannedCut(FileSystem& fs, const Text& path, const CutRule& rule) {
  Opened source(fs);
  if (!source.Open(path).Ok()) return {};
  const std::int64_t size = fs.FileSize(source.Get());
  if (size <= 0) return {};
  const JobProgress none;
  JobLog unkept(nullptr, none);
  Cut cut;
  return rule(size, unkept, &cut) ? cut : Cut{};
}

JobOutcome PlanSplit(Job& job, const Text& path, const Text& root, bool checksum, SetNaming naming,
                     const CutRule& rule, Opened* source, SplitPlan* plan) {
  if (const FileError opened = source->Open(path); !opened.Ok()) {
    return job.Fail(JobFailure::kOpen, path, opened);
  }
  plan->size = job.Fs().FileSize(source->Get());
  if (plan->size == 0) return JobOutcome::Failure(JobFailure::kEmptySource, path);
  JobOutcome cut = rule(plan->size, job.Log(), &plan->cut);
  if (!cut) {
    cut.file = path;
    return cut;
  }
  if (job.Cancelled()) return job.Cancel();
  plan->source = path;
  plan->sourceName = FileNameOf(path);
  plan->set = SplitSetOf(root, plan->sourceName, naming);
  plan->checksum = checksum;
  return cut;
}

JobOutcome CheckTargets(Job& job, const SplitPlan& plan, SplitFiles* files) {
  JobOutcome outcome = job.MakeFolders(plan.set.folder);
  if (outcome) outcome = job.LockSet(plan.set);
  if (!outcome) return outcome;
  files->parts.resize(static_cast<std::size_t>(plan.cut.count));
  for (std::size_t i = 0; i < files->parts.size(); ++i) {
    files->parts[i].target =
        plan.set.folder + plan.set.MemberName(static_cast<std::int64_t>(i + 1));
    outcome = CheckTarget(job.Fs(), JobFailure::kPartBlocked, &files->parts[i]);
    if (!outcome) return outcome;
  }
  if (plan.checksum) {
    outcome = AddChecksumTarget(job, plan, files);
    if (!outcome) return outcome;
  }
  if (plan.recovery > 0) {
    outcome = AddRecoveryTargets(job, plan, files);
    if (!outcome) return outcome;
  }
  AddStaleParts(job.Fs(), plan, files);
  files->replacing =
      !files->stale.empty() || std::any_of(files->parts.begin(), files->parts.end(),
                                           [](const NewFile& f) { return f.existed; });
  return outcome;
}

JobOutcome CopyParts(Job& job, const SplitPlan& plan, const Opened& source, SplitFiles* files) {
  job.Log().SetTotal(plan.size);
  std::int64_t offset = 0;  // of the next part's first byte
  for (std::int64_t k = 1; k <= plan.cut.count; ++k) {
    if (job.Cancelled()) return job.Cancel();
    const std::int64_t length = k == plan.cut.count ? plan.size - offset : plan.cut.partSize;
    NewFile& part = files->parts[static_cast<std::size_t>(k - 1)];
    const JobOutcome copied = CopyPart(job, plan, source, offset, length, files->replacing, &part);
    if (!copied) return copied;
    offset += length;
  }
  return JobOutcome::Success();
}

JobOutcome WaitForPartCrcs(Job& job, const SplitPlan& plan, CrcReader& crc,
                           std::vector<std::uint32_t>* partCrcs) {
  FileError readError;
  if (!crc.Wait(&readError)) {
    const bool changed = readError.code == FileErrorCode::kSourceChanged;
    return job.Fail(changed ? JobFailure::kSourceChanged : JobFailure::kRead, plan.source,
                    readError);
  }
  *partCrcs = crc.RangeValues();
  return JobOutcome::Success();
}

JobOutcome WriteChecksum(Job& job, const SplitPlan& plan,
                         const std::vector<std::uint32_t>& partCrcs, SplitFiles* files) {
  const auto count = static_cast<std::size_t>(plan.cut.count);
  std::uint32_t whole = 0;
  std::vector<SfvEntry> entries;
  for (std::size_t i = 0; i < count && i < partCrcs.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i + 1);
    const std::int64_t offset = static_cast<std::int64_t>(i) * plan.cut.partSize;
    whole = Crc32Combine(whole, partCrcs[i],
                         k == plan.cut.count ? plan.size - offset : plan.cut.partSize);
    entries.push_back({plan.set.MemberName(k), partCrcs[i]});
  }
  const SetChecksum written{plan.sourceName, plan.size, whole};
  JobOutcome outcome =
      WriteSmallFile(job, FormatChecksumFile(written), files->replacing, &files->parts[count]);
  if (!outcome) return outcome;
  return WriteSmallFile(job, FormatSfvFile(plan.sourceName, entries), files->replacing,
                        &files->parts[count + 1]);
}

void RemoveTemporaries(FileSystem& fs, std::vector<NewFile>& files) {
  for (NewFile& f : files) {
    if (!f.temp.empty()) fs.RemoveFile(f.temp);
    f.temp.clear();
  }
}

}  // namespace qihe
