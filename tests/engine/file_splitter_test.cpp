/*
 * Runs FileSplitter's split, merge, check, repair and planning jobs on real files in a temporary
 * folder and compares the files, the log and the returned outcome with what is expected. A split
 * puts its parts in files/<base>/, and most merges here start from one of those parts. Jobs put
 * their lines above what the log already holds, so front() is the newest line and back() the
 * oldest. Tests of failures run the job through a FaultFiles or ReadOnlyFolder file system, often
 * after a clean run whose recorded steps tell where to strike.
 */
#include "engine/job/file_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "common/code_pages.h"
#include "common/fault_files.h"
#include "common/posix_files.h"
#include "common/temp_dir.h"
#include "engine/job/job_messages.h"
#include "engine/job/split_steps.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;
// The two kinds of cut treat this limit differently. By size, a larger part size is lowered to it.
// By count, the count is raised to the source's size divided by the limit, rounded down, so parts
// cut by count can be a little longer than the limit.
constexpr std::int64_t kLimit = FileSplitter::kSizeLimit;
// The reason the system gives for a failed call differs by system (on
// Windows also by language): its text is checked where it is POSIX's.
#ifdef _WIN32
constexpr bool kPosixReasons = false;
#else
constexpr bool kPosixReasons = true;
#endif

// Returns the lines without their CRLF, in the order they stand in the log, newest first. An empty
// log gives no lines, and an empty line would show up as an empty string, so a comparison with a
// list also catches stray blank lines.
std::vector<std::string> LogLines(const Text& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    EXPECT_NE(end, Text::npos) << "every log line ends in CRLF";
    // Without this break start would become npos + 2, which wraps round to 1, and the loop would
    // scan the log again without end.
    if (end == Text::npos) break;
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The same size and seed give the same bytes on every system, since the standard fixes the output
// of mt19937. Tests rely on this to write a source again exactly as it was, and use another seed
// when the bytes have to differ.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class SplitterTest : public ::testing::Test {
 protected:
  // The output folder is only named here, not made: several tests check that a refused job has
  // left "files" absent.
  SplitterTest() : splitter_(FromNative(dir_.path() + "/files")) {}

  // Native is for the test's own std::filesystem calls, Path for the engine, whose Text is in its
  // own encoding. Both name the same file under the test folder; mixing them up would break names
  // outside ASCII.
  fs::path Native(const std::string& rel) const { return testing::FsPath(dir_.path() + "/" + rel); }
  Text Path(const std::string& rel) const { return FromNative(dir_.path() + "/" + rel); }
  // Makes missing parent folders and replaces earlier content. The stream is a temporary that
  // closes at the end of its statement, so the bytes are in the file before the path is handed to
  // a job.
  Text Write(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(Native(rel)).parent_path());
    std::ofstream(Native(rel), std::ios::binary) << content;
    return Path(rel);
  }
  std::string Read(const std::string& rel) const {
    return testing::ReadBytes(Native(rel));
  }
  // Sizes of base_part1.ext, base_part2.ext, ... in files/<base>/.
  std::vector<std::int64_t> PartSizes(const std::string& base, const std::string& suffix) const {
    // Counting stops at the first missing number: with parts 1, 2 and 4 present it gives two
    // sizes. A stale part beyond a gap therefore doesn't show here and has to be looked for by
    // name. A folder that doesn't exist gives an empty list.
    std::vector<std::int64_t> sizes;
    for (int k = 1;; ++k) {
      const fs::path p =
          Native("files/" + base + "/" + base + "_part" + std::to_string(k) + suffix);
      if (!fs::exists(p)) break;
      sizes.push_back(static_cast<std::int64_t>(fs::file_size(p)));
    }
    return sizes;
  }
  // Every file and folder under the test folder, hidden ones too, with contents.
  std::map<std::string, std::string> Snapshot() const {
    // Two snapshots are equal only if the same names exist with the same bytes, so one comparison
    // finds lost, changed and left-over files, temporaries and locks included. Times and
    // permissions are not compared. Each file is read whole into memory, which suits only small
    // sets.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(testing::FsPath(dir_.path()))) {
      const std::string rel = testing::Utf8Of(fs::relative(e.path(), testing::FsPath(dir_.path())));
      all[rel] = e.is_directory() ? "<folder>" : Read(rel);
    }
    return all;
  }
  // Makes a sparse file of `size` bytes holding `marks` at the given offsets.
  Text Sparse(const std::string& rel, std::int64_t size,
              const std::vector<std::pair<std::int64_t, std::string>>& marks) {
    // The file is made and stretched first, then opened for both reading and writing: opening it
    // with out alone would cut it back to length 0 and lose the holes.
    std::ofstream(Native(rel), std::ios::binary).close();
    fs::resize_file(Native(rel), static_cast<std::uintmax_t>(size));
    std::fstream file(Native(rel), std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, text] : marks) {
      file.seekp(offset);
      file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    EXPECT_TRUE(file.good()) << rel;
    return Path(rel);
  }

  // dir_ has to stand before splitter_: members are built in this order, and the constructor makes
  // splitter_ from dir_'s path.
  testing::TempDir dir_;
  FileSplitter splitter_;
};

// The number picks the piece: 1 the base, 2 the folder with its ending slash, 3 the extension
// without its dot, 4 the whole name, and 0 or 5 gives an empty text. Only the last dot of the file
// name counts, and not one at its start, so ".profile" is all base. "README" and "a." both have an
// empty extension, which alone can't tell whether the name had a dot.
TEST_F(SplitterTest, PathPartTakesNamesFromTheFileNameOnly) {
  struct Case {
    const char* path;
    const char* base;
    const char* folder;
    const char* ext;
    const char* name;
  } cases[] = {
      {"/d/data/backup.2024.zip", "backup.2024", "/d/data/", "zip", "backup.2024.zip"},
      {"/d/my.folder/README", "README", "/d/my.folder/", "", "README"},
      {"/d/.profile", ".profile", "/d/", "", ".profile"},
      {"/d/a.", "a", "/d/", "", "a."},
      {"plain.txt", "plain", "", "txt", "plain.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitter_.PathPart(c.path, 1), c.base) << c.path;
    EXPECT_EQ(splitter_.PathPart(c.path, 2), c.folder) << c.path;
    EXPECT_EQ(splitter_.PathPart(c.path, 3), c.ext) << c.path;
    EXPECT_EQ(splitter_.PathPart(c.path, 4), c.name) << c.path;
    EXPECT_EQ(splitter_.PathPart(c.path, 0), "");
    EXPECT_EQ(splitter_.PathPart(c.path, 5), "");
  }
}

// The part size is the file's size divided by the count, rounded down. For 1000 bytes in 3 parts
// that is 333, and the last part gets 1000 - 2 * 333 = 334; for 5 bytes in 4 parts it is 1, and
// the last gets 2.
TEST_F(SplitterTest, SplitByCountCutsEqualPartsAndTheLastTakesTheRest) {
  struct Case {
    std::size_t size;
    int count;
    std::vector<std::int64_t> parts;
  } cases[] = {
      {1000, 3, {333, 333, 334}},
      {5, 4, {1, 1, 1, 2}},
      {10, 1, {10}},
      {12, 12, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string base = "src" + std::to_string(n++);
    const std::string content = Pattern(c.size, static_cast<unsigned>(n));
    Text log;
    EXPECT_TRUE(splitter_.SplitByCount(Write(base + ".bin", content), c.count, log));
    EXPECT_EQ(PartSizes(base, ".bin"), c.parts) << base;
    // Sizes alone wouldn't notice parts with swapped or shifted content, so the parts are also
    // joined in number order and compared with the source.
    std::string joined;
    for (std::size_t k = 1; k <= c.parts.size(); ++k) {
      joined += Read("files/" + base + "/" + base + "_part" + std::to_string(k) + ".bin");
    }
    EXPECT_EQ(joined, content) << base;
  }
}

// Every file written is named, newest first: the parts, the checksum file,
// the per-part list and the recovery parts; then how many and where.
TEST_F(SplitterTest, LogListsEveryFileWrittenNewestFirstAndWhere) {
  const Text source = Write("data/backup.2024.zip", Pattern(1000, 1));
  Text log = "old\r\n";
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log));
  // Five files: three parts, the .crc and the .sfv. The "old" line given to the job must still
  // stand at the bottom, below the first part written.
  const Text where = Gbk("已写入 5 个文件，都在文件夹 ") + Path("files/backup.2024");
  EXPECT_EQ(LogLines(log),
            (std::vector<std::string>{where, "backup.2024.sfv", "backup.2024.crc",
                                      "backup.2024_part3.zip", "backup.2024_part2.zip",
                                      "backup.2024_part1.zip", "old"}));
  log.clear();
  // These settings stay with splitter_ for the next jobs. Without checksums neither .crc nor .sfv
  // is listed, so the four files counted below are two parts and two recovery parts; the line on
  // what recovery can do is not a file and isn't counted.
  splitter_.WriteChecksums(false);
  splitter_.WriteRecovery(2);
  ASSERT_TRUE(splitter_.SplitByCount(source, 2, log));
  EXPECT_EQ(LogLines(log),
            (std::vector<std::string>{Gbk("已写入 4 个文件，都在文件夹 ") + Path("files/backup.2024"),
                                      Gbk("恢复分卷可以重建这组文件中任意 2 个丢失或损坏的分割文件"),
                                      "backup.2024.zip.rec2", "backup.2024.zip.rec1",
                                      "backup.2024_part2.zip", "backup.2024_part1.zip"}));
  EXPECT_TRUE(fs::is_directory(Native("files/backup.2024")));
}

