#pragma once
// How a split, a merge or a check ended, as a value: done; failed, with what
// failed, the file and the system's reason; or cancelled. Callers decide from
// it, never from the log. The log line a failure leaves is made from it in
// one place (JobOutcomeLine in engine/job_messages.h).
//
//   JobOutcome r = splitter.SplitByCount(path, 3, log);
//   if (r.IsCancelled()) ...;
//   else if (!r.Ok()) Print(JobOutcomeLine(r));  // "无法打开文件 /d/a.zip (No such file ...)"

#include <utility>

#include "platform/file.h"
#include "platform/types.h"

namespace qihe {

enum class JobStatus { kDone, kFailed, kCancelled };

// What failed.
enum class JobFailure {
  kNone,
  kBadCount,         // a part count below 1
  kTooManyParts,     // more parts than the source has bytes
  kBadSize,          // a part size below 1
  kEmptySource,      // nothing to split
  kOpen,             // a file could not be opened
  kRead,             // a file could not be read
  kSourceChanged,    // the source changed size while it was split
  kMakeFolder,       // a folder could not be made
  kWrite,            // a part, checksum file or name could not be written
  kPartBlocked,      // something that is not a file stands where a part goes
  kSetBusy,          // another job holds the set
  kNoFirstPart,      // a set without its first member
  kMissingPart,      // a gap in a set
  kSave,             // the joined file could not be saved
  kMismatch,         // joined or checked bytes differ from the checksum file
  kChecksumRefused,  // the set's checksum file is unreadable or of another file
  kNoChecksum,       // a check found no checksum file
};

struct JobOutcome {
  JobStatus status = JobStatus::kDone;
  JobFailure failure = JobFailure::kNone;
  Text file;        // the file the outcome is about
  FileError error;  // the system's code and reason, when the system gave one
  Text detail;      // what the reason needs beyond the file: counts, sizes, checksums

  static JobOutcome Success() { return {}; }
  static JobOutcome Failure(JobFailure failure, Text file, FileError error = {}, Text detail = {}) {
    return {JobStatus::kFailed, failure, std::move(file), std::move(error), std::move(detail)};
  }
  static JobOutcome Cancel(Text file) {
    return {JobStatus::kCancelled, JobFailure::kNone, std::move(file), {}, {}};
  }

  bool Ok() const { return status == JobStatus::kDone; }
  bool IsCancelled() const { return status == JobStatus::kCancelled; }
  explicit operator bool() const { return Ok(); }
};

}  // namespace qihe
