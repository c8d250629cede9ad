/*
 * Derives the names of a set's lock and commit record from its stem and suffix, and decides by
 * exact name comparison which files belong to the set.
 */
#include "engine/forms/set_files.h"

#include "engine/forms/recovery_file.h"
#include "engine/forms/sfv_file.h"
#include "platform/file.h"

namespace qihe {

Text Dir(const Text& folder) {
  if (folder.empty()) return ".";
  if (folder.size() <= PathRootSize(folder)) return folder;
  // The last byte is dropped unchecked, so a folder longer than its root must end in "/".
  return folder.substr(0, folder.size() - 1);
}

Text FileNameOf(const Text& path) { return path.substr(path.rfind('/') + 1); }

Text SetKeyName(const PartSet& set) { return set.stem + set.suffix; }

Text SetLockPath(const PartSet& set) { return set.folder + "." + SetKeyName(set) + ".qihe-lock"; }

Text SetCommitRecordPath(const PartSet& set) {
  return set.folder + "." + SetKeyName(set) + ".qihe-commit";
}

bool IsSetsOwnFile(const PartSet& set, const Text& name) {
  const Text output = set.OutputName();
  if (name == output || set.MemberNumber(name) > 0 || OtherNaming(set).MemberNumber(name) > 0 ||
      RecoveryPartIndex(output, name) > 0) {
    return true;
  }
  // Each checksum name also claims the .sfv beside it: "a.crc" covers "a.sfv".
  for (const Text& sum : set.ChecksumNames()) {
    if (name == sum || name == SfvNameOf(sum)) return true;
  }
  return false;
}

}  // namespace qihe