// 10 bytes by 4 make 3 parts, the last holding the 2 bytes left over. 10 by 5 divides evenly and
// must not give an empty third part, and a part size above the file's size gives one part with the
// whole file.
TEST_F(SplitterTest, SplitBySizeCountsPartsByCeiling) {
  struct Case {
    std::size_t size;
    std::int64_t partSize;
    std::vector<std::int64_t> parts;
  } cases[] = {
      {10, 5, {5, 5}}, {10, 4, {4, 4, 2}}, {10, 10, {10}}, {10, 11, {10}}, {5, 1, {1, 1, 1, 1, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string base = "s" + std::to_string(n++);
    Text log;
    EXPECT_TRUE(splitter_.SplitBySize(Write(base + ".z", Pattern(c.size, 7)), c.partSize, log));
    EXPECT_EQ(PartSizes(base, ".z"), c.parts) << base;
    EXPECT_TRUE(fs::is_directory(Native("files/" + base))) << "the folder is made even for no part";
  }
}

TEST_F(SplitterTest, PartSizeAboveTheLimitIsLoweredWithItsMessage) {
  const Text message = Gbk("每个分割文件最大 200MB ");
  // INT64_MAX is the largest size a caller can pass: adding anything to it, as rounding up by
  // addition would, overflows unless the size is lowered first.
  for (std::int64_t size : {kLimit + 1, std::int64_t{4096} * 1048576, INT64_MAX}) {
    Text log;
    EXPECT_TRUE(splitter_.SplitBySize(Write("big.bin", "0123456789"), size, log));
    const auto lines = LogLines(log);
    // Four lines for the job and the message make five. The message is logged before any part is
    // written, so it ends up as the oldest line, at the back.
    ASSERT_EQ(lines.size(), 5u);  // the part, .crc, .sfv and where they are above it
    EXPECT_EQ(lines.back(), message) << "the message stands below the file names";
    EXPECT_EQ(PartSizes("big", ".bin"), (std::vector<std::int64_t>{10}));
  }
  Text log;
  EXPECT_TRUE(splitter_.SplitBySize(Write("big.bin", "0123456789"), kLimit, log));
  EXPECT_EQ(LogLines(log)[3], "big_part1.bin");
  EXPECT_EQ(LogLines(log).size(), 4u) << "no message";
}

// Each job must leave exactly one line, and no folder. A count above the number of bytes is
// refused because some part would have nothing in it; an empty source is refused however it is
// cut.
TEST_F(SplitterTest, CountsAndSizesThatMakeNoUsefulPartsWriteNothingAndSayWhy) {
  const Text source = Write("x.bin", "abc");
  const Text empty = Write("e.bin", "");
  struct Case {
    Text path;
    std::int64_t count;  // 0 splits by size
    std::int64_t size;
    std::string line;
  } cases[] = {
      {source, 0, 0, Gbk("分割份数无效: 0，份数必须大于0，没有写入任何文件")},
      {source, -3, 0, Gbk("分割份数无效: -3，份数必须大于0，没有写入任何文件")},
      {source, 4, 0,
       Gbk("分割份数太多: 4，文件只有 3 字节，每个分割文件至少要有 1 字节，没有写入任何文件")},
      {source, 2147483647, 0,
       Gbk("分割份数太多: 2147483647，文件只有 3 字节，每个分割文件至少要有 1 "
           "字节，没有写入任何文件")},
      {source, 0, -1, Gbk("分割大小无效: -1，大小必须大于0，没有写入任何文件")},
      {empty, 2, 0, Gbk("文件为空，没有可分割的内容 ") + empty},
      {empty, 0, 5, Gbk("文件为空，没有可分割的内容 ") + empty},
  };
  for (const Case& c : cases) {
    Text log;
    // A count of 0 stands for a split by size only when a size is given. The first row has both at
    // 0 and goes to SplitByCount, which must refuse the 0; the last row has size 5 and goes to
    // SplitBySize.
    if (c.count != 0 || c.size == 0) {
      EXPECT_FALSE(splitter_.SplitByCount(c.path, static_cast<std::int32_t>(c.count), log));
    } else {
      EXPECT_FALSE(splitter_.SplitBySize(c.path, c.size, log));
    }
    EXPECT_EQ(LogLines(log), std::vector<std::string>{c.line});
  }
  EXPECT_FALSE(fs::exists(Native("files"))) << "nothing is made before the plan is sound";
}

TEST_F(SplitterTest, LargeSourcesRaiseTheCountToTheMinimum) {
  // Exactly three times the limit: two parts become three, five stay five.
  const Text source = Sparse("huge.img", 3 * kLimit, {{0, "A"}, {3 * kLimit - 1, "Z"}});
  // The source is three limits long but almost all hole. With a minimum of exactly 3, a count of 2
  // lies just below it and 5 above.
  Text log;
  EXPECT_TRUE(splitter_.SplitByCount(source, 2, log));
  auto lines = LogLines(log);
  // Six lines for the files and where they are, and as the seventh the message that the count was
  // raised.
  ASSERT_EQ(lines.size(), 7u);  // 3 parts, .crc, .sfv, where
  EXPECT_EQ(lines.back(), Gbk("文件太大，最少分割 3 个文件"));
  EXPECT_EQ(PartSizes("huge", ".img"), (std::vector<std::int64_t>{kLimit, kLimit, kLimit}));

  fs::remove_all(Native("files/huge"));
  log.clear();
  EXPECT_TRUE(splitter_.SplitByCount(source, 5, log));
  EXPECT_EQ(LogLines(log).size(), 8u) << "no message";
  EXPECT_EQ(PartSizes("huge", ".img").size(), 5u);

  // A count below one is raised too once the source is above the limit.
  fs::remove_all(Native("files/huge"));
  // For a small file a count of 0 is refused as invalid. Here the raise to the minimum comes
  // first, so the count that is checked is already 3.
  log.clear();
  EXPECT_TRUE(splitter_.SplitByCount(source, 0, log));
  EXPECT_EQ(PartSizes("huge", ".img").size(), 3u);
}

TEST_F(SplitterTest, SourcesOfFiveGibSplitAndMergeBackIdentical) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows copy moves a sparse source's holes as bytes: 20 GB of writes";
#endif
  const std::int64_t size = 5LL * 1024 * 1024 * 1024;
  // The second and third marks lie across the offsets where a signed and an unsigned 32-bit number
  // run out: "across-2GiB" has 2 bytes below 2 GiB and 9 above it. An offset cut to 32 bits
  // anywhere in split or merge would put them in the wrong place.
  const std::vector<std::pair<std::int64_t, std::string>> marks = {{0, "start"},
                                                                   {(1LL << 31) - 2, "across-2GiB"},
                                                                   {(1LL << 32) - 3, "across-4GiB"},
                                                                   {size - 3, "end"}};
  const Text source = Sparse("five.img", size, marks);

  for (int round = 0; round < 2; ++round) {
    // The second round has to begin without the first round's five.img: with an output already in
    // place, the merge could pass without having joined anything.
    fs::remove_all(Native("files"));
    Text log;
    if (round == 0) {
      // Three parts are raised to the 25 that 200 MB parts need at the least.
      ASSERT_TRUE(splitter_.SplitByCount(source, 3, log)) << ToNative(log);
      const auto parts = PartSizes("five", ".img");
      ASSERT_EQ(parts.size(), 25u);
      EXPECT_EQ(parts.front(), size / 25);
      // 5368709120 / 25 is 214748364, and the last part also takes the remaining 20 bytes:
      // 214748384.
      EXPECT_EQ(parts.back(), size - 24 * (size / 25));
    } else {
      ASSERT_TRUE(splitter_.SplitBySize(source, kLimit, log)) << ToNative(log);
      // Cut by size, the number of parts is rounded up, so the same file needs one part more than
      // the minimum of a cut by count, which is rounded down.
      EXPECT_EQ(PartSizes("five", ".img").size(), 26u);
    }
    Text mergeLog;
    ASSERT_TRUE(splitter_.MergeStreamed(Path("files/five/five_part2.img"), mergeLog));
    const fs::path joined = Native("files/five/five.img");
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(joined)), size);
    std::ifstream in(joined, std::ios::binary);
    for (const auto& [offset, text] : marks) {
      std::string got(text.size(), '\0');
      in.seekg(offset);
      in.read(got.data(), static_cast<std::streamsize>(got.size()));
      EXPECT_EQ(got, text) << "at " << offset;
    }
    // Between the marks the joined file reads zeros; a few probes show no shift.
    for (std::int64_t probe : {std::int64_t{100}, std::int64_t{(1LL << 31) + 100},
                               std::int64_t{(1LL << 32) + 100}, std::int64_t{size - 100}}) {
      // c starts at 1 so that a read that fails and leaves it alone can't pass for a zero byte.
      char c = 1;
      in.seekg(probe);
      in.read(&c, 1);
      EXPECT_EQ(c, '\0') << "at " << probe;
    }
  }
}

TEST_F(SplitterTest, NamesWithoutAnExtensionGetPartsWithoutOne) {
  const std::string content = Pattern(100, 3);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Write("my.dir/README", content), 2, log));
  EXPECT_EQ(PartSizes("README", ""), (std::vector<std::int64_t>{50, 50}));
  Text mergeLog;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/README/README_part1"), mergeLog));
  EXPECT_EQ(Read("files/README/README"), content);
  // The set's checksum file came with the split, so the merge was checked.
  std::vector<std::string> lines = LogLines(mergeLog);
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 looks for the text at the start of the line only. What follows the comma
  // is not compared, so the line is then dropped and the rest checked exactly.
  EXPECT_EQ(lines[0].rfind(Gbk("合并后的文件已通过校验 README (校验文件 README.crc，"), 0), 0u);
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{"README_part2", "README_part1"}));
}

