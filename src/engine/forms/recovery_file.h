#pragma once
// The form of a recovery part: a header that describes the set it belongs to,
// then its payload, one row of the set's erasure code (engine/recovery/recovery_code.h).
// All numbers are little-endian.
//
//   offset  size  field
//   0       8     magic "QIHEREC\x1A"
//   8       2     version: 1 for a set in one group, 2 for a set in groups
//   10      2     naming: 0 parts (<base>_part<n>.<ext>), 1 volumes (<stem>.001)
//   12      4     header length in bytes, the header CRC included
//   16      4     k: the set's data parts (see the groups below)
//   20      4     m: the recovery parts of each group
//   24      4     index of this recovery part, 1 .. m * G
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
//   ...     4     version 2 only: G, the groups, 2 .. kMostRecoveryGroups
//   ...     4     the CRC-32 of every header byte before it
//   then    stripe  the payload
//
// The payload is byte i of a recovery row over byte i of the data parts of
// its group, shorter parts read as padded with zeros to the stripe. A set of
// more parts than one code covers falls into G groups, interleaved so that
// neighbouring parts fall into different groups: part n (from 1) is data row
// (n - 1) / G of group (n - 1) mod G, and recovery part j (from 1) holds
// recovery row (j - 1) / G of group (j - 1) mod G. Each group is a code of
// its own: its k_g data rows and m recovery rows, k_g + m <= kMostCodeParts
// and m <= k_g. A set in one group (G = 1) is written as version 1, which
// readers from before groups take as they always did.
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

// Groups a set's recovery may fall into: the headers of a set of 254 x 64
// parts take 195 KB each, and a split keeps every part open at once.
inline constexpr std::int64_t kMostRecoveryGroups = 64;

struct RecoveredPartFacts {
  std::int64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const RecoveredPartFacts&) const = default;
};

struct RecoveryHeader {
  SetNaming naming = SetNaming::kParts;
  Text name;                              // the joined file's name, no folder
  std::vector<RecoveredPartFacts> parts;  // k entries, part 1 first
  std::int32_t recoveryCount = 0;         // m, in each group
  std::int32_t index = 0;                 // 1 .. m * groups
  std::int32_t groups = 1;                // G
  std::int64_t stripe = 0;                // payload length: the longest part's size
  std::int64_t fileSize = 0;
  std::uint32_t fileCrc = 0;
  std::uint32_t payloadCrc = 0;
  bool operator==(const RecoveryHeader&) const = default;
};

// The bytes of `header`, its own CRC last; their count is
// RecoveryHeaderSize(header.name.size(), header.parts.size()).
//   FormatRecoveryHeader(h).size() == 62 + h.name.size() + 12 * h.parts.size()  // G == 1
Bytes FormatRecoveryHeader(const RecoveryHeader& header);

// The header's length for a name of `nameBytes` bytes and `parts` data parts
// in `groups` groups.
std::int64_t RecoveryHeaderSize(std::size_t nameBytes, std::size_t parts,
                                std::int64_t groups = 1);

// The header's length of `header`.
std::int64_t RecoveryHeaderSize(const RecoveryHeader& header);

// The fewest groups in which `parts` parts take `perGroup` recovery parts
// each, or 0 when no grouping can: fewer parts in a group than recovery
// parts, or more than kMostRecoveryGroups groups.
//   RecoveryGroupCount(200, 2) == 1; RecoveryGroupCount(600, 1) == 3
//   RecoveryGroupCount(3, 4) == 0
std::int64_t RecoveryGroupCount(std::int64_t parts, std::int64_t perGroup);

// How the rows of a set's code fall into its groups (see above).
//   RecoveryLayout l{600, 3, 1};
//   l.GroupOfMember(4) == 0; l.RowOfMember(4) == 1; l.GroupSize(0) == 200
//   l.GroupOfPart(2) == 1; l.RowOfPart(2) == 200   // recovery row 1 of group 1
struct RecoveryLayout {
  std::int64_t members = 0;  // k
  std::int64_t groups = 1;   // G
  std::int64_t perGroup = 0; // m

  std::int64_t GroupOfMember(std::int64_t member) const { return (member - 1) % groups; }
  std::int64_t RowOfMember(std::int64_t member) const { return (member - 1) / groups; }
  std::int64_t GroupOfPart(std::int64_t index) const { return (index - 1) % groups; }
  std::int64_t RowOfPart(std::int64_t index) const {
    return GroupSize(GroupOfPart(index)) + (index - 1) / groups;
  }
  // The data rows of `group` (from 0).
  std::int64_t GroupSize(std::int64_t group) const {
    return (members - group + groups - 1) / groups;
  }
  // The member at data row `row` of `group`.
  std::int64_t Member(std::int64_t group, std::int64_t row) const {
    return row * groups + group + 1;
  }
  std::int64_t RecoveryParts() const { return perGroup * groups; }
};

// The layout `header` describes.
RecoveryLayout LayoutOf(const RecoveryHeader& header);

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
