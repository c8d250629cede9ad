#pragma once
// FileSplitter cuts one file into numbered part files and joins such parts
// back. Parts are plain byte ranges of the source, with no header:
//
//   folder  <parts root>/<base>/
//   name    <base>_part<n>.<ext>   (n = 1, 2, ... 10, 11, ...; no leading zeros)
//
// where base is the source's file name without its last dot and ext what
// follows that dot. A file name without a dot gives <base>_part<n>.
//
// Beside the parts a split writes the set's checksum file <base>.crc
// (engine/forms/checksum_file.h: the source's name, size and CRC-32), taken from the
// same bytes while the parts are written, and put in place with them; and
// beside it <base>.sfv, the CRC-32 of each part (engine/forms/sfv_file.h), which
// cksfv and file managers check. A merge also joins numbered volumes
// <name>.001, <name>.002, ... into <name>, or, beside <name>.crc as file
// managers write them, into the name that file records (engine/forms/part_set.h).
// A merge that finds the set's checksum file checks the joined bytes against
// it before the output is put in place; with the .sfv, a failed merge or
// check names every damaged and every missing part on a log line of its own.
//
// Every operation adds lines to the front of `log`, so the finished log reads
// newest line first; each line ends in "\r\n". Each operation returns its
// JobOutcome (engine/base/job_outcome.h), which converts to whether the job fully
// succeeded; on failure the newest log line, made from that outcome, names the
// file and the reason.
//
// Every job is whole or nothing. A split writes its parts under temporary
// names beside their final ones and renames them into place only when all are
// complete, then removes the higher-numbered parts of an earlier set of the
// same name; a merge writes a temporary beside its output. When a job fails or
// is cancelled, its temporaries are removed and an earlier set or output is
// left exactly as it was. Where a job replaces earlier files, their new bytes
// reach the disk before the rename.
//
// One job per set: a job holds a lock on its set (a lock file
// ".<name>.qihe-lock" in the set's folder, named after the members) for its
// whole run; a second job on the same set fails at once with a reason. The
// job holding the lock removes temporaries that a killed job left of the
// set's own files.
//
// Jobs take an optional CancelFlag, checked between chunks; a cancelled job
// ends as a failed one does (its outcome IsCancelled()), its newest log line
// saying it was cancelled.
//
// The object holds no job state, so one instance may run a split and a merge
// on two threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/base/job_cancel.h"
#include "engine/base/job_outcome.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

// Told the bytes done and the bytes the job moves in all. It is also called,
// with unchanged figures, each time the log gains a line, so a caller that
// mirrors the log can take its copy there. Called on the job's thread.
using JobProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// How a source is cut: `count` parts of `partSize` bytes, the last taking the rest.
struct Cut {
  std::int64_t count = 0;
  std::int64_t partSize = 0;
};

class FileSplitter {
 public:
  // Largest source split from one read, and largest part when splitting by size.
  static constexpr std::int64_t kSizeLimit = 209715200;  // 200 MB
  // Most parts a split makes unless many parts are allowed (AllowManyParts);
  // a source of 1000 x kSizeLimit bytes still splits.
  static constexpr std::int64_t kPartLimit = 1000;

  // `partsRoot`: the folder under which each source gets its part folder;
  // empty means ProgramFolder() + "/files". `files`: what the jobs read and
  // write through (not owned); null means the disk.
  explicit FileSplitter(Text partsRoot = {}, FileSystem* files = nullptr);
  virtual ~FileSplitter();
  virtual std::unique_ptr<FileSplitter> Clone() const;

  // Only regular files are split; an empty source, and a count that would
  // make empty parts (more parts than the source has bytes), write nothing.