TEST_F(SplitterTest, NamesOutsideGbkSplitAndMerge) {
  // The first two names can't be written in GBK and need the system's GB18030 support; without it
  // they are skipped with a note, while the third, which GBK does have, is tested everywhere.
  for (const std::string name : {"Übersicht", "보고서", "备份"}) {
    if (!HasGb18030() && name != "备份") {
      std::printf("%s is not shown: %s.\n", name.c_str(), kNoGb18030.data());
      continue;
    }
    const std::string content = Pattern(999, 5);
    Text log;
    ASSERT_TRUE(splitter_.SplitBySize(Write(name + ".zip", content), 400, log));
    // 999 bytes by 400 give two full parts and 199 bytes in the third, the part the merge starts
    // from.
    EXPECT_EQ(PartSizes(name, ".zip"), (std::vector<std::int64_t>{400, 400, 199}));
    Text mergeLog;
    ASSERT_TRUE(
        splitter_.MergeStreamed(Path("files/" + name + "/" + name + "_part3.zip"), mergeLog));
    EXPECT_EQ(Read("files/" + name + "/" + name + ".zip"), content);
    const std::vector<std::string> lines = LogLines(mergeLog);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(ToNative(lines[0]).find(" (校验文件 " + name + ".crc，"), std::string::npos);
    EXPECT_EQ(ToNative(lines[1]), name + "_part3.zip");
  }
}

// Windows trims spaces and dots from the end of a folder's name: a set
// folder never ends in one ("第1章 " -> "第1章_", "notes." -> "notes_"), while
// the parts keep the base. Merge and check work from any part's own folder,
// and "notes..zip" never shares a folder with "notes.zip".
TEST_F(SplitterTest, BasesEndingInASpaceOrADotGetAFolderOfTheirOwn) {
  // The folder column is written out by hand so that the test doesn't repeat the rule it checks.
  // For "a. " the dot and the space at the end together become one underscore.
  struct Case {
    std::string source, folder, base;
  } cases[] = {
      {"第1章 .zip", "第1章_", "第1章 "},
      {"notes.zip", "notes", "notes"},
      {"notes..zip", "notes_", "notes."},
      {"a. .bin", "a_", "a. "},
  };
  std::map<std::string, std::string> contents;
  for (const Case& c : cases) {
    // The right side is evaluated before the new entry is made, so size() counts the earlier
    // sources: the contents are 700, 713, 726 and 739 bytes long. Each gives three parts of at
    // most 300, and no two sets have the same bytes.
    contents[c.source] =
        Pattern(700 + contents.size() * 13, static_cast<unsigned>(contents.size()));
    Text log;
    ASSERT_TRUE(splitter_.SplitBySize(Write(c.source, contents[c.source]), 300, log)) << log;
  }
  // Merging starts only after all four sets are written. If two of them shared a folder, the later
  // split would already have disturbed the earlier set, and its merge would show it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // What the base leaves of the name is the extension with its dot: "notes..zip" without
    // "notes." is ".zip".
    const std::string ext = c.source.substr(c.base.size());
    const std::string folder = "files/" + c.folder + "/";
    for (int k = 1; k <= 3; ++k) {
      EXPECT_TRUE(fs::is_regular_file(Native(folder + c.base + "_part" + std::to_string(k) + ext)));
    }
    // From the last part, then checked from the first.
    Text log;
    ASSERT_TRUE(splitter_.MergeStreamed(Path(folder + c.base + "_part3" + ext), log)) << log;
    EXPECT_EQ(Read(folder + c.source), contents[c.source]);
    log.clear();
    EXPECT_TRUE(splitter_.Verify(Path(folder + c.base + "_part1" + ext), log)) << log;
  }
  // Each folder holds its own set only: three parts, the checksum, the
  // per-part list, the joined file.
  for (const Case& c : cases) {
    const auto entries = fs::directory_iterator(Native("files/" + c.folder));
    EXPECT_EQ(std::distance(fs::begin(entries), fs::end(entries)), 6) << c.folder;
  }
}

