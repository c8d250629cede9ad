#pragma once
// The form of a recovery part: a header that describes the set it belongs to,
// then its payload, one row of the set's erasure code (engine/recovery/recovery_code.h).
// All numbers are little-endian.
//
//   offset  size  field
//   0       8     magic "QIHEREC\x1A"
//   8       2     version, 1
//   10      2     naming: 0 parts (<base>_part<n>.<ext>), 1 volumes (<stem>.001)
//   12      4     header length in bytes, the header CRC included
//   16      4     k: the set's data parts, 1 .. kMostCodeParts - 1
//   20      4     m: the set's recovery parts, 1 .. k and k + m <= kMostCodeParts
//   24      4     index of this recovery part, 1 .. m
//   28      4     code: 1, the Cauchy matrix over GF(2^8) of ISA-L's
//                 gf_gen_cauchy1_matrix with the ec_* tables
//   32      8     stripe: the payload's length, that of the longest data part
//   40      8     the whole file's size
//   48      4     the whole file's CRC-32
//   52      4     the payload's CRC-32
//   56      2     s: the length of the set's name in bytes, 1 .. 255
//   58      s     the set's name (GBK): the joined file's name, from which
//                 the members' names follow by the naming
//   58+s    12*k  per data part: its size (8), its CRC-32 (4)
//   ...     4     the CRC-32 of every header byte before it
//   then    stripe  the payload
//
// The payload is byte i of recovery row `index` over byte i of every data
// part, shorter parts read as padded with zeros to the stripe.
//
// A recovery part comes from outside, so ReadRecoveryHeader checks every
// count, size and name against fixed limits and against each other before it
// allocates anything from them, and refuses a header that breaks any with a
// reason.
//
// A recovery part is named <joined name>.rec<index>: "a.zip.rec1" for the
// set a_part1.zip .. or a.zip.001 ..; no joiner takes it for a member.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/forms/part_set.h"
#include "platform/file_system.h"
#include "platform/types.h"

namespace qihe {

// Data parts and recovery parts one code covers together (GF(2^8) has 256
// elements; ISA-L's Cauchy matrix stays invertible below that).
inline constexpr std::int64_t kMostCodeParts = 255;

struct RecoveredPartFacts {
  std::int64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const RecoveredPartFacts&) const = default;
};

struct RecoveryHeader {
  SetNaming naming = SetNaming::kParts;
  Text name;                              // the joined file's name, no folder
  std::vector<RecoveredPartFacts> parts;  // k entries, part 1 first
  std::int32_t recoveryCount = 0;         // m
  std::int32_t index = 0;                 // 1 .. m
  std::int64_t stripe = 0;                // payload length: the longest part's size
  std::int64_t fileSize = 0;
  std::uint32_t fileCrc = 0;
  std::uint32_t payloadCrc = 0;
  bool operator==(const RecoveryHeader&) const = default;
};

// The bytes of `header`, its own CRC last; their count is
// RecoveryHeaderSize(header.name.size(), header.parts.size()).
//   FormatRecoveryHeader(h).size() == 62 + h.name.size() + 12 * h.parts.size()
Bytes FormatRecoveryHeader(const RecoveryHeader& header);

// The header's length for a name of `nameBytes` bytes and `parts` data parts.
std::int64_t RecoveryHeaderSize(std::size_t nameBytes, std::size_t parts);

// Reads and checks the header at the start of the open file `handle`, whose
// size is `fileSize`. Empty *why and the header in *header when it is sound;
// otherwise *why says what is wrong, in a few words for a log line (for
// example "不是恢复分卷", "恢复分卷头校验不符", "恢复分卷长度不符"; a failed read
// gives "读取失败: " and the system's message) and *header is left default.
// The payload is not read (see the recovery code for its CRC).
//   Text why;
//   RecoveryHeader h;
//   ReadRecoveryHeader(fs, handle, size, &h, &why);
// Returns the system's error when a read failed (*why then says so too).
FileError ReadRecoveryHeader(FileSystem& fs, FileHandle handle, std::int64_t fileSize,
                             RecoveryHeader* header, Text* why);

// The name of recovery part `index` (1-based) of the set joined into `joinedName`.
//   RecoveryPartName("a.zip", 2) == "a.zip.rec2"
Text RecoveryPartName(const Text& joinedName, std::int64_t index);

// index when `fileName` is RecoveryPartName(joinedName, index) for an index
// from 1 (no leading zeros), else 0.
//   RecoveryPartIndex("a.zip", "a.zip.rec12") == 12; ("a.zip", "a.zip.rec01") == 0
std::int64_t RecoveryPartIndex(const Text& joinedName, const Text& fileName);

}  // namespace qihe
