#include "engine/forms/recovery_file.h"

#include <algorithm>
#include <concepts>
#include <limits>
#include <string>

#include "engine/forms/checksum_file.h"
#include "engine/base/crc32.h"
#include "lang/catalog.h"
#include "lang/per_language.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

constexpr std::uint8_t kMagic[8] = {'Q', 'I', 'H', 'E', 'R', 'E', 'C', 0x1A};
constexpr std::uint16_t kVersion = 1;         // a set in one group
constexpr std::uint16_t kGroupedVersion = 2;  // a set in groups: G follows the part entries
constexpr std::uint32_t kCauchyCode = 1;
constexpr std::size_t kFixedSize = 58;  // every field before the name
constexpr std::size_t kPartEntrySize = 12;
constexpr std::size_t kCrcSize = 4;
constexpr std::size_t kGroupsSize = 4;
constexpr std::size_t kLongestName = 255;
constexpr char kRecoveryInfix[] = ".rec";

// Why a header is refused, converted once in each language.
struct Reasons {
  Text notRecovery = Tr("不是恢复分卷");
  Text badVersion = Tr("恢复分卷版本不支持");
  Text badNaming = Tr("恢复分卷的命名方式不明");
  Text badCode = Tr("恢复分卷的编码方式不支持");
  Text badNameLength = Tr("恢复分卷的文件名长度无效");
  Text badCounts = Tr("恢复分卷的分卷数无效");
  Text badIndex = Tr("恢复分卷的序号无效");
  Text badHeaderLength = Tr("恢复分卷头长度不符");
  Text badLength = Tr("恢复分卷长度不符");
  Text badStripe = Tr("恢复分卷的条带长度无效");
  Text badHeaderCrc = Tr("恢复分卷头校验不符");
  Text badPartSize = Tr("恢复分卷记录的分割文件大小无效");
  Text badSizeSum = Tr("恢复分卷记录的大小合计不符");
  Text badName = Tr("恢复分卷记录的文件名无效: ");
  Text readFailed = Tr("读取失败: ");
};

const Reasons& Reason() {
  static PerLanguage<Reasons> reasons;
  return reasons.Get();
}

// Appends numbers to a block of bytes, least significant byte first.
//   LittleEndianWriter(&out).Put(std::uint16_t{1});  // out gains 01 00
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(Bytes* out) : out_(out) {}

  template <std::unsigned_integral T>
  void Put(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      out_->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  // A byte at a time: GCC 12 at -O3 takes a range insert into the reserved
  // block for an overflow (-Wstringop-overflow).
  void PutBytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) out_->push_back(b);
  }

 private:
  Bytes* out_;
};