TEST_F(SplitterTest, ReadOnlyAndSharedSourcesSplit) {
  const Text source = Write("ro.bin", "0123456789");
  fs::permissions(Native("ro.bin"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The handle stays open through both splits, so the splitter has to open its source in a way
  // that lets other readers in.
  FileHandle reader = FileOpen(source, kGenericRead, kShareRead).value;  // another reader holds it
  ASSERT_NE(reader, kInvalidHandle);
  Text log;
  EXPECT_TRUE(splitter_.SplitBySize(source, 4, log));
  EXPECT_TRUE(splitter_.SplitByCount(source, 2, log));
  FileClose(reader);
  // The split by 4 made parts of 4, 4 and 2 bytes. Two parts of 5 show that the second split also
  // removed the third part of the first.
  EXPECT_EQ(PartSizes("ro", ".bin"), (std::vector<std::int64_t>{5, 5}));
  // After a split the source is closed again: an exclusive open works.
  FileHandle exclusive = FileOpen(source, kGenericRead, 0u).value;
  EXPECT_NE(exclusive, kInvalidHandle);
  FileClose(exclusive);
}

TEST_F(SplitterTest, FailuresAreReportedWithTheFileAndTheReason) {
  // A missing source writes nothing.
  Text log;
  EXPECT_FALSE(splitter_.SplitByCount(Path("missing.zip"), 3, log));
  EXPECT_EQ(LogLines(log).size(), 1u);
  EXPECT_NE(log.find(Path("missing.zip")), Text::npos);
  EXPECT_NE(log.find(Gbk("(文件或文件夹不存在)")), Text::npos) << "in our words, on every system";
  EXPECT_FALSE(fs::exists(Native("files/missing")));
  log.clear();
  EXPECT_FALSE(splitter_.SplitBySize(Path("missing.zip"), 3, log));
  EXPECT_NE(log.find(Gbk("无法打开文件")), Text::npos);

  // Something that is no file at a part name stops the split before anything
  // is written, and is named; the log lists no part.
  const Text source = Write("w.bin", "abcdefgh");
  // 8 bytes by 3 need three names, and two of them are taken: part 2 by a folder and, where pipes
  // can be made, part 3 by a pipe. Names are checked in number order, so the folder is reported
  // first and the pipe only once the folder is gone.
  fs::create_directories(Native("files/w/w_part2.bin"));
  const bool fifo = testing::MakeFifo(Native("files/w/w_part3.bin"));
  log.clear();
  EXPECT_FALSE(splitter_.SplitBySize(source, 3, log));
  EXPECT_EQ(LogLines(log),
            std::vector<std::string>{Gbk("分割文件的位置被占用 ") + Path("files/w/w_part2.bin") +
                                     " (" + Gbk("这里是一个文件夹") + ")"});
  fs::remove(Native("files/w/w_part2.bin"));
  if (fifo) {
    log.clear();
    EXPECT_FALSE(splitter_.SplitBySize(source, 3, log));
    EXPECT_EQ(LogLines(log),
              std::vector<std::string>{Gbk("分割文件的位置被占用 ") + Path("files/w/w_part3.bin") +
                                       " (" + Gbk("不是普通文件") + ")"});
  } else {
    std::printf("A pipe at a part name is not shown: %s.\n", testing::kNoFifos);
  }
  // Part 1's name was free the whole time. That it is still missing shows that all names are
  // checked before the first part is put in place.
  EXPECT_FALSE(fs::exists(Native("files/w/w_part1.bin")));

  // A folder that can't be made: the reason is that of the failing call.
  Write("files/blocked", "a file where the folder should be");
  log.clear();
  EXPECT_FALSE(splitter_.SplitByCount(Write("blocked.zip", "x"), 1, log));
  const auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 1u);
  // The beginning of the line is the same on every system and is checked everywhere; the reason in
  // brackets is compared only where kPosixReasons is set.
  const std::string head = Gbk("无法创建文件夹 ") + Path("files/blocked") + " (";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  if (kPosixReasons) {
    EXPECT_EQ(lines[0], head + Gbk("已有同名的文件") + ")");
  }
}

TEST_F(SplitterTest, AFailedSplitTakesAwayTheFoldersItMade) {
  SplitterTest::Write("src.bin", "0123456789");
  FileSplitter deep(Path("a/b/files"));
  // The test itself makes a/b/files/src and everything above it, so the refused split has to leave
  // all of those folders alone.
  fs::create_directories(Native("a/b/files/src/src_part1.bin"));  // a folder at a part name
  Text log;
  EXPECT_FALSE(deep.SplitByCount(Path("src.bin"), 2, log));
  EXPECT_TRUE(fs::is_directory(Native("a/b/files/src/src_part1.bin"))) << "not made by the job";

  EXPECT_EQ(LogLines(log).size(), 1u);
}

// Every step of a job, failed in each way it can fail: the job reports the
// reason, and what stood before stands unchanged, with no temporary left.
// One test a kind of job (the parameter picks it from the table below), so
// that each stays short under a sanitizer and they run side by side.
class FailingStepTest : public SplitterTest, public ::testing::WithParamInterface<std::size_t> {};

// The suite is instantiated before the table inside the test body exists, so the number is written
// here by hand. A new row needs a higher number: the test compares the two and stops when they
// differ.
constexpr std::size_t kFailingStepJobs = 9;  // the rows of the table below

// First runs the job without a fault and records its steps, then repeats it once for each step and
// each fault that fits that step. Every repeat starts from the same files and may end in only two
// ways: success with exactly the files of the clean run, or failure with exactly the files there
// were before.
TEST_P(FailingStepTest, LeavesTheEarlierFilesAsTheyWere) {
  using testing::Fault;
  const std::string older = Pattern(5000, 21);
  const std::string newer = Pattern(3001, 22);
  // Empties the test folder but keeps the folder itself. Each prepare begins with it, so nothing a
  // failed run left behind can reach the next one.
  auto clear = [&] {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
  };
  // prepare works through splitter_, on the plain disk, and run through the splitter it is given,
  // here the one with faults. The faults therefore strike only the job under test and not its
  // setup.
  struct Scenario {
    const char* name;
    std::function<void()> prepare;  // the files before the job
    std::function<JobOutcome(FileSplitter&, Text&, const CancelFlag*)> run;
    Text cancelled;    // the newest line of a cancelled job
    bool replaces;     // whether the job replaces earlier files (and flushes them)
    const char* list;  // the per-part list a split writes beside its parts, or ""
  } scenarios[] = {
      {"re-split over a 5-part set",
       [&] {
         clear();
         Text log;
         // The earlier set has five parts and the job makes three, so the job has to replace parts
         // 1 to 3 and also remove 4 and 5. A failure must bring back all five.
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", older), 5, log));
         Write("files/src/src.bin", "an earlier output");
         Write("src.bin", newer);
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.SplitByCount(Path("src.bin"), 3, log, {}, c);
       },
       Gbk("操作已取消 ") + Path("src.bin"), true, "files/src/src.sfv"},
      {"split into a new folder",
       [&] {
         clear();
         Write("src.bin", newer);
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.SplitBySize(Path("src.bin"), 1000, log, {}, c);
       },
       Gbk("操作已取消 ") + Path("src.bin"), false, "files/src/src.sfv"},
      {"merge over an earlier output",
       [&] {
         clear();
         // These parts are written by hand without a .crc or .sfv beside them, so this merge has
         // nothing to check its result against.
         Write("files/m/m_part1.bin", older);
         Write("files/m/m_part2.bin", newer);
         Write("files/m/m.bin", "an earlier output");
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.MergeStreamed(Path("files/m/m_part2.bin"), log, {}, c);
       },
       Gbk("操作已取消 ") + Path("files/m/m.bin"), true, ""},
      {"checked merge over an earlier output",  // the set's checksum file came with the split
       [&] {
         clear();
         Text log;
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", older), 3, log));
         Write("files/src/src.bin", "an earlier output");
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.MergeStreamed(Path("files/src/src_part2.bin"), log, {}, c);
       },
       Gbk("操作已取消 ") + Path("files/src/src.bin"), true, ""},
      {"merge checked by its per-part list alone",  // the list is read, and each part checked
       [&] {
         clear();
         Text log;
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", older), 3, log));
         fs::remove(Native("files/src/src.crc"));
         Write("files/src/src.bin", "an earlier output");
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.MergeStreamed(Path("files/src/src_part2.bin"), log, {}, c);
       },
       Gbk("操作已取消 ") + Path("files/src/src.bin"), true, ""},
      {"split with recovery parts over a 5-part set",  // one read writes parts and recovery
       [&] {
         clear();
         Text log;
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", older), 5, log));
         Write("src.bin", newer);
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         s.WriteRecovery(2);
         const JobOutcome outcome = s.SplitByCount(Path("src.bin"), 3, log, {}, c);
         // Recovery is turned off again before returning, so the setting doesn't outlast this run
         // of the shared splitter.
         s.WriteRecovery(0);
         return outcome;
       },
       Gbk("操作已取消 ") + Path("src.bin"), true, ""},
      {"merge that rebuilds a lost part",
       [&] {
         clear();
         Text log;
         splitter_.WriteRecovery(1);
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", older), 3, log));
         splitter_.WriteRecovery(0);
         fs::remove(Native("files/src/src_part2.bin"));
         Write("files/src/src.bin", "an earlier output");
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.MergeStreamed(Path("files/src/src_part1.bin"), log, {}, c);
       },
       Gbk("操作已取消 ") + Path("files/src/src.bin"), true, ""},
      {"merge that rebuilds a damaged part in two halves",  // members longer than a window
       [&] {
         clear();
         Text log;
         splitter_.WriteRecovery(1);
         // Two parts of 530000 bytes are longer than 512 KiB (524288 bytes), so each spans two
         // windows. The byte changed below, 528000, lies 3712 bytes into the second.
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", Pattern(2 * 530000, 23)), 2, log));
         splitter_.WriteRecovery(0);
         std::string part = Read("files/src/src_part2.bin");
         // Flipping one bit keeps the part's length, so only its checksum can tell that it is
         // damaged.
         part[528000] = static_cast<char>(part[528000] ^ 1);  // past the first 512 KiB window
         Write("files/src/src_part2.bin", part);
         Write("files/src/src.bin", "an earlier output");
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.MergeStreamed(Path("files/src/src_part1.bin"), log, {}, c);
       },
       Gbk("操作已取消 ") + Path("files/src/src.bin"), true, ""},
      {"repair of a damaged and a lost part",
       [&] {
         clear();
         Text log;
         splitter_.WriteRecovery(2);
         ASSERT_TRUE(splitter_.SplitByCount(Write("src.bin", older), 3, log));
         splitter_.WriteRecovery(0);
         std::string part = Read("files/src/src_part2.bin");
         // With one part damaged and one removed, the set has lost exactly as many parts as its
         // two recovery parts can replace.
         part[7] = static_cast<char>(part[7] ^ 1);
         Write("files/src/src_part2.bin", part);
         fs::remove(Native("files/src/src_part3.bin"));
       },
       [&](FileSplitter& s, Text& log, const CancelFlag* c) {
         return s.Repair(Path("files/src/src_part1.bin"), log, {}, c);
       },
       Gbk("操作已取消 ") + Path("files/src/src.bin"), true, ""},
  };
  const Fault faults[] = {Fault::kNoSpace, Fault::kReadError, Fault::kShortWrite, Fault::kAfter};

  testing::FaultFiles files;
  // Uses the same output folder as splitter_, so it works on the very sets that prepare made.
  FileSplitter faulty(Path("files"), &files);
  faulty.OverwriteOutput(true);  // "merge over an earlier output" replaces it
  ASSERT_EQ(std::size(scenarios), kFailingStepJobs);
  {
    const Scenario& sc = scenarios[GetParam()];
    SCOPED_TRACE(sc.name);
    sc.prepare();
    // Taken once and compared after every failing run, although prepare runs again before each.
    // This holds only as long as prepare makes the same bytes every time, which is why the
    // contents use fixed seeds.
    const auto before = Snapshot();
    files.Reset();
    Text log;
    ASSERT_TRUE(sc.run(faulty, log, nullptr)) << ToNative(log);
    const auto after = Snapshot();
    // A copy, because `files` goes on to serve the later runs while the loops below still need the
    // steps of the clean one.
    const std::vector<testing::Step> trace = files.Trace();
    const auto named = [&](const char* n) {
      return std::count_if(trace.begin(), trace.end(), [&](const auto& t) { return t.name == n; });
    };
    EXPECT_EQ(named("SyncFile") > 0 && named("SyncFolder") > 0, sc.replaces)
        << "new bytes are flushed only where they replace earlier ones";
    // The loop has no other end, so each job in the table must contain a ReplaceFile step. The
    // index counts from 0 while steps count from 1: an index of 9 means step 10.
    std::size_t firstReplace = 0;
    while (trace[firstReplace].name != "ReplaceFile") ++firstReplace;
    if (*sc.list) {
      // One line a part after its comment, and its writes are steps of the
      // table like the parts' (a temporary each part, the checksum file, the
      // list, and the commit's record).
      ASSERT_TRUE(after.count(sc.list));
      const std::string& list = after.at(sc.list);
      const auto parts = std::count(list.begin(), list.end(), '\n') - 1;
      EXPECT_TRUE(after.count("files/src/src_part" + std::to_string(parts) + ".bin")) << list;
      EXPECT_FALSE(after.count("files/src/src_part" + std::to_string(parts + 1) + ".bin")) << list;
      EXPECT_EQ(named("CreateTempBeside"), parts + 3);
    }

    for (std::size_t step = 1; step <= trace.size(); ++step) {
      for (Fault fault : faults) {
        // Not every fault makes sense for every kind of step, so the pairs that don't fit are
        // passed over.
        if (!testing::FaultFiles::Applies(fault, trace[step - 1].kind)) continue;
        SCOPED_TRACE("step " + std::to_string(step) + " " + trace[step - 1].name + " fault " +
                     std::to_string(static_cast<int>(fault)));
        sc.prepare();
        CancelFlag cancel;
        // With kAfter the callback raises the cancel flag once the step is done, so the job finds
        // itself cancelled between this step and a later one. The flag is new for every run, since
        // a raised one would cancel the next job from the start.
        files.Arm(static_cast<int>(step), fault, [&] { cancel.Cancel(); });
        log = "earlier line\r\n";
        const bool ok = static_cast<bool>(sc.run(faulty, log, &cancel));
        const auto lines = LogLines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "earlier line");
        if (ok) {
          // Step firstReplace + 1 is the first replacement itself. If that is step 10, a cancel
          // right after it must still be undone, and only from step 11 on may the job carry on to
          // the end. Any other fault must make the job fail.
          EXPECT_TRUE(fault == Fault::kAfter && step > firstReplace + 1)
              << "only a cancel that comes too late may let the job finish";
          EXPECT_EQ(Snapshot(), after);
          continue;
        }
        // Hidden files are part of the snapshot, so a temporary, a lock or a commit record left
        // behind fails here as well as a changed part.
        EXPECT_EQ(Snapshot(), before);
        const std::string& newest = lines.front();
        // The newest line has to carry the reason of the fault that was set, not of some later
        // trouble while the job was cleaning up. A cancelled job has no such reason and its line
        // is compared whole.
        switch (fault) {
          case Fault::kNoSpace:
            EXPECT_NE(newest.find(Gbk(" (磁盘空间不足)")), std::string::npos) << newest;
            break;
          case Fault::kReadError:
            EXPECT_NE(newest.find(Gbk(" (读写设备出错)")), std::string::npos) << newest;
            break;
          case Fault::kShortWrite:
            EXPECT_NE(newest.find(Gbk(" (只写入了 ")), std::string::npos) << newest;
            break;
          case Fault::kAfter:
            EXPECT_EQ(newest, sc.cancelled);
            break;
        }
      }
    }
  }
}

