#pragma once
// How a split, a merge or a check ended, as a value: done; failed, with what
// failed, the file and the system's reason; or cancelled. Callers decide from
// it, never from the log. The log line a failure leaves is made from it in
// one place (JobOutcomeLine in engine/job/job_messages.h).
//
//   JobOutcome r = splitter.SplitByCount(path, 3, log);
//   if (r.IsCancelled()) ...;
//   else if (!r.Ok()) Print(JobOutcomeLine(r));  // "无法打开文件 /d/a.zip (文件或文件夹不存在)"

#include <cstdint>
#include <utility>

#include "platform/file.h"
#include "platform/types.h"

namespace qihe {

enum class JobStatus { kDone, kFailed, kCancelled };

// What failed; the comment names what `file` is and what else the outcome carries.
enum class JobFailure {
  kNone,
  kBadCount,            // a part count below 1; `count`
  kTooManyParts,        // more parts than the source has bytes; `count`, `size`
  kBadSize,             // a part size below 1; `count` holds the size
  kEmptySource,         // the source: nothing to split
  kOpen,                // a file that could not be opened; `error`
  kRead,                // a file that could not be read; `error`
  kSourceChanged,       // the source, which changed while it was split; `error`
  kMakeFolder,          // a folder that could not be made; `error`
  kWrite,               // a part, checksum file or folder that could not be written; `error`
  kPartBlocked,         // a part's name, where something that is not a file stands; `error`
  kSetBusy,             // the set's output name: another job holds the set
  kLock,                // the set's lock file, which could not be created or opened; `error`
  kNotASet,             // the name given, of no set; leaves no log line
  kNoFirstPart,         // the set's first member, missing
  kMissingPart,         // the missing member below the highest one
  kSave,                // the joined file, which could not be saved; `error`
  kMismatch,            // the joined file: its bytes differ from the checksum file; `detail`
  kSetMismatch,         // a checked set's output name: its members differ; `detail`
  kFileMismatch,        // a checked file: its bytes differ; `detail`
  kChecksumUnreadable,  // a checksum file that could not be read; `error`
  kChecksumInvalid,     // a checksum file not of the form; `detail` says how
  kChecksumOfOther,     // a set's checksum file naming another file; `detail` is that name
  kNoChecksum,          // the checksum file a check looked for first
  kBadJoinedName,       // a set's checksum file whose filename= can't name the joined file in
                        // the set's folder; `detail` says why
  kDamagedParts,        // a set's output name: `count` members differ from the per-part list
                        // in `detail` (the lines before name each)
  kManyParts,           // the source: more than FileSplitter::kPartLimit parts, not allowed;
                        // `count` parts of `size` bytes
  kBadRecoveryCount,    // the source: `count` recovery parts can't go with `size` parts
  kCannotRebuild,       // a set's output name: `count` members lost, only `size` sound
                        // recovery parts; `detail` names the first lost member
  kNoRecoveryParts,     // a set's first recovery part name, when a repair found none sound
  kRebuiltMismatch,     // a rebuilt member whose bytes differ from the CRC its recovery
                        // parts record; `detail`
  kOutputExists,        // the joined file's name, where a file stands that is not the
                        // set's joined result and may not be replaced
  kNoOutputFolder,      // the folder a merge was told to write into, which is not one
};

struct JobOutcome {
  JobStatus status = JobStatus::kDone;
  JobFailure failure = JobFailure::kNone;
  Text file;               // the file the outcome is about
  FileError error;         // the system's code and reason, when the system gave one
  Text detail;             // what the reason needs beyond the file: a checksum's mismatch or fault
  std::int64_t count = 0;  // a part count or size that was refused
  std::int64_t size = 0;   // the source's size, or the part size, when the refusal names it
  std::int64_t rebuilt = 0;  // a done merge: the members it rebuilt from recovery parts, which
                             // are still lost or damaged on disk

  static JobOutcome Success() { return {}; }
  static JobOutcome Failure(JobFailure failure, Text file, FileError error = {}, Text detail = {}) {
    return {JobStatus::kFailed, failure, std::move(file), std::move(error), std::move(detail),
            0, 0, 0};
  }
  static JobOutcome Cancel(Text file) {
    return {JobStatus::kCancelled, JobFailure::kNone, std::move(file), {}, {}, 0, 0, 0};
  }

  bool Ok() const { return status == JobStatus::kDone; }
  bool IsCancelled() const { return status == JobStatus::kCancelled; }
  explicit operator bool() const { return Ok(); }
};

}  // namespace qihe
