// The recovery part's header: its bytes, reading it back, and refusing one
// that does not hold together.

#include "engine/forms/recovery_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "common/fault_files.h"
#include "common/temp_dir.h"
#include "engine/base/crc32.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// Field offsets of the header.
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kNamingAt = 10;
constexpr std::size_t kHeaderLengthAt = 12;
constexpr std::size_t kDataPartsAt = 16;
constexpr std::size_t kRecoveryPartsAt = 20;
constexpr std::size_t kIndexAt = 24;
constexpr std::size_t kCodeAt = 28;
constexpr std::size_t kStripeAt = 32;
constexpr std::size_t kNameLengthAt = 56;
// The fixed fields end here. What follows moves with the name's length: the part entries start at
// 58 plus that length and take 12 bytes each, eight of size and four of CRC. A grouped header then
// has four bytes of group count, and the header's own CRC is the last four bytes.
constexpr std::size_t kNameAt = 58;

// A set of data parts of `sizes` and its recovery part `index` of `m`.
RecoveryHeader HeaderOf(const Text& name, SetNaming naming, const std::vector<std::int64_t>& sizes,
                        std::int32_t m, std::int32_t index) {
  RecoveryHeader h;
  h.naming = naming;
  h.name = name;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The CRCs are invented, not taken from part data, and differ from part to part, so entries
    // read back in the wrong order or mixed up would show.
    h.parts.push_back({sizes[i], 0x10000000u + 0x01010101u * static_cast<std::uint32_t>(i)});
  }
  h.recoveryCount = m;
  h.index = index;
  // `sizes` must not be empty, as the largest element is dereferenced. Sizes of 10, 10 and 4 give
  // a stripe of 10 and a whole size of 24, the relations the refusal cases below break one by one.
  h.stripe = *std::max_element(sizes.begin(), sizes.end());
  // The 64-bit zero sets the type the sum is kept in; a plain 0 would add the sizes up as int.
  h.fileSize = std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0});
  h.fileCrc = 0xCBF43926u;
  h.payloadCrc = 0xDEADBEEFu;
  return h;
}