// Takes numbers from a block of bytes in turn, least significant byte first.
// Past the block's end it gives zeros and empty texts: callers size the block
// for what they take.
//   LittleEndianReader in(bytes);
//   const std::uint16_t version = in.Take<std::uint16_t>();
class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::span<const std::uint8_t> in) : in_(in) {}

  template <std::unsigned_integral T>
  T Take() {
    if (in_.size() - at_ < sizeof(T)) {
      at_ = in_.size();
      return 0;
    }
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value = static_cast<T>(value | static_cast<T>(static_cast<T>(in_[at_ + i]) << (8 * i)));
    }
    at_ += sizeof(T);
    return value;
  }
  std::span<const std::uint8_t> TakeBytes(std::size_t count) {
    count = std::min(count, in_.size() - at_);
    const std::span<const std::uint8_t> bytes = in_.subspan(at_, count);
    at_ += count;
    return bytes;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

// The fields before the name, as they stand in the file: not yet checked.
struct FixedFields {
  bool magic = false;
  std::uint16_t version = 0;
  std::uint16_t naming = 0;
  std::uint32_t headerLength = 0;
  std::uint32_t k = 0;
  std::uint32_t m = 0;
  std::uint32_t index = 0;
  std::uint32_t code = 0;
  std::uint64_t stripe = 0;
  std::uint64_t wholeSize = 0;
  std::uint32_t fileCrc = 0;
  std::uint32_t payloadCrc = 0;
  std::uint16_t nameLength = 0;
};

FixedFields DecodeFixed(std::span<const std::uint8_t> bytes) {
  LittleEndianReader in(bytes);
  FixedFields f;
  const std::span<const std::uint8_t> magic = in.TakeBytes(sizeof kMagic);
  f.magic = std::equal(magic.begin(), magic.end(), std::begin(kMagic), std::end(kMagic));
  f.version = in.Take<std::uint16_t>();
  f.naming = in.Take<std::uint16_t>();
  f.headerLength = in.Take<std::uint32_t>();
  f.k = in.Take<std::uint32_t>();
  f.m = in.Take<std::uint32_t>();
  f.index = in.Take<std::uint32_t>();
  f.code = in.Take<std::uint32_t>();
  f.stripe = in.Take<std::uint64_t>();
  f.wholeSize = in.Take<std::uint64_t>();
  f.fileCrc = in.Take<std::uint32_t>();
  f.payloadCrc = in.Take<std::uint32_t>();
  f.nameLength = in.Take<std::uint16_t>();
  return f;
}

// Whether k parts in G groups take m recovery parts in each: every group
// holds at least m parts and fits one code with them.
bool GroupsFit(std::int64_t k, std::int64_t m, std::int64_t groups) {
  if (groups < 1 || groups > kMostRecoveryGroups || k < 1 || m < 1) return false;
  const std::int64_t largest = (k + groups - 1) / groups;
  return k / groups >= m && largest + m <= kMostCodeParts;
}

// The fields' limits and the file's length they imply; "" when all hold.
// Once they do, the rest of the header is at most a few hundred kilobytes.
// A grouped header's counts are checked whole once its groups are read
// (CheckGroups).
Text CheckFixed(const FixedFields& f, std::int64_t fileSize) {
  const Reasons& r = Reason();
  if (!f.magic) return r.notRecovery;
  if (f.version != kVersion && f.version != kGroupedVersion) return r.badVersion;
  if (f.naming > 1) return r.badNaming;
  if (f.code != kCauchyCode) return r.badCode;
  if (f.nameLength < 1 || f.nameLength > kLongestName) return r.badNameLength;
  const bool grouped = f.version == kGroupedVersion;
  const std::int64_t k = f.k;
  const std::int64_t m = f.m;
  if (grouped ? k < 1 || k > kMostRecoveryGroups * (kMostCodeParts - 1) || m < 1 ||
                    m > kMostCodeParts - 1
              : !GroupsFit(k, m, 1)) {
    return r.badCounts;
  }
  if (f.index < 1 || (!grouped && f.index > f.m)) return r.badIndex;
  const std::int64_t headerLength = RecoveryHeaderSize(f.nameLength, f.k, grouped ? 2 : 1);
  if (f.headerLength != static_cast<std::uint64_t>(headerLength)) return r.badHeaderLength;
  if (fileSize < headerLength || static_cast<std::uint64_t>(fileSize - headerLength) != f.stripe) {
    return r.badLength;
  }
  if (f.stripe < 1 || f.stripe > f.wholeSize) return r.badStripe;
  return {};
}

// The checked fixed fields with the name and the part entries that follow
// them in `rest`.
RecoveryHeader DecodeHeader(const FixedFields& f, std::span<const std::uint8_t> rest) {
  LittleEndianReader in(rest);
  RecoveryHeader h;
  h.naming = f.naming == 0 ? SetNaming::kParts : SetNaming::kVolumes;
  const std::span<const std::uint8_t> name = in.TakeBytes(f.nameLength);
  h.name.assign(name.begin(), name.end());
  h.parts.resize(f.k);
  for (RecoveredPartFacts& part : h.parts) {
    // Sizes beyond int64 turn negative here, which CheckParts refuses.
    part.size = static_cast<std::int64_t>(in.Take<std::uint64_t>());
    part.crc = in.Take<std::uint32_t>();
  }
  h.groups = 1;
  // Counts beyond int32 turn negative here, which CheckGroups refuses.
  if (f.version == kGroupedVersion) h.groups = static_cast<std::int32_t>(in.Take<std::uint32_t>());
  h.recoveryCount = static_cast<std::int32_t>(f.m);
  h.index = static_cast<std::int32_t>(f.index);
  h.stripe = static_cast<std::int64_t>(f.stripe);
  h.fileSize = static_cast<std::int64_t>(f.wholeSize);
  h.fileCrc = f.fileCrc;
  h.payloadCrc = f.payloadCrc;
  return h;
}

// Whether the parts' sizes fit the stripe and make up the whole file; "" when
// they do.
Text CheckPartSizes(const RecoveryHeader& h) {
  const Reasons& r = Reason();
  std::int64_t largest = 0;
  std::int64_t total = 0;
  bool beyondWhole = h.fileSize < 0;  // recorded beyond int64
  for (const RecoveredPartFacts& part : h.parts) {
    if (part.size < 0 || part.size > h.stripe) return r.badPartSize;
    largest = std::max(largest, part.size);
    // total stays at most the whole size, so the sum never leaves int64.
    if (beyondWhole || part.size > h.fileSize - total) {
      beyondWhole = true;
    } else {
      total += part.size;
    }
  }
  if (largest != h.stripe) return r.badPartSize;
  if (beyondWhole || total != h.fileSize) return r.badSizeSum;
  return {};
}

// Whether a grouped header's groups take its counts; "" when they do. A
// grouped set is one no single group takes.
Text CheckGroups(const FixedFields& f, const RecoveryHeader& h) {
  if (f.version != kGroupedVersion) return {};
  const auto k = static_cast<std::int64_t>(h.parts.size());
  if (h.groups < 2 || !GroupsFit(k, h.recoveryCount, h.groups) ||
      GroupsFit(k, h.recoveryCount, 1)) {
    return Reason().badCounts;
  }
  // The index as it stands: one beyond int32 turned negative in h.
  if (f.index > static_cast<std::uint64_t>(LayoutOf(h).RecoveryParts())) return Reason().badIndex;
  return {};
}

Text CheckName(const Text& name) {
  const NameFault fault = CheckOutsideName(name, NameRule::kPortable);
  return fault == NameFault::kNone ? Text() : Reason().badName + DescribeNameFault(fault);
}

// Reads `into.size()` bytes at `offset`; *got says how many there were.
// A failed read leaves the system's error in *failed.
Text ReadAt(FileSystem& fs, FileHandle handle, std::int64_t offset, std::span<std::uint8_t> into,
            std::int64_t* got, FileError* failed) {
  *got = 0;
  *failed = fs.FileReadInto(handle, offset, into, got);
  return failed->Ok() ? Text() : Reason().readFailed + failed->message;
}

// A file too short to hold the fixed fields: a damaged recovery part when
// its magic is whole, else something else.
Text ShortFileReason(std::span<const std::uint8_t> bytes, std::int64_t got) {
  const bool magic = got >= static_cast<std::int64_t>(sizeof kMagic) &&
                     std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin());
  return magic ? Reason().badLength : Reason().notRecovery;
}