// Each index becomes a test of its own, 0 to 8, and picks the row of the scenario table.
INSTANTIATE_TEST_SUITE_P(EveryJob, FailingStepTest, ::testing::Range<std::size_t>(0, kFailingStepJobs));

TEST_F(SplitterTest, MergeJoinsEveryNumberedPartFromOne) {
  std::string whole;
  for (int k = 1; k <= 12; ++k) {
    const std::string piece = Pattern(static_cast<std::size_t>(k * 10), static_cast<unsigned>(k));
    // The base itself holds "_part", in "my_party", so the number has to be taken from the last
    // one in the name. Sorted as text, part 10 would come before part 2; the pieces differ in
    // length and content, so a wrong order changes the result.
    Write("set/my_party_part" + std::to_string(k) + ".rar", piece);
    whole += piece;
  }
  for (int dropped : {1, 7, 12}) {
    Text log;
    ASSERT_TRUE(
        splitter_.MergeStreamed(Path("set/my_party_part" + std::to_string(dropped) + ".rar"), log));
    EXPECT_EQ(Read("set/my_party.rar"), whole)
        << "part 10 follows part 9, whichever part is dropped";
    auto lines = LogLines(log);
    if (dropped != 1) {  // the file the first merge made is kept, not made again
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), AlreadyJoinedLine(Path("set/my_party.rar")));
      lines.erase(lines.begin());
    }
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "my_party_part12.rar");
    EXPECT_EQ(lines.back(), "my_party_part1.rar");
  }
  // This merge gives no log, only its result, and must join the same bytes as the streamed one.
  EXPECT_TRUE(splitter_.MergeInMemory(Path("set/my_party_part3.rar")));
  EXPECT_EQ(Read("set/my_party.rar"), whole);
  EXPECT_EQ(std::distance(fs::directory_iterator(Native("set")), fs::directory_iterator()), 13)
      << "twelve parts and the joined file, no temporary file left";
}

TEST_F(SplitterTest, MergeRefusesASetWithAGapAndJoinsOneThatEnds) {
  Write("g/a_part1.bin", "one");
  Write("g/a_part2.bin", "two");
  Write("g/a_part4.bin", "four");
  Write("g/a.bin", "earlier");
  for (const char* dropped : {"g/a_part1.bin", "g/a_part4.bin"}) {
    Text log;
    EXPECT_FALSE(splitter_.MergeStreamed(Path(dropped), log));
    // Part 4 shows that the set goes on after part 2, so 3 is named as missing whichever part was
    // dropped.
    EXPECT_EQ(LogLines(log),
              std::vector<std::string>{Gbk("分割文件不完整，缺少 ") + Path("g/a_part3.bin")});
    EXPECT_FALSE(splitter_.MergeInMemory(Path(dropped)));
    EXPECT_EQ(Read("g/a.bin"), "earlier") << "nothing is written or replaced";
  }
  // Without part 4 nothing tells that there ever was more: no checksum file or list stands beside
  // these hand-made parts, so parts 1 and 2 count as a whole set.
  fs::remove(Native("g/a_part4.bin"));
  Text log;
  // a.bin holds other bytes than the joined parts, so it isn't taken for the finished result and
  // stands in the way until overwriting is turned on.
  EXPECT_FALSE(splitter_.MergeStreamed(Path("g/a_part2.bin"), log)) << "replaced only when asked";
  EXPECT_EQ(Read("g/a.bin"), "earlier");
  splitter_.OverwriteOutput(true);
  log.clear();
  ASSERT_TRUE(splitter_.MergeStreamed(Path("g/a_part2.bin"), log));
  EXPECT_EQ(Read("g/a.bin"), "onetwo");
  EXPECT_EQ(LogLines(log), (std::vector<std::string>{"a_part2.bin", "a_part1.bin"}));
}

TEST_F(SplitterTest, MergeOfWhatIsNotASetWritesNothing) {
  struct Case {
    const char* dropped;
    bool logs;
  } cases[] = {
      {"n/joined.zip", false},      // no infix: not a part at all
      {"n/PART_PART2.zip", false},  // the infix is matched with its case
      {"n/my_party.zip", true},     // holds "_part" but there is no part 1
      {"n/solo_part2.zip", true},   // part 1 missing
  };
  // my.zip and solo.zip are the names that merges from "my_party.zip" and "solo_part2.zip" would
  // write to, so their content shows whether anything was written.
  Write("n/joined.zip", "keep");
  Write("n/my.zip", "keep");
  Write("n/solo.zip", "keep");
  for (const Case& c : cases) {
    Write(c.dropped, "p");
    Text log = "before\r\n";
    EXPECT_FALSE(splitter_.MergeStreamed(Path(c.dropped), log)) << c.dropped;
    // The "before" line is counted too: 2 means that one message was added, and 1 that the log was
    // left as it was.
    EXPECT_EQ(LogLines(log).size(), c.logs ? 2u : 1u) << c.dropped;
    EXPECT_FALSE(splitter_.MergeInMemory(Path(c.dropped)));
  }
  EXPECT_EQ(Read("n/my.zip"), "keep");
  EXPECT_EQ(Read("n/solo.zip"), "keep");
  EXPECT_FALSE(fs::exists(Native("n/PART.zip")));
}

TEST_F(SplitterTest, FailedMergeKeepsTheEarlierOutput) {
  Write("k/doc_part1.txt", "1");
  Write("k/doc_part2.txt", "2");
  Write("k/doc.txt", "precious");
  splitter_.OverwriteOutput(true);  // kept even where replacing is allowed
  // Opened without a share mode, the handle keeps the merge from reading part 2, while part 1 can
  // still be read.
  FileHandle held = FileOpen(Path("k/doc_part2.txt")).value;  // held exclusively elsewhere
  ASSERT_NE(held, kInvalidHandle);
  Text log;
  EXPECT_FALSE(splitter_.MergeStreamed(Path("k/doc_part1.txt"), log));
  EXPECT_FALSE(splitter_.MergeInMemory(Path("k/doc_part1.txt")));
  FileClose(held);
  EXPECT_EQ(Read("k/doc.txt"), "precious");
  EXPECT_NE(LogLines(log).front().find("doc_part2.txt"), std::string::npos);
  // The three entries are the two parts and the earlier doc.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(Native("k")), fs::directory_iterator()), 3)
      << "no temporary file is left behind";

  // The same call succeeds once the handle is closed, so it was the held part and nothing else
  // that made the merges fail.
  ASSERT_TRUE(splitter_.MergeStreamed(Path("k/doc_part1.txt"), log));
  EXPECT_EQ(Read("k/doc.txt"), "12");
}

TEST_F(SplitterTest, AResplitReplacesTheWholeEarlierSet) {
  const std::string content = Pattern(1000, 9);
  const Text source = Write("r.bin", content);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(source, 5, log));
  Write("files/r/r_part12.bin", "a part of some older set");  // beyond a gap: stale as well
  Write("files/r/r_part03.bin", "not a part name");
  Write("files/r/r.bin", "an earlier output stays");
  const std::string newer = Pattern(999, 10);
  Write("r.bin", newer);
  log.clear();
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log));
  // Only files written are listed and counted. The removal of parts 4, 5 and 12 leaves no line.
  EXPECT_EQ(LogLines(log),
            (std::vector<std::string>{Gbk("已写入 5 个文件，都在文件夹 ") + Path("files/r"), "r.sfv",
                                      "r.crc", "r_part3.bin", "r_part2.bin", "r_part1.bin"}));
  EXPECT_EQ(PartSizes("r", ".bin"), (std::vector<std::int64_t>{333, 333, 333}));
  EXPECT_FALSE(fs::exists(Native("files/r/r_part4.bin")));
  EXPECT_FALSE(fs::exists(Native("files/r/r_part12.bin")));
  EXPECT_EQ(Read("files/r/r_part03.bin"), "not a part name");
  EXPECT_EQ(Read("files/r/r.bin"), "an earlier output stays");
  // r.bin still holds the earlier output and differs from the new parts, so the merge needs leave
  // to replace it.
  splitter_.OverwriteOutput(true);
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/r/r_part1.bin"), log));
  EXPECT_EQ(Read("files/r/r.bin"), newer);
}

