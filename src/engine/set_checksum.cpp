/*
 * Finds the checksum file that belongs to a joined file and loads its record. Candidate names are
 * tried first, in the caller's order; only if none matches is the folder searched for other .crc
 * files. Either way a file counts only when the name recorded inside it equals the output name, so
 * a checksum of another file is never returned as found.
 */
#include "engine/set_checksum.h"

#include <algorithm>

#include "platform/codepage.h"

namespace qihe {
namespace {

bool EndsWithCrc(const Text& name) {
  if (name.size() < 5 || name[0] == '.') return false;  // hidden files (temporaries, locks) too
  Text tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return tail == ".crc";
}

}  // namespace

// *sum is written only on kRead. A missing file leaves *reason empty, which FindChecksum relies on
// to tell absence from refusal.
ChecksumRead ReadChecksumFile(FileSystem& fs, const Text& path, SetChecksum* sum, Text* reason) {
  reason->clear();
  if (fs.KindOf(path) == PathKind::kMissing) return ChecksumRead::kMissing;
  FileHandle handle = fs.OpenRegularFile(path);
  if (handle == kInvalidHandle) {
    *reason = Gbk("无法读取校验文件 ") + path + " (" + LastFileError().message + ")";
    return ChecksumRead::kUnreadable;
  }
  const std::int64_t size = fs.FileSize(handle);
  Bytes bytes;
  std::int64_t got = -1;
  if (size <= kChecksumFileLimit) {
    bytes.resize(static_cast<std::size_t>(size));
    got = fs.FileReadInto(handle, 0, bytes);
  }
  // Taken before FileClose, which could overwrite the last error.
  const FileError readError = LastFileError();
  fs.FileClose(handle);
  if (size > kChecksumFileLimit) {
    *reason = Gbk("校验文件无效 ") + path + Gbk(" (文件太大)");
    return ChecksumRead::kInvalid;
  }
  if (got != size) {
    SetLastFileError(readError);
    *reason = Gbk("无法读取校验文件 ") + path + " (" + readError.message + ")";
    return ChecksumRead::kUnreadable;
  }
  ChecksumError error;
  std::optional<SetChecksum> parsed = ParseChecksumFile(ToText(bytes), &error);
  if (!parsed) {
    *reason = Gbk("校验文件无效 ") + path + " (" + DescribeChecksumError(error) + ")";
    return ChecksumRead::kInvalid;
  }
  *sum = std::move(*parsed);
  return ChecksumRead::kRead;
}

FoundChecksum FindChecksum(FileSystem& fs, const Text& folder, const Text& outputName,
                           const std::vector<Text>& names) {
  FoundChecksum found;
  for (const Text& name : names) {
    // Skipped even if it ends in .crc.
    if (name == outputName) continue;  // that name is the joined file's, not a checksum
    const Text path = folder + name;
    SetChecksum sum;
    Text reason;
    const ChecksumRead read = ReadChecksumFile(fs, path, &sum, &reason);
    if (read == ChecksumRead::kRead) {
      if (sum.fileName == outputName) return {ChecksumLookup::kFound, std::move(sum), path, {}};
      reason = Gbk("校验文件记录的是另一个文件 ") + path + " (filename=" + sum.fileName + ")";
    }
    // Only the first refusal is kept, and the loop goes on, since a later name may still match.
    if (found.reason.empty() && !reason.empty()) {
      found.state = ChecksumLookup::kRefused;
      found.path = path;
      found.reason = std::move(reason);
    }
  }

  // Drops the trailing separator for listing: "set/" gives "set", "/" stays whole and an empty
  // folder becomes ".".
  const Text dir = folder.empty()      ? Text(".")
                   : folder.size() > 1 ? folder.substr(0, folder.size() - 1)
                                       : folder;
  std::vector<Text> others = fs.ListFolder(dir);
  // Sorted so that, with several matches, the choice doesn't depend on listing order.
  std::sort(others.begin(), others.end());
  for (const Text& name : others) {
    if (!EndsWithCrc(name) || name == outputName ||
        std::find(names.begin(), names.end(), name) != names.end()) {
      continue;
    }
    SetChecksum sum;
    Text reason;
    // Failures here are dropped silently: an unrelated .crc file must not replace the refusal
    // recorded above.
    if (fs.KindOf(folder + name) == PathKind::kFile &&
        ReadChecksumFile(fs, folder + name, &sum, &reason) == ChecksumRead::kRead &&
        sum.fileName == outputName) {
      return {ChecksumLookup::kFound, std::move(sum), folder + name, {}};
    }
  }
  return found;
}

}  // namespace qihe
