/*
 * Reads `.crc` files to find the one that describes a joined file, and takes a volume set's joined
 * name from one. FindChecksum and NameJoinedFile both go through ReadChecksumFile, whose result
 * tells missing, invalid and unreadable apart and whose *why carries the failure. FindChecksum
 * tries the given names, then the rest of the folder, holding back the first refusal until both
 * searches come up empty. NameJoinedFile stores the name it reads only after checking its form and
 * that it clashes with no file of the set or hidden file.
 */
#include "engine/job/set_checksum.h"

#include <algorithm>
#include <string>

#include "engine/job/job.h"
#include "engine/job/job_messages.h"
#include "engine/forms/recovery_file.h"
#include "engine/forms/sfv_file.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {
namespace {

// Whether two program texts name the same file on a system blind to case.
bool SameName(const Text& a, const Text& b) { return FoldedName(a) == FoldedName(b); }

// Whether `name` is, on a system blind to case, one of the files of `set`
// once it joins into `name`: a member, a checksum file or per-part list, a
// recovery part (of the joined name or of the volumes' stem).
bool IsSetsOwnName(const PartSet& set, const Text& name) {
  // Works on a folded copy, so that MemberNumber and the names built from the stem compare folded
  // text with folded text while the caller's set keeps its spelling.
  PartSet folded = set;
  folded.stem = FoldedName(set.stem);
  folded.suffix = FoldedName(set.suffix);
  folded.joined = FoldedName(name);
  const Text n = FoldedName(name);
  if (folded.MemberNumber(n) > 0) return true;
  for (const Text& sum : folded.ChecksumNames()) {
    if (n == sum || n == FoldedName(SfvNameOf(sum))) return true;
  }
  if (n == folded.stem + ".crc" || n == FoldedName(SfvNameOf(set.stem + ".crc"))) return true;
  return RecoveryPartIndex(folded.stem, n) > 0;
}

// Whether `name` is one this program gives its own hidden files: a lock, a
// commit record, a temporary.
bool IsOwnHiddenName(const Text& name) {
  if (name.empty() || name[0] != '.') return false;
  const Text n = FoldedName(name);
  return n.ends_with(".lock") || n.ends_with(".commit") || n.ends_with(".qihe-lock") ||
         n.ends_with(".qihe-commit") || !TempOwnerOf(name).empty();
}

bool EndsWithCrc(const Text& name) {
  // Five bytes is the shortest match, as in "a.crc"; for a name under four bytes, size() - 4 below
  // would wrap around.
  if (name.size() < 5 || name[0] == '.') return false;  // hidden files (temporaries, locks) too
  return FoldedName(name.substr(name.size() - 4)) == ".crc";
}

}  // namespace

ChecksumRead ReadChecksumFile(FileSystem& fs, const Text& path, SetChecksum* sum, JobOutcome* why) {
  *why = {};
  // Absence is settled before opening, so *why stays a success and callers can tell it from a
  // failed open.
  if (fs.KindOf(path) == PathKind::kMissing) return ChecksumRead::kMissing;
  FileHandle handle = kInvalidHandle;
  if (const FileError opened = fs.OpenRegularFile(path, &handle); !opened.Ok()) {
    *why = JobOutcome::Failure(JobFailure::kChecksumUnreadable, path, opened);
    return ChecksumRead::kUnreadable;
  }
  const std::int64_t size = fs.FileSize(handle);
  Bytes bytes;
  std::int64_t got = -1;
  FileError readError;
  // The limit is tested before the buffer is sized, so an oversized file costs no memory.
  if (size <= kChecksumFileLimit) {
    bytes.resize(static_cast<std::size_t>(size));
    readError = fs.FileReadInto(handle, 0, bytes, &got);
  }
  // Closed before any result is judged, so no return below leaks the handle.
  fs.FileClose(handle);
  if (size > kChecksumFileLimit) {
    *why = JobOutcome::Failure(JobFailure::kChecksumInvalid, path, {}, ChecksumTooLargeReason());
    return ChecksumRead::kInvalid;
  }
  // A short read can come without an error, as when the file shrinks after FileSize: 80 bytes of
  // 100 count as unreadable and are never parsed.
  if (!readError.Ok() || got != size) {
    *why = JobOutcome::Failure(JobFailure::kChecksumUnreadable, path, readError);
    return ChecksumRead::kUnreadable;
  }
  ChecksumError error;
  std::optional<SetChecksum> parsed = ParseChecksumFile(ToText(bytes), &error);
  if (!parsed) {
    *why =
        JobOutcome::Failure(JobFailure::kChecksumInvalid, path, {}, DescribeChecksumError(error));
    return ChecksumRead::kInvalid;
  }
  *sum = std::move(*parsed);
  return ChecksumRead::kRead;
}

