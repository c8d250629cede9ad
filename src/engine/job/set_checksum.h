#pragma once
// Finding and reading the checksum file of a set or of a joined file in the
// file layer (the file's form is in engine/forms/checksum_file.h).

#include <vector>

#include "engine/forms/checksum_file.h"
#include "engine/base/job_outcome.h"
#include "engine/forms/part_set.h"
#include "platform/file_system.h"

namespace qihe {

enum class ChecksumLookup {
  kNone,     // no checksum file: the set is joined unchecked
  kFound,    // `sum` from `path` names the joined file
  kRefused,  // a checksum file stands at one of the set's names but can't be used: `refusal`
};

struct FoundChecksum {
  ChecksumLookup state = ChecksumLookup::kNone;
  SetChecksum sum;
  Text path;           // the checksum file read
  JobOutcome refusal;  // kRefused: the failure naming the file and what is wrong with it
};

enum class ChecksumRead {
  kMissing,     // nothing stands at the name
  kRead,        // *sum holds what the file says
  kInvalid,     // not a checksum file: not of the form, or too large
  kUnreadable,  // opening or reading it failed
};

// Reads the checksum file at `path` (a regular file of at most
// kChecksumFileLimit bytes). Unless it was read or is missing, *why is the
// failure naming the file and what is wrong with it (kChecksumUnreadable with
// the system's reason, or kChecksumInvalid).
//   ReadChecksumFile(fs, "/d/a.crc", &sum, &why) == ChecksumRead::kRead
ChecksumRead ReadChecksumFile(FileSystem& fs, const Text& path, SetChecksum* sum, JobOutcome* why);

// The checksum file of the joined file `outputName` in `folder` (with its
// trailing "/"). Looks at `names` in order (the set's own names, see
// PartSet::ChecksumNames) and takes the first that names `outputName` in its
// filename= line; failing that, any other *.crc file of the folder that names
// it. When none names it but one of `names` stands there (naming another file,
// or unreadable), the lookup is refused, so that a set is never joined
// unchecked beside a checksum file meant for it.
//   FindChecksum(fs, "/d/files/a/", "a.zip", {"a.crc", "a.zip.crc"})
FoundChecksum FindChecksum(FileSystem& fs, const Text& folder, const Text& outputName,
                           const std::vector<Text>& names);

// A file manager's set: volumes <stem>.001, <stem>.002, ... beside
// <stem>.crc, which names the joined file in its filename= (备份.001 and
// 备份.crc naming 备份.zip join into 备份.zip). Sets set->joined to that name
// when `set` is volumes and <stem>.crc stands in its folder. The name must be
// a bare file name every system can hold, and none of the set's own files (a
// member, a checksum file or per-part list, a recovery part; compared blind
// to case, as exFAT and NTFS compare names) nor a name of this program's
// hidden files (a lock, a commit record, a temporary): otherwise
// kBadJoinedName of the checksum file, saying why. A checksum file that can't
// be read fails as FindChecksum's refusal does. Other sets are left as they are.
//   NameJoinedFile(fs, &set);  // set.OutputName() == Gbk("备份.zip")
JobOutcome NameJoinedFile(FileSystem& fs, PartSet* set);

}  // namespace qihe