// The header read and checked into *header; "" when it is sound.
Text ReadCheckedHeader(FileSystem& fs, FileHandle handle, std::int64_t fileSize,
                       RecoveryHeader* header, FileError* failed) {
  Bytes bytes(kFixedSize);
  std::int64_t got = 0;
  if (Text why = ReadAt(fs, handle, 0, bytes, &got, failed); !why.empty()) return why;
  if (got < static_cast<std::int64_t>(kFixedSize)) return ShortFileReason(bytes, got);
  const FixedFields fixed = DecodeFixed(bytes);
  if (Text why = CheckFixed(fixed, fileSize); !why.empty()) return why;

  bytes.resize(fixed.headerLength);
  const std::span<std::uint8_t> rest = std::span(bytes).subspan(kFixedSize);
  if (Text why = ReadAt(fs, handle, kFixedSize, rest, &got, failed); !why.empty()) return why;
  if (got < static_cast<std::int64_t>(rest.size())) return Reason().badLength;
  const std::span<const std::uint8_t> covered(bytes.data(), bytes.size() - kCrcSize);
  Crc32 crc;
  crc.Update(covered);
  if (LittleEndianReader(std::span(bytes).last(kCrcSize)).Take<std::uint32_t>() != crc.Value()) {
    return Reason().badHeaderCrc;
  }

  RecoveryHeader h = DecodeHeader(fixed, rest);
  if (Text why = CheckGroups(fixed, h); !why.empty()) return why;
  if (Text why = CheckPartSizes(h); !why.empty()) return why;
  if (Text why = CheckName(h.name); !why.empty()) return why;
  *header = std::move(h);
  return {};
}

}  // namespace

