#pragma once
// The checksum file that lies beside a split set, <base>.crc, in the plain
// form that file managers write for split sets, one field a line:
//
//   filename=backup.zip
//   size=1048576
//   crc32=CBF43926
//
// It names the joined file, its size in bytes and its CRC-32 (engine/crc32.h).
// We write CRLF line ends and upper-case hex; we read LF-only lines and
// lower-case hex too, as other tools write them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/types.h"

namespace qihe {

struct SetChecksum {
  Text fileName;  // the joined file's name, without folder (a program text)
  std::int64_t size = 0;
  std::uint32_t crc = 0;

  bool operator==(const SetChecksum&) const = default;
};

// What made a checksum file unreadable.
enum class ChecksumFault {
  kNone,
  kMissingField,   // one of filename, size, crc32 is not there
  kBadField,       // a field's value is empty or not of its form
  kRepeatedField,  // a field stands twice
  kBadLine,        // a line that is not key=value
};

struct ChecksumError {
  ChecksumFault fault = ChecksumFault::kNone;
  Text field;  // the field at fault: "filename", "size" or "crc32"; for kBadLine the line number
};

// The file's bytes for `sum`.
//
//   FormatChecksumFile({"a.zip", 9, 0xCBF43926})
//     == "filename=a.zip\r\nsize=9\r\ncrc32=CBF43926\r\n"
Text FormatChecksumFile(const SetChecksum& sum);

// A CRC as the file writes it: eight upper-case hex digits.
//   CrcText(0xABCD) == "0000ABCD"
Text CrcText(std::uint32_t crc);

// Reads a checksum file's bytes. Lines may end in CRLF or LF, blank lines are
// skipped, lines of other keys are ignored; each of the three fields must
// stand once (a UTF-8 byte order mark before the first is skipped), with a size of decimal digits
// and a crc32 of eight hex digits of either case. Otherwise gives nothing and, with `error`, says
// why.
//
//   ParseChecksumFile("filename=a.zip\nsize=9\ncrc32=cbf43926\n")
//     == SetChecksum{"a.zip", 9, 0xCBF43926}
//   ParseChecksumFile("filename=a.zip\nsize=9\n", &e)  // nullopt; e = {kMissingField, "crc32"}
std::optional<SetChecksum> ParseChecksumFile(std::string_view text, ChecksumError* error = nullptr);

// A short reason for the log (a program text), such as "缺少 crc32= 一行".
Text DescribeChecksumError(const ChecksumError& error);

// Largest checksum file read: a few hundred bytes are normal.
inline constexpr std::int64_t kChecksumFileLimit = 64 * 1024;

}  // namespace qihe