  // Splits into `count` parts; a source above kSizeLimit goes to SplitByCountStreamed.
  //   splitter.SplitByCount("/d/backup.zip", 3, log);  // backup_part1.zip .. _part3.zip
  virtual JobOutcome SplitByCount(const Text& path, std::int32_t count, Text& log,
                                  const JobProgress& progress = {},
                                  const CancelFlag* cancel = nullptr);
  // Splits into `count` parts, raised to size / kSizeLimit when that is more.
  virtual JobOutcome SplitByCountStreamed(const Text& path, std::int32_t count, Text& log,
                                          const JobProgress& progress = {},
                                          const CancelFlag* cancel = nullptr);
  // Splits into parts of `partSize` bytes (lowered to kSizeLimit); the last takes the rest.
  //   splitter.SplitBySize("/d/a.bin", 4, log);  // 10 bytes: parts of 4, 4 and 2
  virtual JobOutcome SplitBySize(const Text& path, std::int64_t partSize, Text& log,
                                 const JobProgress& progress = {},
                                 const CancelFlag* cancel = nullptr);
  // Joins part 1, 2, ... of the set that `path` belongs to into <folder><prefix>.<ext>,
  // or volume .001, .002, ... into <folder><name>. A set with a gap (part k
  // missing, a higher part present), or whose checksum file does not match
  // the joined bytes, is refused; a name of no set fails (kNotASet) without a
  // log line. Members are the set's own regular files: one that is a link is
  // refused, never followed. A file already at the output's name is kept:
  // the merge succeeds, saying so, when it holds the joined bytes, and fails
  // (kOutputExists) otherwise, unless OverwriteOutput(true). The output gets
  // a new file's mode, never a member's.
  // Same result as MergeStreamed; writes no log.
  //   splitter.MergeStreamed("/d/files/a/a_part2.zip", log);  // writes /d/files/a/a.zip
  virtual JobOutcome MergeInMemory(const Text& path, const JobProgress& progress = {},
                                   const CancelFlag* cancel = nullptr);
  virtual JobOutcome MergeStreamed(const Text& path, Text& log, const JobProgress& progress = {},
                                   const CancelFlag* cancel = nullptr);
  // kind 1: base name, 2: folder (with its trailing "/"), 3: extension,
  // 4: file name; any other kind gives "".
  virtual Text PathPart(const Text& path, std::int32_t kind) const;

  // Checks without writing anything: a part (or volume) of a set against the
  // set's checksum file, or any other file against the checksum file beside
  // it (<name without extension>.crc, <name>.crc, or another naming it).
  // A failure, with the reason in the log, when they differ or there is none.
  //   splitter.Verify("/d/files/a/a_part2.zip", log);  // checks a_part1.zip .. against a.crc
  //   splitter.Verify("/d/files/a/a.zip", log);        // checks a.zip against a.crc
  JobOutcome Verify(const Text& path, Text& log, const JobProgress& progress = {},
                    const CancelFlag* cancel = nullptr) const;

  // Rebuilds, from the set's recovery parts (<joined name>.rec1, ...), every
  // member of the set `path` belongs to that is missing or damaged, and puts
  // the rebuilt members in place, whole or not at all, each checked against
  // the CRC its recovery parts record. Logs "已用恢复分卷重建 <member>" for
  // each; a set with nothing to rebuild is left as it is. Fails when more
  // members are lost than there are sound recovery parts (kCannotRebuild).
  //   splitter.Repair("/d/files/a/a_part1.zip", log);  // a_part2.zip lost: rebuilt
  JobOutcome Repair(const Text& path, Text& log, const JobProgress& progress = {},
                    const CancelFlag* cancel = nullptr);

  const Text& PartsRoot() const { return root_; }

  // Whether splits write the set's checksum file (on unless turned off).
  //   splitter.WriteChecksums(false);  // parts only, as tools without .crc files make them
  void WriteChecksums(bool on) { checksums_ = on; }

  // Whether splits write numbered volumes <name>.<ext>.001, .002, ... (which
  // 7-Zip and file managers join) in place of <base>_part<n>.<ext> parts; off
  // unless turned on.
  //   splitter.WriteVolumes(true);  // a.zip.001, a.zip.002, a.zip.crc
  void WriteVolumes(bool on) { volumes_ = on; }
  bool WritesVolumes() const { return volumes_; }

  // Whether a merge may replace a file that stands at the joined file's name
  // and is not already the set's joined result (a link there never is one).
  // Off unless turned on: such a merge then fails (kOutputExists, naming that
  // file) with nothing written, so the caller can ask first. A file that
  // already holds the joined bytes is kept either way, and the merge says so.
  //   splitter.OverwriteOutput(true);  // a.zip beside a_part1.zip is replaced
  void OverwriteOutput(bool on) { overwrite_ = on; }