TEST_F(SplitterTest, ALinkAtAPartNameIsReplacedNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "links and named pipes at part names are shown on POSIX systems";
#endif
  const fs::path victim = Native("victim.txt");
  Write("victim.txt", "must stay");
  fs::create_directories(Native("files/s"));
  // Writing through this link would change victim.txt. The split has to put a new file in the
  // link's place instead, which the checks after it confirm from both sides.
  fs::create_symlink(victim, Native("files/s/s_part1.bin"));
  fs::create_symlink(victim, Native("files/s/s_part3.bin"));  // a stale part that is a link
  const std::string content = Pattern(100, 11);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Write("s.bin", content), 2, log)) << ToNative(log);
  EXPECT_EQ(Read("victim.txt"), "must stay");
  EXPECT_FALSE(fs::is_symlink(Native("files/s/s_part1.bin")));
  // symlink_status looks at the link itself. A plain exists() follows it, and would take a link
  // whose target is gone for no file at all.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Native("files/s/s_part3.bin"))));
  EXPECT_EQ(Read("files/s/s_part1.bin") + Read("files/s/s_part2.bin"), content);
  // The merge's output name: a folder or a pipe there is refused, a link replaced.
  fs::create_directory(Native("files/s/s.bin"));
  Text refused;
  // The folder, the pipe and the link take turns at the output's name, each removed before the
  // next is made, so each refusal has a single cause.
  EXPECT_FALSE(splitter_.MergeStreamed(Path("files/s/s_part1.bin"), refused));
  EXPECT_EQ(LogLines(refused).front(), Gbk("无法保存合并文件 ") + Path("files/s/s.bin") + " (" +
                                           Gbk("这里是一个文件夹") + ")");
  EXPECT_TRUE(fs::is_directory(Native("files/s/s.bin")));
  fs::remove(Native("files/s/s.bin"));
  ASSERT_TRUE(testing::MakeFifo(Native("files/s/s.bin")));
  refused.clear();
  EXPECT_FALSE(splitter_.MergeStreamed(Path("files/s/s_part1.bin"), refused));
  EXPECT_EQ(LogLines(refused).front(),
            Gbk("无法保存合并文件 ") + Path("files/s/s.bin") + " (" + Gbk("不是普通文件") + ")");
  fs::remove(Native("files/s/s.bin"));
  fs::create_symlink(victim, Native("files/s/s.bin"));
  refused.clear();
  EXPECT_FALSE(splitter_.MergeStreamed(Path("files/s/s_part1.bin"), refused))
      << "a link is never the joined result: replaced only when asked";
  EXPECT_TRUE(fs::is_symlink(Native("files/s/s.bin")));
  splitter_.OverwriteOutput(true);
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/s/s_part1.bin"), log));
  EXPECT_EQ(Read("victim.txt"), "must stay");
  EXPECT_EQ(Read("files/s/s.bin"), content);
}

TEST_F(SplitterTest, PipesAndDevicesAreRefusedWithoutWaiting) {
  if (!testing::MakeFifo(Native("pipe.bin"))) GTEST_SKIP() << testing::kNoFifos;
  fs::create_directory(Native("folder.bin"));
  struct Case {
    Text path;
    Text reason;
  } cases[] = {
      {Path("pipe.bin"), Gbk("不是普通文件")},
      {"/dev/zero", Gbk("不是普通文件")},
      {Path("folder.bin"), Gbk("这里是一个文件夹")},
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode < 2; ++mode) {
      Text log;
      // The split runs on another thread because opening a pipe with no writer can wait without
      // end, and a wait can't be turned into a test failure from the thread that is stuck.
      auto job = std::async(std::launch::async, [&] {
        return mode == 0 ? splitter_.SplitByCount(c.path, 2, log)
                         : splitter_.SplitBySize(c.path, 10, log);
      });
      if (job.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Free a split that waits on the pipe, so the test ends with its failure.
        ADD_FAILURE() << ToNative(c.path) << " made the split wait";
        testing::FreeFifoReader(Native("pipe.bin"));
        // The job refers to this round's log and case, so it must have ended before the loop goes
        // on, even when it has already failed the test.
        job.wait();
        continue;
      }
      EXPECT_FALSE(job.get());
      EXPECT_EQ(LogLines(log),
                std::vector<std::string>{Gbk("无法打开文件 ") + c.path + " (" + c.reason + ")"});
    }
  }
  EXPECT_FALSE(fs::exists(Native("files")));
}

TEST_F(SplitterTest, NamesThatAreNotUtf8SplitAndMergeUnderTheirOwnName) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: no name there is a byte string that is not UTF-8";
#endif
  const std::string latin1 = "caf\xe9";
  const std::string lookalike = "caf\xef\xbf\xbd";  // what a lossy conversion would give
  const std::string content = Pattern(1000, 12);
  // If the name were converted with its bad byte replaced, the split or the merge would land on
  // this file's name. Its content is checked again at the end.
  Write(lookalike + ".bin", "another file");
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Write(latin1 + ".bin", content), 3, log));
  EXPECT_EQ(PartSizes(latin1, ".bin"), (std::vector<std::int64_t>{333, 333, 334}));
  EXPECT_FALSE(fs::exists(Native("files/" + lookalike)));
  Text mergeLog;
  ASSERT_TRUE(
      splitter_.MergeStreamed(Path("files/" + latin1 + "/" + latin1 + "_part2.bin"), mergeLog));
  EXPECT_EQ(Read("files/" + latin1 + "/" + latin1 + ".bin"), content);
  const std::vector<std::string> lines = LogLines(mergeLog);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(ToNative(lines[0]).find(" (校验文件 " + latin1 + ".crc，"), std::string::npos);
  EXPECT_EQ(ToNative(lines[1]), latin1 + "_part3.bin");
  EXPECT_EQ(Read(lookalike + ".bin"), "another file");
}

TEST_F(SplitterTest, OneJobPerSetAndTheNextCleansUp) {
  const std::string content = Pattern(3000, 13);
  const Text source = Write("j.bin", content);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log));
  const Text busy = Gbk("另一个任务正在使用这组文件 ") + Path("files/j/j.bin");

  // While a split of the set runs, a merge and a second split of it fail at once.
  testing::FaultFiles files;
  FileSplitter first(Path("files"), &files);
  int tried = 0;
  // Steps count from 1, so step 0 strikes nothing: this run only records the steps. It splits over
  // an existing set just as the next run does, which keeps the two alike up to the first copy.
  files.Arm(0, testing::Fault::kAfter);
  ASSERT_TRUE(first.SplitByCount(source, 3, log));
  std::size_t copy = 0;
  while (files.Trace()[copy].name != "FileCopyRange") ++copy;
  // copy is an index from 0, so the step is one more. The callback runs in the middle of the first
  // splitter's job, while that job holds the set's lock; both attempts have to return at once,
  // because waiting for the lock here could never end.
  files.Arm(static_cast<int>(copy + 1), testing::Fault::kAfter, [&] {
    Text second;
    EXPECT_FALSE(splitter_.MergeStreamed(Path("files/j/j_part1.bin"), second));
    EXPECT_EQ(LogLines(second), std::vector<std::string>{busy});
    second.clear();
    EXPECT_FALSE(splitter_.SplitBySize(source, 100, second));
    EXPECT_EQ(LogLines(second), std::vector<std::string>{busy});
    ++tried;
  });
  log.clear();
  ASSERT_TRUE(first.SplitByCount(source, 2, log)) << ToNative(log);
  // If the callback didn't run, the checks inside it would be skipped without a word. The counter
  // shows that it ran, and only once.
  EXPECT_EQ(tried, 1);
  EXPECT_EQ(PartSizes("j", ".bin"), (std::vector<std::int64_t>{1500, 1500}));

  // Temporaries of killed jobs on the set go with the next job; others stay.
  for (const char* t : {"files/j/.j_part2.bin.part-a1B2c3", "files/j/.j.bin.part-XYZ123",
                        "files/j/.j_part9.bin.part-000000"}) {
    // These names are a dot, the final name, ".part-" and six letters or digits. The one for part
    // 9 goes too, although the set has only two parts.
    Write(t, "left by a killed job");
  }
  Write("files/j/.k.bin.part-a1B2c3", "another set's");
  // Seven characters follow ".part-" instead of six, so the name doesn't fit and the file is kept.
  Write("files/j/.j.bin.part-notours", "not a temporary name");
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/j/j_part1.bin"), log));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Native("files/j"))) {
    names.push_back(e.path().filename().string());
  }
  // A folder is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".j.bin.part-notours", ".k.bin.part-a1B2c3", "j.bin",
                                             "j.crc", "j.sfv", "j_part1.bin", "j_part2.bin"}));
}

TEST_F(SplitterTest, ASourceThatChangesWhileItIsSplitFailsNamingIt) {
  const Text source = Write("grow.bin", Pattern(3000, 14));
  Write("files/grow/grow_part1.bin", "earlier");
  testing::FaultFiles files;
  FileSplitter splitter(Path("files"), &files);
  Text log;
  ASSERT_TRUE(splitter.SplitByCount(source, 3, log));
  // One copy step for each part: the cases below use the first two to change the source at a known
  // point of the split.
  std::vector<int> copies;  // the steps that copy, 1-based
  for (std::size_t i = 0; i < files.Trace().size(); ++i) {
    if (files.Trace()[i].name == "FileCopyRange") copies.push_back(static_cast<int>(i + 1));
  }
  ASSERT_EQ(copies.size(), 3u);
  // Puts back what stood before the recorded run, so that the later runs go through the same steps
  // and the recorded numbers still fit.
  fs::remove_all(Native("files/grow"));
  Write("files/grow/grow_part1.bin", "earlier");
  // Parts are 1000 bytes each. Growing to 3500 or shrinking to 2500 after a copy is reported with
  // both sizes. At 1100 bytes just before the second copy, that copy wants bytes 1000 to 2000 and
  // finds only 100, which gives a reason of its own.
  struct Case {
    std::size_t size;  // the source's new size
    int step;          // changed right after this step
    std::string reason;
  } cases[] = {
      {3500, copies[0], Gbk("大小从 3000 字节变为 3500 字节")},
      {2500, copies[1], Gbk("大小从 3000 字节变为 2500 字节")},
      {1100, copies[1] - 1, "the file is shorter than expected"},  // before part 2 is read
  };
#ifdef _WIN32
  // The split opens its source sharing reads only: nobody can change it
  // meanwhile, and the split goes through.
  Write("grow.bin", Pattern(3000, 14));
  std::error_code refused;
  files.Arm(copies[0], testing::Fault::kAfter,
            [&] { fs::resize_file(Native("grow.bin"), 3500, refused); });
  EXPECT_TRUE(splitter.SplitByCount(source, 3, log)) << ToNative(log);
  EXPECT_TRUE(refused) << "the source was changed while it was split";
  EXPECT_EQ(fs::file_size(Native("grow.bin")), 3000u);
  return;
#endif
  for (const Case& c : cases) {
    // Each case changes the length of the source, so it is written again with the same 3000 bytes
    // first.
    Write("grow.bin", Pattern(3000, 14));
    files.Arm(c.step, testing::Fault::kAfter, [&] { fs::resize_file(Native("grow.bin"), c.size); });
    log.clear();
    EXPECT_FALSE(splitter.SplitByCount(source, 3, log));
    EXPECT_EQ(LogLines(log), std::vector<std::string>{Gbk("文件在分割时被改动 ") + source + " (" +
                                                      c.reason + ")"});
    // The copies had already begun when the source changed, yet the earlier part 1 is still in
    // place: new parts take their final names only after the source has proved unchanged.
    EXPECT_EQ(Read("files/grow/grow_part1.bin"), "earlier");
    EXPECT_FALSE(fs::exists(Native("files/grow/grow_part2.bin")));
  }
}

