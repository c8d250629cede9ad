#pragma once
// The checksum file that lies beside a split set, <base>.crc, in the plain
// form that file managers write for split sets, one field a line:
//
//   filename=backup.zip
//   filenameutf8=backup.zip
//   size=1048576
//   crc32=CBF43926
//
// It names the joined file (filename= in the program's code page, GBK;
// filenameutf8= the same name in UTF-8, for readers on other systems), its
// size in bytes and its CRC-32 (engine/base/crc32.h). We write CRLF line ends and
// upper-case hex; we read LF-only lines and lower-case hex too, as other
// tools write them. Those readers find a key anywhere in a line and take the
// last line that holds it, so no line we write holds another line's key.

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/forms/outside_names.h"
#include "platform/types.h"

namespace qihe {

struct SetChecksum {
  Text fileName;  // the joined file's name as recorded (a program text; not checked to be a bare
                  // name)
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

// The file's bytes for `sum`. The filenameutf8= line is left out for a name
// holding "filename=", which a reader would take for the name's own line.
//
//   FormatChecksumFile({"a.zip", 9, 0xCBF43926})
//     == "filename=a.zip\r\nfilenameutf8=a.zip\r\nsize=9\r\ncrc32=CBF43926\r\n"
Text FormatChecksumFile(const SetChecksum& sum);

// A CRC as the file writes it: eight upper-case hex digits.
//   CrcText(0xABCD) == "0000ABCD"
Text CrcText(std::uint32_t crc);

// Reads a CRC as checksum files write it: eight hex digits of either case.
//   ReadCrcText("cbf43926", &crc)  // true; crc == 0xCBF43926
//   ReadCrcText("CBF4392", &crc)   // false: seven digits
bool ReadCrcText(std::string_view text, std::uint32_t* crc);

// Whether `bytes` are valid UTF-8 throughout: no stray or missing
// continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
//   IsUtf8("\xE5\xA4\x87") == true; IsUtf8("\xB1\xB8") == false (GBK)
bool IsUtf8(std::string_view bytes);

// Reads a checksum file's bytes. Lines may end in CRLF or LF, blank lines are
// skipped, lines of other keys are ignored (a key is the whole text before
// the first "=": "xfilename=" is not filename=); each of the three fields must
// stand once (a UTF-8 byte order mark before the first is skipped), with a
// size of decimal digits and a crc32 of eight hex digits of either case
// ("00000000" is a checksum like any other). The name is filenameutf8='s when
// that line stands once and is valid UTF-8, else filename='s, taken as GBK.
// Otherwise gives nothing and, with `error`, says why.
//
//   ParseChecksumFile("filename=a.zip\nsize=9\ncrc32=cbf43926\n")
//     == SetChecksum{"a.zip", 9, 0xCBF43926}
//   ParseChecksumFile("filename=?.zip\nfilenameutf8=\xE5\xA4\x87.zip\nsize=9\ncrc32=0\n")
//     // fileName == Gbk("备.zip")
//   ParseChecksumFile("filename=a.zip\nsize=9\n", &e)  // nullopt; e = {kMissingField, "crc32"}
std::optional<SetChecksum> ParseChecksumFile(std::string_view text, ChecksumError* error = nullptr);

// A short reason for the log (a program text), such as "缺少 crc32= 一行".
Text DescribeChecksumError(const ChecksumError& error);

// Why a checksum file or per-part list is refused for its size: "文件太大".
Text ChecksumTooLargeReason();

// Largest checksum file read: a few hundred bytes are normal.
inline constexpr std::int64_t kChecksumFileLimit = 64 * 1024;

}  // namespace qihe
