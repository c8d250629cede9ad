#include "engine/job/merge_steps.h"

#include <algorithm>
#include <optional>

#include "engine/base/crc32.h"
#include "engine/job/job_messages.h"

namespace qihe {
namespace {

// Makes a CrcReader let go of its unread ranges when it goes out of scope, so
// the handles given to it can be closed after it, also on a failure.
class LetGo {
 public:
  explicit LetGo(std::optional<CrcReader>& reader) : reader_(reader) {}
  ~LetGo() {
    if (reader_) reader_->Abandon();
  }
  LetGo(const LetGo&) = delete;
  LetGo& operator=(const LetGo&) = delete;

 private:
  std::optional<CrcReader>& reader_;
};

// Appends `member` to `out`, whose bytes so far are *total. A member that is
// a link is refused, not followed: a set's members are its folder's own files.
JobOutcome AppendMember(Job& job, const Text& member, const Opened& out, const Text& output,
                        std::optional<CrcReader>& crc, std::int64_t* total) {
  FileSystem& fs = job.Fs();
  Opened part(fs);
  if (const FileError opened = part.OpenMember(member); !opened.Ok()) {
    return job.Fail(JobFailure::kOpen, member, opened);
  }
  const std::int64_t size = fs.FileSize(part.Get());
  *total += size;
  job.Log().SetTotal(std::max(*total, job.Log().Done()));
  const std::int64_t before = job.Log().Done();
  if (crc) crc->Add(part.Get(), 0, size);
  const LetGo letGo(crc);  // the reader is done with the part before it is closed
  CopySide side = CopySide::kTarget;
  const FileError copied =
      fs.FileCopyRange(part.Get(), 0, out.Get(), size, job.Step(before), &side);
  if (!copied.Ok()) {
    if (side == CopySide::kSource && copied.code != FileErrorCode::kCancelled) {
      return job.Fail(JobFailure::kRead, member, copied);
    }
    return job.Fail(JobFailure::kWrite, output, copied);
  }
  FileError readError;
  if (crc && !crc->Wait(&readError)) {  // the part stays open until its CRC is taken
    return job.Fail(JobFailure::kRead, member, readError);
  }
  const std::int64_t written = fs.FileSize(out.Get());
  if (written != *total) {
    return job.Fail(JobFailure::kWrite, output,
                    {FileErrorCode::kShortWrite, ShortWriteReason(written, *total)});
  }
  job.Log().SetDone(before + size);
  return JobOutcome::Success();
}

// Checks joined bytes whose members' CRCs are `crcs` (in order) and whose
// whole is `read` against the set's per-part list and checksum file, as
// JoinMembers tells; then gives the joined file a new file's mode, and
// flushes it when it replaces a file.
JobOutcome FinishJoined(Job& job, const PartSet& set, const FoundChecksum& sum,
                        const FoundSfv& sfv, const std::vector<std::uint32_t>& crcs,
                        const JoinedSum& read, const Opened& out, NewFile* joined,
                        JoinedSum* joinedSum) {
  FileSystem& fs = job.Fs();
  const Text& output = joined->target;
  std::vector<BrokenPart> broken;
  if (sfv.Found()) broken = JudgeParts(set, sfv, ByMemberNumber(crcs));
  const Text why =
      sum.state == ChecksumLookup::kFound ? MismatchReason(sum, read.size, read.crc) : "";
  const JobOutcome missing = FirstMissing(broken);
  // The failure names the first missing member; the log names the others.
  LogBrokenParts(job.Log(), broken, why.empty() && !missing ? missing.file : Text());
  if (!why.empty()) return JobOutcome::Failure(JobFailure::kMismatch, output, {}, why);
  if (!missing) return missing;
  if (!broken.empty()) return DamagedParts(output, sfv, broken);
  if (joinedSum) *joinedSum = read;
  // A new file's mode, whatever the members carry: the temporary was made
  // private, and a set from elsewhere must not bring setuid or 0777 with it.
  if (const FileError moded = fs.SetFileMode(out.Get(), NewFileMode()); !moded.Ok()) {
    return job.Fail(JobFailure::kSave, output, moded);
  }
  if (joined->existed) {
    if (const FileError synced = fs.SyncFile(out.Get()); !synced.Ok()) {
      return job.Fail(JobFailure::kSave, output, synced);
    }
  }
  return JobOutcome::Success();
}

}  // namespace

bool ChooseSet(FileSystem& fs, const Text& path, PartSet* set) {
  const std::vector<PartSet> sets = SetsOf(path);
  if (sets.empty()) return false;
  *set = sets.front();
  for (const PartSet& s : sets) {
    if (fs.KindOf(s.folder + s.MemberName(1)) != PathKind::kMissing) {
      *set = s;
      break;
    }
  }
  return true;
}

JobOutcome ListMembers(FileSystem& fs, const PartSet& set, std::vector<Text>* members) {
  std::int64_t last = 0;
  for (const Text& entry : fs.ListFolder(Dir(set.folder))) {
    last = std::max(last, set.MemberNumber(entry));
  }
  if (!set.renamed.empty()) last = std::max(last, set.renamed.rbegin()->first);
  for (std::int64_t k = 1; k <= last; ++k) {
    const Text member = set.MemberPath(k);
    if (fs.KindOf(member) == PathKind::kMissing) {
      return JobOutcome::Failure(k == 1 ? JobFailure::kNoFirstPart : JobFailure::kMissingPart,
                                 member);
    }
    members->push_back(member);
  }
  if (members->empty()) {
    return JobOutcome::Failure(JobFailure::kNoFirstPart, set.folder + set.MemberName(1));
  }
  return JobOutcome::Success();
}

JobOutcome TakeMembers(Job& job, const PartSet& set, std::vector<Text>* members) {
  if (job.Fs().KindOf(Dir(set.folder)) != PathKind::kFolder) {
    return JobOutcome::Failure(JobFailure::kNoFirstPart, set.folder + set.MemberName(1));
  }
  JobOutcome outcome = job.LockSet(set);
  if (outcome) outcome = ListMembers(job.Fs(), set, members);
  return outcome;
}

JobOutcome JoinMembers(Job& job, const PartSet& set, const std::vector<Text>& members,
                       const FoundChecksum& sum, const FoundSfv& sfv, NewFile* joined,
                       JoinedSum* joinedSum) {
  FileSystem& fs = job.Fs();
  const Text& output = joined->target;
  Opened out(fs);
  if (const FileError made = out.CreateTemp(output, &joined->temp); !made.Ok()) {
    return job.Fail(JobFailure::kSave, output, made);
  }
  // With a checksum file or a per-part list, a second thread takes the CRC
  // of each part while the kernel copies it.
  std::optional<CrcReader> crc;
  if (sum.state == ChecksumLookup::kFound || sfv.Found() || joinedSum) {
    crc.emplace(fs, job.CancelSource());
  }
  std::int64_t total = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (job.Cancelled()) return job.Cancel();
    const JobOutcome appended = AppendMember(job, members[i], out, output, crc, &total);
    if (!appended) return appended;
    job.Log().Add(set.MemberName(static_cast<std::int64_t>(i + 1)));
  }
  std::vector<std::uint32_t> crcs;
  if (crc) crcs = crc->RangeValues();
  const JoinedSum read = crc ? JoinedSum{crc->Bytes(), crc->Value()} : JoinedSum{};
  return FinishJoined(job, set, sum, sfv, crcs, read, out, joined, joinedSum);
}

