#pragma once
// The per-part checksum list that lies beside a split set, <base>.sfv (the
// set's checksum file's name with .sfv for .crc), in the form that cksfv and
// Windows file managers check: comment lines starting with ";", then one line
// a file, its name, a space and its CRC-32 in eight hex digits:
//
//   ; the CRC-32 of each part of backup.zip
//   backup_part1.zip 1A2B3C4D
//   backup_part2.zip 0000ABCD
//
// Names are in the system's own text encoding (UTF-8 on Linux, GBK on
// Windows), with no byte order mark: cksfv would read one as part of the
// first line. We write CRLF line ends and upper-case hex; we read LF-only
// lines, lower-case hex, and names in UTF-8 or GBK, as other tools write them.
//
// The file comes from outside, so it is read as untrusted input: at most
// kChecksumFileLimit bytes, each name a bare file name (no folder, no ".."),
// and nothing is allocated by what it claims.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/job_outcome.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

struct SfvEntry {
  Text name;  // a bare file name (a program text)
  std::uint32_t crc = 0;

  bool operator==(const SfvEntry&) const = default;
};

// What made a .sfv unreadable.
enum class SfvFault {
  kNone,
  kBadLine,  // a line that is not "name CRC32"
  kBadName,  // a name that is empty, holds a folder or "..", or a control byte
  kEmpty,    // no file listed at all
};

struct SfvError {
  SfvFault fault = SfvFault::kNone;
  std::int64_t line = 0;  // the 1-based line at fault; 0 for kEmpty
};

// The file's bytes for `entries`, under one comment line naming `sourceName`.
//   FormatSfvFile("a.zip", {{"a_part1.zip", 0xCBF43926}})
//     == "; ...a.zip\r\na_part1.zip CBF43926\r\n"  (names in the system's encoding)
Text FormatSfvFile(const Text& sourceName, const std::vector<SfvEntry>& entries);

// Reads a .sfv's bytes: blank lines and ";" comments are skipped, lines end
// in CRLF or LF, the name is everything before the last run of spaces or tabs.
// The names are taken as UTF-8 when the whole file is valid UTF-8, else as
// GBK. Gives nothing on a fault and, with `error`, says where.
//   ParseSfvFile("; c\na_part1.zip cbf43926\n")  // {{"a_part1.zip", 0xCBF43926}}
//   ParseSfvFile("../x 00000000\n", &e)          // nullopt; e = {kBadName, 1}
std::optional<std::vector<SfvEntry>> ParseSfvFile(std::string_view bytes,
                                                  SfvError* error = nullptr);

// A short reason for the log (a program text), such as "第 2 行不是“名称 CRC32”的形式".
Text DescribeSfvError(const SfvError& error);

// Reads the .sfv at `path` in the file layer. Missing gives nullopt with
// *why Ok; otherwise a failure names the file and the reason
// (kChecksumUnreadable with the system's reason, or kChecksumInvalid for a
// file too large, not a regular file's form, or listing a bad name).
//   ReadSfvFile(fs, "/d/a/a.sfv", &why)  // the entries, or nullopt and why
std::optional<std::vector<SfvEntry>> ReadSfvFile(FileSystem& fs, const Text& path, JobOutcome* why);

// The .sfv's name beside the checksum file `crcName`: "a.crc" -> "a.sfv".
//   SfvNameOf("/d/a/a.zip.crc") == "/d/a/a.zip.sfv"
Text SfvNameOf(const Text& crcName);

}  // namespace qihe