std::int64_t RecoveryHeaderSize(std::size_t nameBytes, std::size_t parts, std::int64_t groups) {
  const std::size_t grouping = groups > 1 ? kGroupsSize : 0;
  return static_cast<std::int64_t>(kFixedSize + nameBytes + kPartEntrySize * parts + grouping +
                                   kCrcSize);
}

std::int64_t RecoveryHeaderSize(const RecoveryHeader& header) {
  return RecoveryHeaderSize(header.name.size(), header.parts.size(), header.groups);
}

std::int64_t RecoveryGroupCount(std::int64_t parts, std::int64_t perGroup) {
  if (parts < 1 || perGroup < 1 || perGroup > kMostCodeParts - 1) return 0;
  const std::int64_t room = kMostCodeParts - perGroup;  // data rows a group's code takes
  const std::int64_t groups = (parts + room - 1) / room;
  return GroupsFit(parts, perGroup, groups) ? groups : 0;
}

RecoveryLayout LayoutOf(const RecoveryHeader& header) {
  return {static_cast<std::int64_t>(header.parts.size()), header.groups, header.recoveryCount};
}

Bytes FormatRecoveryHeader(const RecoveryHeader& header) {
  const std::int64_t length = RecoveryHeaderSize(header);
  const bool grouped = header.groups > 1;
  Bytes out;
  out.reserve(static_cast<std::size_t>(length));
  LittleEndianWriter w(&out);
  w.PutBytes(kMagic);
  w.Put(grouped ? kGroupedVersion : kVersion);
  w.Put(static_cast<std::uint16_t>(header.naming == SetNaming::kParts ? 0 : 1));
  w.Put(static_cast<std::uint32_t>(length));
  w.Put(static_cast<std::uint32_t>(header.parts.size()));
  w.Put(static_cast<std::uint32_t>(header.recoveryCount));
  w.Put(static_cast<std::uint32_t>(header.index));
  w.Put(kCauchyCode);
  w.Put(static_cast<std::uint64_t>(header.stripe));
  w.Put(static_cast<std::uint64_t>(header.fileSize));
  w.Put(header.fileCrc);
  w.Put(header.payloadCrc);
  w.Put(static_cast<std::uint16_t>(header.name.size()));
  w.PutBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(header.name.data()), header.name.size()));
  for (const RecoveredPartFacts& part : header.parts) {
    w.Put(static_cast<std::uint64_t>(part.size));
    w.Put(part.crc);
  }
  if (grouped) w.Put(static_cast<std::uint32_t>(header.groups));
  Crc32 crc;
  crc.Update(out);
  w.Put(crc.Value());
  return out;
}

FileError ReadRecoveryHeader(FileSystem& fs, FileHandle handle, std::int64_t fileSize,
                             RecoveryHeader* header, Text* why) {
  *header = {};
  FileError failed;
  *why = ReadCheckedHeader(fs, handle, fileSize, header, &failed);
  return failed;
}

Text RecoveryPartName(const Text& joinedName, std::int64_t index) {
  return joinedName + kRecoveryInfix + std::to_string(index);
}

std::int64_t RecoveryPartIndex(const Text& joinedName, const Text& fileName) {
  const Text head = joinedName + kRecoveryInfix;
  if (fileName.size() <= head.size() || fileName.compare(0, head.size(), head) != 0) return 0;
  // One spelling per number: no sign, no leading zero.
  if (fileName[head.size()] == '0') return 0;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  std::int64_t index = 0;
  for (std::size_t i = head.size(); i < fileName.size(); ++i) {
    const char c = fileName[i];
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (index > (kMost - digit) / 10) return 0;
    index = index * 10 + digit;
  }
  return index;
}

}  // namespace qihe
