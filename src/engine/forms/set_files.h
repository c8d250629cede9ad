#pragma once
// The names of a set's own files beside its members: the hidden lock and
// commit record a job keeps there, made from the members' own naming, and
// the rule for what belongs to the set. Everything else in the set's folder
// is somebody else's.

#include "engine/forms/part_set.h"
#include "platform/types.h"

namespace qihe {

// A folder given with its trailing "/" as the system names it.
//   Dir("/d/a/") == "/d/a";  Dir("/") == "/";  Dir("") == "."
Text Dir(const Text& folder);

// The file name of a path, without its folder: FileNameOf("/d/a.zip") == "a.zip".
Text FileNameOf(const Text& path);

// The name a set's hidden files are made from: the members' own naming
// (prefix and suffix of parts, the stem of volumes), never a name read from
// a side file such as a .crc's filename=. Both namings of one source share
// it, and so share one lock, since a split under one naming replaces the
// other's members.
//   SetKeyName({kParts, "/d/", "a", ".zip"}) == "a.zip"
//   SetKeyName({kVolumes, "/d/", "a.zip"}) == "a.zip"
//   SetKeyName({kVolumes, "/d/", "a", "", 3, "notes"}) == "a"
Text SetKeyName(const PartSet& set);

// The lock file of a set: ".<key name>.qihe-lock" in the set's folder, a
// name no one else uses.
//   SetLockPath({kParts, "/d/a/", "a", ".zip"}) == "/d/a/.a.zip.qihe-lock"
Text SetLockPath(const PartSet& set);

// The intent record a commit on a set leaves while it renames (see
// engine/commit/commit_journal.h): ".<key name>.qihe-commit" beside the lock.
//   SetCommitRecordPath({kParts, "/d/a/", "a", ".zip"}) == "/d/a/.a.zip.qihe-commit"
Text SetCommitRecordPath(const PartSet& set);

// Whether the file named `name` (no folder) is one of the set's own: a
// member under either naming (a split under one replaces the other), the
// joined file, a checksum file or its .sfv, or a recovery part. Names are
// compared byte for byte: on a system that folds case, "A_PART1.ZIP" names
// the file a_part1.zip too, but it is not taken for the set's.
//   IsSetsOwnFile({kParts, "/d/", "a", ".zip"}, "a_part2.zip") == true
//   IsSetsOwnFile({kParts, "/d/", "a", ".zip"}, "notes.txt") == false
bool IsSetsOwnFile(const PartSet& set, const Text& name);

}  // namespace qihe