// The header's bytes followed by a payload of its stripe's length.
Bytes FileOf(const RecoveryHeader& h) {
  // The payload's bytes do not match the made-up payload CRC, and the header is still expected to
  // read back. Reading a header therefore judges the payload's length, not its content.
  Bytes bytes = FormatRecoveryHeader(h);
  for (std::int64_t i = 0; i < h.stripe; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  return bytes;
}

// Overwrites `size` bytes in place, lowest byte first, and never grows the buffer, so `at + size`
// must lie within it. The value 256 in two bytes becomes 00 01. Higher bytes of a value that does
// not fit are dropped.
void PutLittleEndian(Bytes* bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    (*bytes)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes the header's CRC over its first `headerLength - 4` bytes.
void Restamp(Bytes* bytes, std::size_t headerLength) {
  // `headerLength` counts the CRC's own four bytes and must be at least 4, or the subtraction
  // wraps around. For a header of 103 bytes the sum covers bytes 0 to 98 and is stored at 99 to
  // 102. The payload after the header takes no part in it.
  Crc32 crc;
  crc.Update(std::span<const std::uint8_t>(bytes->data(), headerLength - 4));
  PutLittleEndian(bytes, headerLength - 4, crc.Value(), 4);
}

// What one read left behind. An empty `why` means the header was accepted; the tests judge by
// these two fields, as the reader's return value is dropped.
struct ReadBack {
  RecoveryHeader header;
  Text why;
};

// Writes `bytes` to a file and reads its header through `fs`; `beforeRead`
// runs once the file is open and its size known.
ReadBack ReadHeaderOf(const Bytes& bytes, FileSystem& fs = FileSystem::Default(),
                      const std::function<void()>& beforeRead = {}) {
  testing::TempDir dir;
  const std::string native = dir.path() + "/a.zip.rec1";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before it is opened again for reading. A named stream could still hold bytes
  // in its buffer by then.
  std::ofstream(testing::FsPath(native), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  FileHandle handle = kInvalidHandle;
  EXPECT_TRUE(fs.OpenRegularFile(FromNative(native), &handle).Ok());
  const std::int64_t size = fs.FileSize(handle);
  // Running the hook at this point lets a test arm a fault that counts from the header's first
  // read, with opening the file and asking its size already behind it.
  if (beforeRead) beforeRead();
  // Filled beforehand, so a refusal is seen to leave the header default.
  ReadBack back{HeaderOf("stale", SetNaming::kVolumes, {1}, 1, 1), "stale"};
  (void)ReadRecoveryHeader(fs, handle, size, &back.header, &back.why);
  fs.FileClose(handle);
  return back;
}

// The expected bytes are written out by hand, because a round trip alone would not notice the
// writer and the reader changing the format together. Values such as 0x11223344 have four
// different bytes, so a wrong byte order shows.
TEST(RecoveryFileTest, TheHeaderIsLaidOutFieldByField) {
  RecoveryHeader h;
  h.naming = SetNaming::kVolumes;
  h.name = "a";
  h.parts = {{3, 0x11223344u}};
  h.recoveryCount = 1;
  h.index = 1;
  h.stripe = 3;
  h.fileSize = 3;
  h.fileCrc = 0xAABBCCDDu;
  h.payloadCrc = 0x01020304u;
  Bytes expected = {
      'Q',  'I',  'H',  'E',  'R',  'E',  'C',  0x1A,  // magic
      0x01, 0x00,                                      // version
      0x01, 0x00,                                      // naming: volumes
      0x4B, 0x00, 0x00, 0x00,                          // header length 75
      0x01, 0x00, 0x00, 0x00,                          // data parts
      0x01, 0x00, 0x00, 0x00,                          // recovery parts
      0x01, 0x00, 0x00, 0x00,                          // index
      0x01, 0x00, 0x00, 0x00,                          // code
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // stripe
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // whole size
      0xDD, 0xCC, 0xBB, 0xAA,                          // whole CRC
      0x04, 0x03, 0x02, 0x01,                          // payload CRC
      0x01, 0x00,                                      // name length
      'a',                                             // name
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // part 1 size
      0x44, 0x33, 0x22, 0x11,                          // part 1 CRC
      0x00, 0x00, 0x00, 0x00,                          // header CRC, stamped below
  };
  // There is no payload here, so the whole buffer is the header: 62 fixed bytes, one of name and
  // 12 for the single part make 75. The four zero bytes at its end are replaced by the real CRC.
  Restamp(&expected, expected.size());
  EXPECT_EQ(FormatRecoveryHeader(h), expected);
  EXPECT_EQ(RecoveryHeaderSize(1, 1), 75);
  // The longest name and the most data parts of one code: 62 + 255 + 3048 = 3365 bytes.
  EXPECT_EQ(RecoveryHeaderSize(255, 254), 62 + 255 + 12 * 254);
}

TEST(RecoveryFileTest, WrittenHeadersReadBack) {
  // 253 parts of 1000 bytes and a short one make 254 data parts. With one recovery part that is
  // 255 rows, the most one code takes.
  std::vector<std::int64_t> widest(253, 1000);
  widest.push_back(17);
  const struct Case {
    const char* name;
    RecoveryHeader header;
  } cases[] = {
      {"one data part", HeaderOf("a.zip", SetNaming::kParts, {5}, 1, 1)},
      {"the most data parts one code takes", HeaderOf("big.iso", SetNaming::kParts, widest, 1, 1)},
      {"volumes, a later recovery part", HeaderOf("a.zip", SetNaming::kVolumes, {10, 10, 4}, 3, 2)},
      {"a GBK name", HeaderOf(Gbk("备份 第1章.zip"), SetNaming::kParts, {7, 9}, 2, 2)},
      // Its second byte is that of a backslash: still no path.
      {"a GBK letter ending in 0x5C", HeaderOf(Gbk("乗.zip"), SetNaming::kVolumes, {4}, 1, 1)},
      {"a whole file of one byte", HeaderOf("x", SetNaming::kParts, {1}, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = FileOf(c.header);
    // The file must be exactly the header and one stripe long. The reader is given the file's size
    // and refuses a file that is a byte longer or shorter, as the cases of the next test show.
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()),
              RecoveryHeaderSize(c.header.name.size(), c.header.parts.size()) + c.header.stripe);
    const ReadBack back = ReadHeaderOf(bytes);
    EXPECT_EQ(back.why, "");
    EXPECT_EQ(back.header, c.header);
  }
}

TEST(RecoveryFileTest, RefusesAHeaderThatDoesNotHoldTogether) {
  // Three data parts of a.zip: header 62 + 5 + 36 bytes, stripe 10.
  const RecoveryHeader good = HeaderOf("a.zip", SetNaming::kParts, {10, 10, 4}, 2, 1);
  // Kept as a constant and not read from the bytes, so the CRC is stamped at the same place even
  // in cases that change the header length or the name length.
  const std::size_t headerLength = 103;
  // The unchanged file has to pass first. Otherwise a case below could be refused for a fault they
  // all share and would prove nothing about its own field.
  ASSERT_EQ(ReadHeaderOf(FileOf(good)).why, "");

  struct Field {
    std::size_t at;
    std::uint64_t value;
    std::size_t size;
  };
  // The good file with fields changed and the header's CRC made to match,
  // so the field itself is what is refused.
  const auto with = [&](std::vector<Field> fields) {
    // Only the named fields and the CRC change; the payload stays 10 bytes. A changed stripe
    // therefore disagrees with the file's length, and 11 is refused for the length, not for the
    // stripe.
    Bytes bytes = FileOf(good);
    for (const Field& f : fields) PutLittleEndian(&bytes, f.at, f.value, f.size);
    Restamp(&bytes, headerLength);
    return bytes;
  };
  // A consistent file for the good header changed by `edit`.
  const auto formatted = [&](const std::function<void(RecoveryHeader&)>& edit) {
    // Here the file is built anew from the edited header, so its length, payload and CRC follow
    // the edit. A stripe of 25 gets 25 payload bytes, passes the length check and is refused as
    // larger than the whole file of 24.
    RecoveryHeader h = good;
    edit(h);
    return FileOf(h);
  };
  const auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  const auto named = [&](const Text& name) {
    return formatted([&](RecoveryHeader& h) { h.name = name; });
  };
  Bytes longer = FileOf(good);
  longer.push_back(0);
  Bytes badCrc = FileOf(good);
  // The flipped bit lies in the stored CRC itself, at byte 102, while every byte the CRC covers is
  // still good.
  badCrc[headerLength - 1] ^= 0x01;
  Bytes badNameByte = FileOf(good);
  // The changed name, b.zip, would be a valid one, so only the CRC left unstamped can give this
  // file away.
  badNameByte[kNameAt] = 'b';

  const Text notRecovery = Gbk("不是恢复分卷");
  const Text counts = Gbk("恢复分卷的分卷数无效");
  const Text index = Gbk("恢复分卷的序号无效");
  const Text headerSize = Gbk("恢复分卷头长度不符");
  const Text length = Gbk("恢复分卷长度不符");
  const Text stripe = Gbk("恢复分卷的条带长度无效");
  const Text partSize = Gbk("恢复分卷记录的分割文件大小无效");
  const Text sum = Gbk("恢复分卷记录的大小合计不符");
  const Text name = Gbk("恢复分卷记录的文件名无效: ");
  // The reason expected also pins the order of the checks, since many of these files are wrong in
  // more than one way. Ten bytes that begin with the magic fail on length, while ten others are no
  // recovery part at all. 128 data and 128 recovery parts are each within their own bound and fail
  // on the total of 256. A stripe of 0 without payload has a matching length, which leaves the
  // stripe itself to be refused.
  const struct Case {
    const char* name;
    Bytes file;
    Text why;
  } cases[] = {
      {"another magic", with({{0, 'X', 1}}), notRecovery},
      {"version 3", with({{kVersionAt, 3, 2}}), Gbk("恢复分卷版本不支持")},
      {"version 0", with({{kVersionAt, 0, 2}}), Gbk("恢复分卷版本不支持")},
      {"naming 2", with({{kNamingAt, 2, 2}}), Gbk("恢复分卷的命名方式不明")},
      {"code 2", with({{kCodeAt, 2, 4}}), Gbk("恢复分卷的编码方式不支持")},
      {"name length 0", with({{kNameLengthAt, 0, 2}}), Gbk("恢复分卷的文件名长度无效")},
      {"name length 256", with({{kNameLengthAt, 256, 2}}), Gbk("恢复分卷的文件名长度无效")},
      {"no data parts", with({{kDataPartsAt, 0, 4}}), counts},
      {"255 data parts", with({{kDataPartsAt, 255, 4}}), counts},
      {"data parts beyond 32 bits", with({{kDataPartsAt, 0xFFFFFFFFu, 4}}), counts},
      {"no recovery parts", with({{kRecoveryPartsAt, 0, 4}}), counts},
      {"more recovery parts than data parts", with({{kRecoveryPartsAt, 4, 4}}), counts},
      {"256 parts in all", with({{kDataPartsAt, 128, 4}, {kRecoveryPartsAt, 128, 4}}), counts},
      {"index 0", with({{kIndexAt, 0, 4}}), index},
      {"index past the recovery parts", with({{kIndexAt, 3, 4}}), index},
      {"header length one more", with({{kHeaderLengthAt, headerLength + 1, 4}}), headerSize},
      {"name length one more than the header holds", with({{kNameLengthAt, 6, 2}}), headerSize},
      {"one byte after the payload", longer, length},
      {"the payload one byte short", cut(FileOf(good), FileOf(good).size() - 1), length},
      {"stripe one more than the payload", with({{kStripeAt, 11, 8}}), length},
      {"stripe beyond int64", with({{kStripeAt, ~std::uint64_t{0}, 8}}), length},
      {"stripe 0 and no payload", cut(with({{kStripeAt, 0, 8}}), headerLength), stripe},
      {"stripe larger than the whole file",
       formatted([](RecoveryHeader& h) { h.stripe = h.fileSize + 1; }), stripe},
      {"the header's CRC", badCrc, Gbk("恢复分卷头校验不符")},
      {"a name byte changed, not the CRC", badNameByte, Gbk("恢复分卷头校验不符")},
      {"a part larger than the stripe", formatted([](RecoveryHeader& h) {
         // These sizes still add up to 24, so the total agrees and only the first part, 11 bytes
         // against a stripe of 10, is at fault.
         h.parts = {{11, 0}, {10, 0}, {3, 0}};
       }),
       partSize},
      {"a part size beyond int64", formatted([](RecoveryHeader& h) { h.parts[2].size = -1; }),
       partSize},
      {"no part as long as the stripe", formatted([](RecoveryHeader& h) {
         // Again 24 in total and no part above the stripe, but the longest is 9. The stripe has to
         // equal the longest part, not just cover it.
         h.parts = {{9, 0}, {9, 0}, {6, 0}};
       }),
       partSize},
      {"sizes that make another whole size", formatted([](RecoveryHeader& h) { h.fileSize = 25; }),
       sum},
      {"a whole size beyond int64", formatted([](RecoveryHeader& h) { h.fileSize = -1; }), sum},
      {"a name with a folder", named("../x"), name + Gbk("名字含有路径")},
      {"a name with a slash", named("a/b.zip"), name + Gbk("名字含有路径")},
      {"a name with a backslash", named("a\\b.zip"), name + Gbk("名字含有路径")},
      {"a name of dot dot", named(".."), name + Gbk("没有文件名")},
      {"a name with a control byte", named("a\x01.zip"), name + Gbk("系统无法使用这个名字")},
      {"a name that is not GBK", named("\xFF\xFF.zip"), name + Gbk("系统无法使用这个名字")},
      {"the header cut among the parts", cut(FileOf(good), 80), length},
      {"10 bytes of a header", cut(FileOf(good), 10), length},
      {"10 bytes of something else", ToBytes("not a part"), notRecovery},
      {"an empty file", {}, notRecovery},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack back = ReadHeaderOf(c.file);
    EXPECT_EQ(back.why, c.why);
    EXPECT_EQ(back.header, RecoveryHeader{});
  }
}

// A set of `parts` one-byte parts in `groups` groups, recovery part `index`
// of `m` in each group.
RecoveryHeader GroupedHeaderOf(std::int64_t parts, std::int32_t groups, std::int32_t m,
                               std::int32_t index) {
  // `m` counts the recovery parts of one group, while `index` runs through those of the whole set,
  // from 1 to `groups * m`. One-byte parts keep the stripe, and so the payload, at a single byte
  // however many parts there are.
  RecoveryHeader h = HeaderOf("a.zip", SetNaming::kParts,
                              std::vector<std::int64_t>(static_cast<std::size_t>(parts), 1), m,
                              index);
  h.groups = groups;
  return h;
}

TEST(RecoveryFileTest, AGroupedHeaderIsVersionTwoWithItsGroupsAfterThePartEntries) {
  const RecoveryHeader h = GroupedHeaderOf(600, 3, 1, 2);
  const Bytes bytes = FormatRecoveryHeader(h);
  // 7271 bytes in all. This has to hold before going on, as the offset of the group count is
  // worked out from the size.
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), 62 + 5 + 12 * 600 + 4);
  EXPECT_EQ(RecoveryHeaderSize(h), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(bytes[kVersionAt], 2);
  // The last eight bytes are the group count and then the CRC, so the count starts at 7263 here.
  const std::size_t groupsAt = bytes.size() - 8;
  EXPECT_EQ(Bytes(bytes.begin() + groupsAt, bytes.begin() + groupsAt + 4), (Bytes{3, 0, 0, 0}));
  // The same set in one group is version 1, as readers before groups know it.
  EXPECT_EQ(FormatRecoveryHeader(GroupedHeaderOf(254, 1, 1, 1))[kVersionAt], 1);
}

TEST(RecoveryFileTest, GroupedHeadersReadBack) {
  // 64 groups of 254 parts and one recovery part each fill every code to its 255 rows. Index 64 is
  // the last group's recovery part.
  const RecoveryHeader widest = GroupedHeaderOf(kMostRecoveryGroups * 254, 64, 1, 64);
  const struct Case {
    const char* name;
    RecoveryHeader header;
  } cases[] = {
      {"600 parts in 3 groups, the last recovery part", GroupedHeaderOf(600, 3, 1, 3)},
      {"255 parts, two recovery parts in each of 2 groups", GroupedHeaderOf(255, 2, 2, 4)},
      {"groups of the fewest parts that take their recovery parts",
       GroupedHeaderOf(300, 3, 100, 1)},
      {"the most groups", widest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack back = ReadHeaderOf(FileOf(c.header));
    EXPECT_EQ(back.why, "");
    EXPECT_EQ(back.header, c.header);
  }
}

TEST(RecoveryFileTest, RefusesGroupsThatDontHoldTogether) {
  // Two groups of 150 parts with one recovery part each, so two recovery parts in all. That is why
  // index 3 is refused below, and why 106 per group is one row too many for a code.
  const RecoveryHeader good = GroupedHeaderOf(300, 2, 1, 1);
  ASSERT_EQ(ReadHeaderOf(FileOf(good)).why, "");
  // The good file with its groups or counts changed and its CRC made to match.
  const auto with = [&](std::uint32_t groups, std::uint32_t m, std::uint32_t index) {
    Bytes bytes = FileOf(good);
    // The stripe is the payload's length, so what is left is the header. The group count sits
    // eight bytes before its end, ahead of the CRC.
    const std::size_t headerLength = bytes.size() - static_cast<std::size_t>(good.stripe);
    PutLittleEndian(&bytes, headerLength - 8, groups, 4);
    PutLittleEndian(&bytes, kRecoveryPartsAt, m, 4);
    PutLittleEndian(&bytes, kIndexAt, index, 4);
    Restamp(&bytes, headerLength);
    return bytes;
  };
  Bytes oneVersion = FileOf(good);  // a version 1 header can't hold 300 parts
  PutLittleEndian(&oneVersion, kVersionAt, 1, 2);
  // A version 1 header has no group count and is four bytes shorter. Taking off the payload's one
  // byte and those four puts the CRC where such a header would end, so the number of parts is what
  // gets refused.
  Restamp(&oneVersion, oneVersion.size() - 1 - 4);

  const Text counts = Gbk("恢复分卷的分卷数无效");
  const struct Case {
    const char* name;
    Bytes file;
    Text why;
  } cases[] = {
      {"no groups", with(0, 1, 1), counts},
      {"one group: that set is written as version 1", with(1, 1, 1), counts},
      {"groups beyond the most", with(65, 1, 1), counts},
      {"groups beyond int32", with(0xFFFFFFFFu, 1, 1), counts},
      {"groups larger than one code", with(2, 106, 1), counts},  // 150 + 106 rows
      {"groups smaller than their recovery parts", with(150, 3, 1), counts},
      {"an index past every group's recovery parts", with(2, 1, 3), Gbk("恢复分卷的序号无效")},
      {"an index beyond int32", with(2, 1, 0xFFFFFFFFu), Gbk("恢复分卷的序号无效")},
      {"more recovery parts in a group than one code takes", with(2, 255, 1), counts},
      {"300 parts in version 1", oneVersion, counts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack back = ReadHeaderOf(c.file);
    EXPECT_EQ(back.why, c.why);
    EXPECT_EQ(back.header, RecoveryHeader{});
  }
}

TEST(RecoveryFileTest, PartsFallIntoInterleavedGroups) {
  // The fewest groups whose largest one, with its recovery parts, stays within 255 rows, or 0 when
  // no grouping works. 200 parts with 55 make 255 rows and one group; with 56 they need two. 254
  // parts with 128 would need two groups of 127, fewer parts than recovery parts, hence 0. 16257
  // parts with one would need a 65th group.
  const struct Case {
    std::int64_t parts;
    std::int64_t perGroup;
    std::int64_t groups;
  } counts[] = {
      {1, 1, 1},      {254, 1, 1},    {255, 1, 2},     {200, 55, 1},   {200, 56, 2},
      {600, 1, 3},    {600, 2, 3},    {1000, 1, 4},    {3, 4, 0},      {254, 128, 0},
      {16256, 1, 64}, {16257, 1, 0},  {300, 0, 0},     {300, 255, 0},
  };
  for (const Case& c : counts) {
    SCOPED_TRACE(std::to_string(c.parts) + " parts, " + std::to_string(c.perGroup) + " each");
    EXPECT_EQ(RecoveryGroupCount(c.parts, c.perGroup), c.groups);
  }
  // 7 parts in 3 groups: {1, 4, 7}, {2, 5}, {3, 6}; recovery parts 1..3 are
  // each group's first row, 4..6 its second.
  const RecoveryLayout l{7, 3, 2};
  // Groups and rows count from 0, members and recovery parts from 1. Member 7 is in group 6 % 3 =
  // 0 at row 6 / 3 = 2. Recovery part 5 is in group 4 % 3 = 1 and its second recovery row, which
  // comes after that group's own data rows, so the same recovery row can have another number in a
  // larger group.
  EXPECT_EQ(l.GroupSize(0), 3);
  EXPECT_EQ(l.GroupSize(2), 2);
  EXPECT_EQ(l.GroupOfMember(7), 0);
  EXPECT_EQ(l.RowOfMember(7), 2);
  EXPECT_EQ(l.Member(1, 1), 5);
  EXPECT_EQ(l.GroupOfPart(5), 1);
  EXPECT_EQ(l.RowOfPart(5), 2 + 1);  // after group 1's two data rows, its second recovery row
  EXPECT_EQ(l.RowOfPart(1), 3);
  EXPECT_EQ(l.RecoveryParts(), 6);
}

TEST(RecoveryFileTest, AFailedReadGivesTheSystemsReason) {
  const Bytes file = FileOf(HeaderOf("a.zip", SetNaming::kParts, {10, 10, 4}, 2, 1));
  // The fixed fields are read first, the name and the parts' entries second.
  for (const int read : {1, 2}) {
    SCOPED_TRACE(read);
    // Made anew for each round, so a fault armed for the first read cannot carry over to the round
    // for the second.
    testing::FaultFiles files;
    const ReadBack back =
        ReadHeaderOf(file, files, [&] { files.Arm(read, testing::Fault::kReadError); });
    EXPECT_EQ(back.why, Gbk("读取失败: ") + "Input/output error");
    // When the second read fails the fixed fields have already been read, yet none of them may be
    // left in the caller's header.
    EXPECT_EQ(back.header, RecoveryHeader{});
  }
}

TEST(RecoveryFileTest, RecoveryPartsAreNamedAfterTheJoinedFile) {
  EXPECT_EQ(RecoveryPartName("a.zip", 2), "a.zip.rec2");
  EXPECT_EQ(RecoveryPartName(Gbk("备份"), 255), Gbk("备份.rec255"));
  for (const std::int64_t index : {1, 9, 10, 254}) {
    EXPECT_EQ(RecoveryPartIndex("a.zip", RecoveryPartName("a.zip", index)), index);
  }
  // An index of 0 means the name is not a recovery part of a.zip. The whole name has to match,
  // letter case included, and the number must be written as RecoveryPartName would write it.
  // Refusing a leading zero or a sign keeps one name to one index, and a number past int64 is
  // refused, not wrapped.
  const struct Case {
    const char* fileName;
    std::int64_t index;
  } cases[] = {
      {"a.zip.rec12", 12},
      {"a.zip.rec9223372036854775807", 9223372036854775807},
      {"a.zip.rec9223372036854775808", 0},  // past int64
      {"a.zip.rec99999999999999999999", 0},
      {"a.zip.rec01", 0},
      {"a.zip.rec0", 0},
      {"a.zip.rec", 0},
      {"a.zip.rec-1", 0},
      {"a.zip.rec+1", 0},
      {"a.zip.rec 1", 0},
      {"a.zip.rec1x", 0},
      {"a.zip.rec1.zip", 0},
      {"a.zip.REC1", 0},
      {"b.zip.rec1", 0},
      {"xa.zip.rec1", 0},
      {"a.zip", 0},
      {"a_part1.zip", 0},
      {"a.zip.001", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(RecoveryPartIndex("a.zip", c.fileName), c.index);
  }
}

}  // namespace
}  // namespace qihe