FoundChecksum FindChecksum(FileSystem& fs, const Text& folder, const Text& outputName,
                           const std::vector<Text>& names) {
  FoundChecksum found;
  for (const Text& name : names) {
    if (name == outputName) continue;  // that name is the joined file's, not a checksum
    const Text path = folder + name;
    SetChecksum sum;
    JobOutcome why;
    const ChecksumRead read = ReadChecksumFile(fs, path, &sum, &why);
    if (read == ChecksumRead::kRead) {
      // A match returns at once and drops any refusal noted for an earlier name.
      if (sum.fileName == outputName) return {ChecksumLookup::kFound, std::move(sum), path, {}};
      why = JobOutcome::Failure(JobFailure::kChecksumOfOther, path, {}, sum.fileName);
    }
    // Only the first refusal is kept. With a.crc naming a.tar and a.zip.crc unreadable, a lookup
    // for a.zip reports a.crc; a missing file leaves `why` a success and doesn't count.
    if (found.state != ChecksumLookup::kRefused && !why.Ok()) {
      found.state = ChecksumLookup::kRefused;
      found.path = path;
      found.refusal = std::move(why);
    }
  }

  // Drops the trailing slash for listing: "/d/a/" gives "/d/a", "/" stays whole, and an empty
  // folder becomes ".".
  const Text dir = folder.empty()      ? Text(".")
                   : folder.size() > 1 ? folder.substr(0, folder.size() - 1)
                                       : folder;
  std::vector<Text> others = fs.ListFolder(dir);
  // Sorted so that, when several files name the output, the choice doesn't hang on listing order.
  std::sort(others.begin(), others.end());
  for (const Text& name : others) {
    if (!EndsWithCrc(name) || name == outputName ||
        std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    SetChecksum sum;
    JobOutcome why;
    // Failures are ignored here: a broken `.crc` outside `names` may belong to something else and
    // must not refuse this set.
    if (fs.KindOf(folder + name) == PathKind::kFile &&
        ReadChecksumFile(fs, folder + name, &sum, &why) == ChecksumRead::kRead &&
        sum.fileName == outputName) {
      return {ChecksumLookup::kFound, std::move(sum), folder + name, {}};
    }
  }
  return found;
}

JobOutcome NameJoinedFile(FileSystem& fs, PartSet* set) {
  if (set->naming != SetNaming::kVolumes) return JobOutcome::Success();
  const Text path = set->folder + set->stem + ".crc";
  SetChecksum sum;
  JobOutcome why;
  const ChecksumRead read = ReadChecksumFile(fs, path, &sum, &why);
  if (read == ChecksumRead::kMissing) return JobOutcome::Success();
  if (read != ChecksumRead::kRead) return why;
  NameFault fault = CheckOutsideName(sum.fileName, NameRule::kPortable);
  Text reason = DescribeNameFault(fault);
  // An unfit name keeps its own reason; the clash checks run only on a well-formed one. An empty
  // `reason` afterwards means the name is accepted.
  if (fault == NameFault::kNone &&
      (IsSetsOwnName(*set, sum.fileName) || SameName(sum.fileName, FileNameOf(path)))) {
    reason = SetsOwnNameReason();
  } else if (fault == NameFault::kNone && IsOwnHiddenName(sum.fileName)) {
    reason = OwnHiddenNameReason();
  }
  if (!reason.empty()) {
    return JobOutcome::Failure(JobFailure::kBadJoinedName, path, {},
                               JoinedNameReason(sum.fileName, reason));
  }
  // The only write to *set, so every earlier return leaves the joined name as it was.
  set->joined = sum.fileName;
  return JobOutcome::Success();
}

}  // namespace qihe