TEST_F(SplitterTest, RandomSplitsMergeBackByteForByte) {
  // The seed is fixed, so every run goes through the same forty sizes, counts and part sizes, and
  // a failing round can be repeated by its number.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = rng() % 200000;
    const std::string content = Pattern(size, rng());
    const std::string base = "rt" + std::to_string(round);
    const Text source = Write(base + ".dat", content);
    Text log;
    if (round % 2 == 0) {
      const int count = 1 + static_cast<int>(rng() % 20);
      ASSERT_TRUE(splitter_.SplitByCount(source, count, log));
      ASSERT_EQ(PartSizes(base, ".dat").size(), static_cast<std::size_t>(count));
    } else {
      // The lower bound keeps the number of parts near 300. Without it a source of 199999 bytes
      // could be cut into single bytes, far above the 1000 parts a split makes without leave.
      const std::int64_t partSize = std::max<std::int64_t>(1 + rng() % 50000, size / 300);
      ASSERT_TRUE(splitter_.SplitBySize(source, partSize, log));
    }
    const auto parts = PartSizes(base, ".dat");
    if (parts.empty()) continue;  // an empty source split by size has no part
    const int dropped = 1 + static_cast<int>(rng() % parts.size());
    Text mergeLog;
    ASSERT_TRUE(splitter_.MergeStreamed(
        Path("files/" + base + "/" + base + "_part" + std::to_string(dropped) + ".dat"), mergeLog));
    ASSERT_EQ(Read("files/" + base + "/" + base + ".dat"), content) << "round " << round;
  }
}

TEST_F(SplitterTest, ProgressReachesTheTotal) {
  const std::string content = Pattern(300000, 4);
  std::int64_t lastDone = -1, lastTotal = -1;
  bool monotonic = true;
  // Notes whether the count ever goes back and keeps the last pair reported. The total is the size
  // of the source, so the checksum files written beside the parts don't count towards it.
  JobProgress progress = [&](std::int64_t done, std::int64_t total) {
    if (done < lastDone) monotonic = false;
    lastDone = done;
    lastTotal = total;
  };
  Text log;
  ASSERT_TRUE(splitter_.SplitBySize(Write("p.bin", content), 100000, log, progress));
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(lastDone, 300000);
  EXPECT_EQ(lastTotal, 300000);
  // Set back so that the 300000 left over from the split can't pass for the merge's own last
  // report.
  lastDone = -1;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/p/p_part1.bin"), log, progress));
  EXPECT_EQ(lastDone, 300000);
  EXPECT_EQ(lastTotal, 300000);
}

// A job's outcome says how it ended, what failed and the file; the newest log
// line is the one made from it (a name of no set leaves none).
TEST_F(SplitterTest, OutcomesNameWhatFailedAndMakeTheNewestLine) {
  const Text source = Write("o.bin", Pattern(3000, 30));
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log));
  const Text output = Path("files/o/o.bin");
  const Text lockPath = Path("files/o/.o.bin.qihe-lock");
  CancelFlag raised;
  raised.Cancel();
  // The cases run in this order on one set. Those that take or block the lock undo it before they
  // return, while the damage done in "mismatch" stays, because "check mismatch" depends on it.
  struct Case {
    const char* name;
    std::function<JobOutcome(Text&)> run;
    JobStatus status;
    JobFailure failure;
    Text file;
  } cases[] = {
      {"open failed", [&](Text& l) { return splitter_.SplitByCount(Path("none.bin"), 2, l); },
       JobStatus::kFailed, JobFailure::kOpen, Path("none.bin")},
      {"count refused", [&](Text& l) { return splitter_.SplitByCount(source, 0, l); },
       JobStatus::kFailed, JobFailure::kBadCount, source},
      {"set busy",
       [&](Text& l) {
         // Takes the set's lock as another job would. It has to be released before returning, or
         // the later cases would find the set busy too.
         const FileHandle lock = LockFile(lockPath).value;
         EXPECT_NE(lock, kInvalidHandle);
         JobOutcome r = splitter_.MergeStreamed(Path("files/o/o_part2.bin"), l);
         UnlockFile(lock, lockPath);
         return r;
       },
       JobStatus::kFailed, JobFailure::kSetBusy, output},
      {"lock file refused",
       [&](Text& l) {
         fs::create_directories(Native("files/o/.o.bin.qihe-lock"));
         JobOutcome r = splitter_.SplitByCount(source, 3, l);
         fs::remove(Native("files/o/.o.bin.qihe-lock"));
         return r;
       },
       JobStatus::kFailed, JobFailure::kLock, lockPath},
      {"cancelled", [&](Text& l) { return splitter_.SplitBySize(source, 1000, l, {}, &raised); },
       JobStatus::kCancelled, JobFailure::kNone, source},
      {"no set", [&](Text& l) { return splitter_.MergeStreamed(source, l); }, JobStatus::kFailed,
       JobFailure::kNotASet, source},
      {"mismatch",
       [&](Text& l) {
         // The new part has the right length and other bytes, so only the checksum can refuse it.
         Write("files/o/o_part2.bin", Pattern(1000, 31));
         return splitter_.MergeStreamed(Path("files/o/o_part1.bin"), l);
       },
       JobStatus::kFailed, JobFailure::kMismatch, output},
      {"check mismatch", [&](Text& l) { return splitter_.Verify(Path("files/o/o_part3.bin"), l); },
       JobStatus::kFailed, JobFailure::kSetMismatch, output},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = "earlier\r\n";
    const JobOutcome r = c.run(log);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.IsCancelled(), c.status == JobStatus::kCancelled);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.file, c.file);
    const Text line = JobOutcomeLine(r);
    // Dropping a file that is part of no set is not treated as an error to report: the outcome
    // still tells the caller, but its line is empty and the log stays untouched.
    if (c.failure == JobFailure::kNotASet) {
      EXPECT_EQ(line, "");
      EXPECT_EQ(log, "earlier\r\n");
    } else {
      EXPECT_EQ(LogLines(log).front(), line);
    }
  }
  Text l;
  const JobOutcome open = splitter_.SplitByCount(Path("none.bin"), 2, l);
  EXPECT_EQ(open.error.code, FileErrorCode::kNotFound);
  EXPECT_EQ(JobOutcomeLine(open), Gbk("无法打开文件 ") + Path("none.bin") + " (" +
                                      Gbk("文件或文件夹不存在") + ")");
}

// The disk, except that nothing in one folder can be changed: as a set on a
// CD or a read-only share is, whoever the user. Keeps the paths of the locks
// taken.
class ReadOnlyFolder : public FileSystem {
 public:
  // The folder has to be given with its ending slash, since paths are compared with it as plain
  // text.
  explicit ReadOnlyFolder(Text folder) : folder_(std::move(folder)) {}
  std::vector<Text> locks;

  FileError LockFile(const Text& lockPath, FileHandle* lock) override {
    *lock = kInvalidHandle;
    if (In(lockPath)) return Denied();
    // Refused locks are not kept, so after a merge that worked the last entry is the lock it used.
    locks.push_back(lockPath);
    return disk_.LockFile(lockPath, lock);
  }
  FileError CreateTempBeside(const Text& besidePath, FileHandle* handle, Text* temp) override {
    *handle = kInvalidHandle;
    return In(besidePath) ? Denied() : disk_.CreateTempBeside(besidePath, handle, temp);
  }
  FileError ReplaceFile(const Text& from, const Text& to) override {
    // Both ends are checked, because moving a file out of the folder changes the folder as much as
    // moving one in.
    return In(from) || In(to) ? Denied() : disk_.ReplaceFile(from, to);
  }
  FileError RemoveFile(const Text& path) override {
    return In(path) ? Denied() : disk_.RemoveFile(path);
  }
  FileError SetAside(const Text& path, Text* aside) override {
    return In(path) ? Denied() : disk_.SetAside(path, aside);
  }
  FileError CreateFolder(const Text& path) override {
    return In(path) ? Denied() : disk_.CreateFolder(path);
  }
  FileError RemoveFolder(const Text& path) override {
    return In(path) ? Denied() : disk_.RemoveFolder(path);
  }

 private:
  // A match means that the path begins with the folder's text. With "files/cd/" this takes in
  // everything below the folder but neither "files/cd.bin" nor a neighbour such as "files/cd2/".
  bool In(const Text& path) const { return path.rfind(folder_, 0) == 0; }
  static FileError Denied() { return {FileErrorCode::kAccessDenied, "Permission denied"}; }
  Text folder_;
  FileSystem& disk_ = FileSystem::Default();
};

