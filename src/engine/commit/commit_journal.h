#pragma once
// The intent record of a commit. Before a commit renames anything it writes,
// in the set's folder, every step it will take; it removes the record once
// the new files stand (or the earlier ones are back). A job killed in between
// leaves the record, and the next job on the set first replays it: it
// finishes the commit when every new file already stands at its name, and
// undoes it otherwise, so that the set is wholly the earlier one or wholly
// the new one, never a mix.
//
// The record is read as untrusted input, since a folder's files may come
// from anyone: its size is bounded, every name in it must be a bare file
// name (no folder, no "..", nothing it can't hold), each temporary must be a
// temporary of its own target, every target must be one of the set's own
// files (IsSetsOwnFile, byte for byte), no name may come twice, and no step
// may touch the record itself or the set's lock. The record carries the
// identity of the lock file its commit held, and is replayed only under
// that very lock file, one this program made: a record copied from another
// folder or machine names another. A record that breaks any rule is refused
// whole and left where it is: the program can't show it made it.

#include <vector>

#include "engine/forms/part_set.h"
#include "engine/forms/outside_names.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

// What a commit will do, by file name in one folder.
struct CommitRecord {
  Text lock;  // the identity of the lock file the commit held (FileIdentity)
  struct Placed {
    Text temp;             // the temporary renamed ...
    Text target;           // ... to this name
    bool existed = false;  // an earlier file stood at `target` and is set aside first
  };
  std::vector<Placed> placed;
  std::vector<Text> stale;  // earlier files set aside, then removed
};

// The largest record read back; a longer one is refused (about a million parts).
inline constexpr std::int64_t kCommitRecordLimit = 128 * 1024 * 1024;

// The record's bytes: a heading line, the lock's identity, one line per
// step, and a closing line with the count of steps. Names are written with
// their length, so any bytes a name may hold survive.
//   FormatCommitRecord({"2049:77", {{".a_part1.zip.part-Xy12ab", "a_part1.zip", true}}, {}})
//     == "qihe-commit 2\nlock 7:2049:77\n"
//        "place 1 24:.a_part1.zip.part-Xy12ab 11:a_part1.zip\nend 1\n"
Text FormatCommitRecord(const CommitRecord& record);

// Reads the bytes FormatCommitRecord wrote. False (and *record untouched)
// for anything else: a wrong heading (an earlier form too), a missing or
// empty lock identity, a step of an unknown kind, a name that is not a bare
// file name, a temporary not of its own target, a missing or wrong closing
// line, or bytes after it.
//   CommitRecord r;
//   if (ParseCommitRecord(ToText(bytes), &r)) ...
bool ParseCommitRecord(const Text& bytes, CommitRecord* record);

// Whether `name` can stand in a record: a file of the record's own folder
// and no other (engine/forms/outside_names.h, NameRule::kInFolder).
//   InFolderName("a_part1.zip") == true;  InFolderName("../a") == false
bool InFolderName(const Text& name);

// Writes `record` to `path` through a temporary beside it and a rename, so
// the record is whole or absent. With `flush`, the record's bytes and then
// the folder's names reach the disk before it returns. On failure nothing is
// left at `path` or in a temporary.
//   FileError e = WriteCommitRecord(fs, "/d/a/.a.zip.qihe-commit", record, true);
FileError WriteCommitRecord(FileSystem& fs, const Text& path, const CommitRecord& record,
                            bool flush);

// What a replay found and did.
enum class Replay {
  kNone,      // no record: no commit was cut short
  kFinished,  // the new files stood: the commit was finished
  kUndone,    // the commit was undone: the earlier files are back
  kRefused,   // the record was not followed, nor removed (see RecordRefusal)
};

// Why a record was refused.
enum class RecordRefusal {
  kNone,
  kUnreadable,   // unreadable, too long, or not in the record's form
  kOtherLock,    // written under another lock file, or the lock file is not one this program made
  kForeignName,  // names a file that is not one of the set's own, or one twice
};

// A replay's outcome, for the job's log.
struct ReplayReport {
  Replay replay = Replay::kNone;
  RecordRefusal why = RecordRefusal::kNone;
  Text name;  // kForeignName: the name the record may not touch
};

// Replays the record SetCommitRecordPath(set) left by a commit on `set` that
// never ended, then removes it. Call with the set's lock held, before the
// set's temporaries are cleared (the earlier files a commit sets aside are
// kept under temporary names). `lockIdentity` is the held lock file's
// identity when it is one this program made, else empty: every record is
// then refused. A refused record is left in place and nothing is touched.
//   ReplayReport r = ReplayCommit(fs, set, job.LockIdentity());
//   if (r.replay == Replay::kUndone) ...
ReplayReport ReplayCommit(FileSystem& fs, const PartSet& set, const Text& lockIdentity);

}  // namespace qihe