JobOutcome JoinRebuilt(Job& job, const PartSet& set, const RecoveryParts& recovery,
                       const std::vector<std::int64_t>& lost, const FoundChecksum& sum,
                       const FoundSfv& sfv, NewFile* joined, JoinedSum* joinedSum) {
  FileSystem& fs = job.Fs();
  const Text& output = joined->target;
  Opened out(fs);
  if (const FileError made = out.CreateTemp(output, &joined->temp); !made.Ok()) {
    return job.Fail(JobFailure::kSave, output, made);
  }
  std::vector<RecoveredPartFacts> members;
  const JobOutcome rebuilt = RebuildJoined(job, set, recovery, lost, out.Get(), output, &members);
  if (!rebuilt) return rebuilt;
  std::vector<std::uint32_t> crcs;
  JoinedSum read;
  for (std::size_t i = 0; i < members.size(); ++i) {
    job.Log().Add(set.MemberName(static_cast<std::int64_t>(i + 1)));
    crcs.push_back(members[i].crc);
    read.crc = Crc32Combine(read.crc, members[i].crc, members[i].size);
    read.size += members[i].size;
  }
  if (const std::int64_t written = fs.FileSize(out.Get()); written != read.size) {
    return job.Fail(JobFailure::kWrite, output,
                    {FileErrorCode::kShortWrite, ShortWriteReason(written, read.size)});
  }
  return FinishJoined(job, set, sum, sfv, crcs, read, out, joined, joinedSum);
}