// A set in a folder that can't be written merges into the folder it is told
// to, even when a member has to be rebuilt from its recovery parts: the
// joined file, its temporaries and the lock go there, and the set's folder
// is left exactly as it was. Merged in place, it fails on its lock.
TEST_F(SplitterTest, ASetInAReadOnlyFolderMergesIntoAnotherFolder) {
  const std::string content = Pattern(30000, 17);
  const Text source = Write("cd.bin", content);
  Text log;
  splitter_.WriteRecovery(1);
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log)) << log;
  fs::remove(Native("files/cd/cd_part2.bin"));  // lost: the merge rebuilds it
  fs::create_directories(Native("out"));
  const auto before = Snapshot();

  ReadOnlyFolder files(Path("files/cd/"));
  // The merger gets an empty output folder and starts out merging in place, next to the parts,
  // until MergeInto names another folder.
  FileSplitter merger({}, &files);
  log.clear();
  const JobOutcome inPlace = merger.MergeStreamed(Path("files/cd/cd_part1.bin"), log);
  EXPECT_EQ(inPlace.failure, JobFailure::kLock) << log;
  EXPECT_EQ(Snapshot(), before);

  merger.MergeInto(Path("out"));
  log.clear();
  ASSERT_TRUE(merger.MergeStreamed(Path("files/cd/cd_part1.bin"), log)) << log;
  EXPECT_EQ(Read("out/cd.bin"), content);
  EXPECT_EQ(files.locks.back(), Path("out/.cd.bin.qihe-lock"));
  auto after = Snapshot();
  // Once the joined file is taken out of the list, the two snapshots must be equal. The folder
  // "out" was made before the first one, so it doesn't count as a difference.
  EXPECT_EQ(after.erase("out/cd.bin"), 1u);
  EXPECT_EQ(after, before) << "nothing else made, nothing left behind";
}

// A lock file that can't be created or opened is named as such, with the
// system's reason, by split and merge alike; nothing is written.
TEST_F(SplitterTest, ALockFileThatCantBeOpenedSaysSo) {
  const Text source = Write("k.bin", Pattern(300, 5));
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log));
  fs::create_directories(Native("files/k/.k.bin.qihe-lock"));  // a folder at the lock's name
  const std::string head = Gbk("无法创建锁文件 ") + Path("files/k/.k.bin.qihe-lock") + " (";
  // A split and a merge of the same set take the same lock, so both have to give the same line.
  const std::function<JobOutcome(Text&)> jobs[] = {
      [&](Text& l) { return splitter_.SplitByCount(source, 2, l); },
      [&](Text& l) { return splitter_.MergeStreamed(Path("files/k/k_part2.bin"), l); },
  };
  for (const auto& job : jobs) {
    log.clear();
    const JobOutcome r = job(log);
    EXPECT_EQ(r.failure, JobFailure::kLock);
    EXPECT_NE(r.error.message, "");
    const auto lines = LogLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(lines[0].back(), ')');
    if (kPosixReasons) {
      EXPECT_EQ(lines[0], head + Gbk("这里是一个文件夹") + ")");
    }
  }
  // Split in two, the 300 bytes would have given 150 and 150; three parts of 100 are still the
  // first split's.
  EXPECT_EQ(PartSizes("k", ".bin"), (std::vector<std::int64_t>{100, 100, 100}));
  EXPECT_FALSE(fs::exists(Native("files/k/k.bin")));
}

// Above a thousand parts a split asks first: the engine refuses it, naming the
// count and the part size, before it makes a folder or takes a lock; once
// many parts are allowed the same split goes ahead. A thousand parts need
// no leave.
TEST_F(SplitterTest, MoreThanAThousandPartsAreRefusedUntilAllowed) {
  // partBytes is the size of the parts before the last: 3000 bytes in 1001 parts give 2 each,
  // rounded down, and the last would take the other 1000. "even.bin" has exactly 1000 parts, the
  // most that are made without leave.
  struct Case {
    std::string name;
    std::size_t bytes;
    std::int64_t count;  // 0 splits by size
    std::int64_t partSize;
    std::int64_t parts;  // the cut's parts; above 1000 it is refused
    std::int64_t partBytes;
  } cases[] = {
      {"bytes.bin", 1001, 0, 1, 1001, 1},
      {"count.bin", 3000, 1001, 0, 1001, 2},
      {"fours.bin", 5000, 0, 4, 1250, 4},
      {"even.bin", 2000, 1000, 0, 1000, 2},
  };
  const auto split = [](FileSplitter& s, const Case& c, const Text& path, Text& log) {
    return c.count ? s.SplitByCount(path, static_cast<std::int32_t>(c.count), log)
                   : s.SplitBySize(path, c.partSize, log);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text source = Write(c.name, Pattern(c.bytes, 3));
    const std::string base = c.name.substr(0, c.name.find('.'));
    Text log;
    const JobOutcome outcome = split(splitter_, c, source, log);
    if (c.parts <= FileSplitter::kPartLimit) {
      EXPECT_TRUE(outcome);
      EXPECT_EQ(PartSizes(base, ".bin").size(), static_cast<std::size_t>(c.parts));
      continue;
    }
    EXPECT_EQ(outcome.failure, JobFailure::kManyParts);
    EXPECT_EQ(outcome.count, c.parts);
    EXPECT_EQ(outcome.size, c.partBytes);
    EXPECT_EQ(LogLines(log),
              std::vector<std::string>{Gbk("分割文件太多: 将生成 ") + std::to_string(c.parts) +
                                       Gbk(" 个分割文件，每个 ") + std::to_string(c.partBytes) +
                                       Gbk(" 字节，超过 1000 个，没有写入任何文件 ") + source});
    EXPECT_FALSE(fs::exists(Native("files/" + base))) << "nothing is made before the answer";
  }
  // Allowed, the first refused split is made (one suffices: every file costs
  // under Wine).
  FileSplitter allowed = splitter_;
  // The leave is given to a copy, so splitter_ keeps refusing. The source is the file the first
  // case left in the test folder.
  allowed.AllowManyParts(true);
  Text log;
  ASSERT_TRUE(split(allowed, cases[0], Path("bytes.bin"), log)) << log;
  EXPECT_EQ(PartSizes("bytes", ".bin"), std::vector<std::int64_t>(1001, 1));
}

// What the limited cuts make of the sizes around a thousand full parts, a
// by-count split raised to the size limit's minimum included; and the cut a
// caller can ask for before it splits.
TEST_F(SplitterTest, AThousandFullPartsStayWithinReach) {
  // One byte above 1000 full parts shows the difference in rounding: by count the minimum stays
  // 1000 and the last part is one byte longer than the limit, while by size a part 1001 would be
  // needed and the cut is refused. 2 * kLimit is lowered to kLimit, which gives 1000 parts and not
  // 500.
  struct Case {
    CutRule rule;
    std::int64_t size;
    std::int64_t parts;  // 0: refused
  } cases[] = {
      {ByCount(1, true), 1000 * kLimit, 1000}, {ByCount(1, true), 1000 * kLimit + 1, 1000},
      {ByCount(1, true), 1001 * kLimit, 0},    {BySize(kLimit), 1000 * kLimit, 1000},
      {BySize(kLimit), 1000 * kLimit + 1, 0},  {BySize(2 * kLimit), 1000 * kLimit, 1000},
      {ByCount(1001, false), 5000, 0},         {BySize(1), 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Text unused;
    const JobProgress none;
    JobLog cutLog(&unused, none);
    Cut cut;
    // The rule works on a size alone, with no file behind it, so sizes of a thousand full parts
    // cost nothing to try.
    const JobOutcome made = AtMostParts(FileSplitter::kPartLimit, c.rule)(c.size, cutLog, &cut);
    EXPECT_EQ(made.Ok(), c.parts != 0);
    if (c.parts) {
      EXPECT_EQ(cut.count, c.parts);
    } else {
      EXPECT_EQ(made.failure, JobFailure::kManyParts);
    }
  }

  const Text small = Write("small.bin", "0123456789");
  // 10 bytes in 3 parts are planned as 3 bytes each, the last taking 4. A plan that can't be made
  // comes back with both numbers 0 and no reason, so a caller has to look at the count before
  // using it.
  struct Planned {
    Cut cut;
    std::int64_t count, partSize;
  } planned[] = {
      {splitter_.PlanByCount(small, 3), 3, 3},
      {splitter_.PlanBySize(small, 4), 3, 4},
      {splitter_.PlanBySize(small, 1), 10, 1},
      {splitter_.PlanByCount(small, 11), 0, 0},  // refused: more parts than bytes
      {splitter_.PlanBySize(Path("missing.bin"), 4), 0, 0},
      {splitter_.PlanBySize(Write("empty.bin", ""), 4), 0, 0},
  };
  for (const Planned& p : planned) {
    EXPECT_EQ(p.cut.count, p.count);
    EXPECT_EQ(p.cut.partSize, p.partSize);
  }
  EXPECT_FALSE(fs::exists(Native("files")));
}

// A source above the size limit: the raised count is held to the limit too.
TEST_F(SplitterTest, TheRaisedCountOfALargeSourceIsHeldToTheLimitToo) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse source of 200 GB can't be made under Wine";
#endif
  const Text source = Sparse("vast.img", 1001 * kLimit, {{0, "A"}});
  Text log;
  const JobOutcome outcome = splitter_.SplitByCount(source, 2, log);
  EXPECT_EQ(outcome.failure, JobFailure::kManyParts);
  EXPECT_EQ(outcome.count, 1001);
  EXPECT_EQ(outcome.size, kLimit);
  const auto lines = LogLines(log);
  // Two lines: the refusal on top and, below it, the earlier message that the count was raised
  // from 2.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back(), Gbk("文件太大，最少分割 1001 个文件"));
  EXPECT_FALSE(fs::exists(Native("files")));
  // Planning gives the 1001 parts that the split just refused: a plan is not held to the part
  // limit, so a caller can learn the count and ask before it splits.
  const Cut planned = splitter_.PlanByCount(source, 2);
  EXPECT_EQ(planned.count, 1001);
  EXPECT_EQ(planned.partSize, kLimit);
  // The part size is lowered to the limit in a plan too; at 4 * kLimit the source would need only
  // 251 parts.
  EXPECT_EQ(splitter_.PlanBySize(source, 4 * kLimit).count, 1001);
}

}  // namespace
}  // namespace qihe