  // The folder merges write the joined file into; empty (the default) is the
  // set's own folder. The set's lock and commit record stay in the set's
  // folder; the joined file's temporary is written beside the joined file. A
  // merge into a folder that is not there fails (kNoOutputFolder).
  //   splitter.MergeInto("/d/out");  // /d/files/a/a_part1.zip joins into /d/out/a.zip
  void MergeInto(Text folder) { mergeInto_ = std::move(folder); }

  // Whether splits may make more than kPartLimit parts. Off unless turned on:
  // such a split then fails (kManyParts, with the count and the part size)
  // before it writes anything, so the caller can ask first.
  //   splitter.AllowManyParts(true);  // 1 MB by 1 B: a million parts
  void AllowManyParts(bool on) { manyParts_ = on; }

  // How many recovery parts splits write beside the set (0, the default:
  // none). Any that many lost or damaged members can be rebuilt from them
  // (Repair, or a merge). A set of more parts than one code takes with them
  // falls into interleaved groups with `count` recovery parts each
  // (engine/forms/recovery_file.h): any `count` lost in each group can be
  // rebuilt. A split whose count no grouping takes (above a group's parts,
  // or more groups than kMostRecoveryGroups) is refused before anything is
  // written (kBadRecoveryCount).
  //   splitter.WriteRecovery(1);  // a_part1.zip .. a_part5.zip, a.zip.rec1
  //   splitter.WriteRecovery(1);  // 600 parts: 3 groups of 200, a.zip.rec1 .. rec3
  void WriteRecovery(std::int32_t count) { recovery_ = count; }
  std::int32_t RecoveryCount() const { return recovery_; }

  // The cut a split by count, or by size, of `path` would make, as the split
  // itself plans it, whatever the part limit; {0, 0} when the source can't be
  // opened or is empty, or the split would be refused for another reason.
  // Writes nothing. For a caller that asks before it splits.
  //   splitter.PlanByCount("/d/1mb.bin", 2);  // {2, 524288}
  //   splitter.PlanBySize("/d/1mb.bin", 1);   // {1048576, 1}: over kPartLimit
  Cut PlanByCount(const Text& path, std::int32_t count) const;
  Cut PlanBySize(const Text& path, std::int64_t partSize) const;
  // As PlanByCount and PlanBySize, and {0, 0} also when the split would be
  // refused for its recovery parts (WriteRecovery) with that cut: the plan
  // of the whole set, whatever the part limit. A caller that asks before
  // many parts asks only when this is over kPartLimit; {0, 0} means the
  // split itself will say why it is refused.
  //   splitter.WriteRecovery(1);
  //   splitter.PlanSetBySize("/d/2mb.bin", 1024);  // {0, 0}: 2048 parts take no recovery
  Cut PlanSetByCount(const Text& path, std::int32_t count) const;
  Cut PlanSetBySize(const Text& path, std::int64_t partSize) const;

  // Where a split of `path` puts its set: the set's folder under the parts
  // root, without its trailing "/", for the naming WriteVolumes chose.
  //   FileSplitter("/r/files").SplitFolderOf("/d/a.zip") == "/r/files/a"
  Text SplitFolderOf(const Text& path) const;
  // The joined file a merge of the set `path` belongs to writes (in the
  // MergeInto folder, or else in the set's folder); "" for a name of no set.
  // Writes nothing.
  //   splitter.JoinedFileOf("/d/files/a/a_part2.zip") == "/d/files/a/a.zip"
  Text JoinedFileOf(const Text& path) const;
  // Whether this user may write in `folder`: where a merge can put its lock,
  // temporary and joined file. Asked before a merge, so the caller can offer
  // another folder (MergeInto) for a set on a disc or a read-only share.
  //   splitter.CanWriteIn("/media/cdrom/a") == false
  virtual bool CanWriteIn(const Text& folder) const;

 private:
  Text root_;
  FileSystem* files_;
  bool checksums_ = true;
  bool volumes_ = false;
  bool manyParts_ = false;
  std::int32_t recovery_ = 0;
  bool overwrite_ = false;
  Text mergeInto_;
};

}  // namespace qihe