JobOutcome ChooseChecked(Job& job, const Text& path, CheckedFiles* checked) {
  FileSystem& fs = job.Fs();
  PartSet set;
  // A set missing its first member is still one when its per-part list
  // names its members: the check then names the missing ones.
  checked->set = ChooseSet(fs, path, &set) &&
                 (fs.KindOf(set.folder + set.MemberName(1)) != PathKind::kMissing ||
                  FindSfv(fs, set, {}).Found());
  if (checked->set) {
    if (JobOutcome named = NameJoinedFile(fs, &set); !named) return named;
    if (JobOutcome renamed = TakeRenamedMembers(job, &set); !renamed) return renamed;
    LogRenamedMembers(job.Log(), set);
    checked->partSet = set;
    checked->folder = set.folder;
    checked->name = set.OutputName();
    checked->names = set.ChecksumNames();
    checked->what = set.folder + checked->name;
    return ListMembers(fs, set, &checked->files);
  }
  Opened file(fs);
  if (const FileError opened = file.Open(path); !opened.Ok()) {
    return job.Fail(JobFailure::kOpen, path, opened);
  }
  checked->folder = path.substr(0, path.rfind('/') + 1);
  checked->name = FileNameOf(path);
  checked->names = {WithoutExtension(checked->name) + ".crc", checked->name + ".crc"};
  checked->what = path;
  checked->files = {path};
  return JobOutcome::Success();
}

JobOutcome SizeOfFiles(Job& job, const std::vector<Text>& files, bool members,
                       std::int64_t* total) {
  FileSystem& fs = job.Fs();
  *total = 0;
  for (const Text& file : files) {
    Opened opened(fs);
    const FileError error = members ? opened.OpenMember(file) : opened.Open(file);
    if (error.code == FileErrorCode::kNotFound) continue;
    if (!error.Ok()) return job.Fail(JobFailure::kOpen, file, error);
    *total += std::max<std::int64_t>(fs.FileSize(opened.Get()), 0);
  }
  return JobOutcome::Success();
}

JobOutcome ReadAll(Job& job, const std::vector<Text>& files, CrcReader& crc, bool members) {
  FileSystem& fs = job.Fs();
  std::int64_t total = 0;
  if (JobOutcome sized = SizeOfFiles(job, files, members, &total); !sized) return sized;
  job.Log().SetTotal(total);
  for (const Text& file : files) {
    Opened opened(fs);
    if (const FileError error = members ? opened.OpenMember(file) : opened.Open(file);
        !error.Ok()) {
      return job.Fail(JobFailure::kOpen, file, error);
    }
    crc.Add(opened.Get(), 0, fs.FileSize(opened.Get()));
    FileError error;
    const auto seen = [&](std::int64_t read) {
      job.Log().SetTotal(std::max(total, read));  // a file may have grown since
      job.Log().SetDone(read);
    };
    if (!crc.Wait(&error, seen)) return job.Fail(JobFailure::kRead, file, error);
  }
  return JobOutcome::Success();
}

}  // namespace qihe
