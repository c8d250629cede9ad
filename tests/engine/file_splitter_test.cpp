#include "engine/file_splitter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kLimit = FileSplitter::kSizeLimit;

std::vector<std::string> LogLines(const Text& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    EXPECT_NE(end, Text::npos) << "every log line ends in CRLF";
    if (end == Text::npos) break;
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class SplitterTest : public ::testing::Test {
 protected:
  SplitterTest() : splitter_(FromNative(dir_.path() + "/files")) {}

  std::string Native(const std::string& rel) const { return dir_.path() + "/" + rel; }
  Text Path(const std::string& rel) const { return FromNative(Native(rel)); }
  Text Write(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(Native(rel)).parent_path());
    std::ofstream(Native(rel), std::ios::binary) << content;
    return Path(rel);
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Native(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sizes of base_part1.ext, base_part2.ext, ... in files/<base>/.
  std::vector<std::int64_t> PartSizes(const std::string& base, const std::string& suffix) const {
    std::vector<std::int64_t> sizes;
    for (int k = 1;; ++k) {
      const std::string p = Native("files/" + base + "/" + base + "_part" + std::to_string(k) + suffix);
      if (!fs::exists(p)) break;
      sizes.push_back(static_cast<std::int64_t>(fs::file_size(p)));
    }
    return sizes;
  }
  // Makes a sparse file of `size` bytes holding `marks` at the given offsets.
  Text Sparse(const std::string& rel, std::int64_t size,
              const std::vector<std::pair<std::int64_t, std::string>>& marks) {
    int fd = ::open(Native(rel).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [offset, text] : marks) {
      EXPECT_EQ(::pwrite(fd, text.data(), text.size(), offset), static_cast<ssize_t>(text.size()));
    }
    ::close(fd);
    return Path(rel);
  }

  testing::TempDir dir_;
  FileSplitter splitter_;
};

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

TEST_F(SplitterTest, SplitByCountCutsEqualPartsAndTheLastTakesTheRest) {
  struct Case {
    std::size_t size;
    int count;
    std::vector<std::int64_t> parts;
  } cases[] = {
      {1000, 3, {333, 333, 334}},
      {3, 5, {0, 0, 0, 0, 3}},
      {0, 4, {0, 0, 0, 0}},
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
    std::string joined;
    for (std::size_t k = 1; k <= c.parts.size(); ++k) {
      joined += Read("files/" + base + "/" + base + "_part" + std::to_string(k) + ".bin");
    }
    EXPECT_EQ(joined, content) << base;
  }
}

TEST_F(SplitterTest, LogListsPartNamesNewestFirst) {
  const Text source = Write("data/backup.2024.zip", Pattern(1000, 1));
  Text log = "old\r\n";
  ASSERT_TRUE(splitter_.SplitByCount(source, 3, log));
  EXPECT_EQ(LogLines(log), (std::vector<std::string>{"backup.2024_part3.zip", "backup.2024_part2.zip",
                                                      "backup.2024_part1.zip", "old"}));
  EXPECT_TRUE(fs::is_directory(Native("files/backup.2024")));
}

TEST_F(SplitterTest, SplitBySizeCountsPartsByCeiling) {
  struct Case {
    std::size_t size;
    std::int64_t partSize;
    std::vector<std::int64_t> parts;
  } cases[] = {
      {10, 5, {5, 5}},
      {10, 4, {4, 4, 2}},
      {10, 10, {10}},
      {10, 11, {10}},
      {5, 1, {1, 1, 1, 1, 1}},
      {0, 5, {}},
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
  for (std::int64_t size : {kLimit + 1, std::int64_t{4096} * 1048576, INT64_MAX}) {
    Text log;
    EXPECT_TRUE(splitter_.SplitBySize(Write("big.bin", "0123456789"), size, log));
    const auto lines = LogLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back(), message) << "the message stands below the part names";
    EXPECT_EQ(PartSizes("big", ".bin"), (std::vector<std::int64_t>{10}));
  }
  Text log;
  EXPECT_TRUE(splitter_.SplitBySize(Write("big.bin", "0123456789"), kLimit, log));
  EXPECT_EQ(LogLines(log), (std::vector<std::string>{"big_part1.bin"}));
}

TEST_F(SplitterTest, CountsAndSizesBelowOneWriteNothingAndSayWhy) {
  const Text source = Write("x.bin", "abc");
  for (int count : {0, -3}) {
    Text log;
    EXPECT_FALSE(splitter_.SplitByCount(source, count, log));
    ASSERT_EQ(LogLines(log).size(), 1u);
    EXPECT_NE(log.find(Gbk("分割份数无效")), Text::npos);
  }
  for (std::int64_t size : {0, -1}) {
    Text log;
    EXPECT_FALSE(splitter_.SplitBySize(source, size, log));
    EXPECT_NE(log.find(Gbk("分割大小无效")), Text::npos);
  }
  EXPECT_TRUE(PartSizes("x", ".bin").empty());
}

TEST_F(SplitterTest, LargeSourcesRaiseTheCountToTheMinimum) {
  // Exactly three times the limit: two parts become three, five stay five.
  const Text source = Sparse("huge.img", 3 * kLimit, {{0, "A"}, {3 * kLimit - 1, "Z"}});
  Text log;
  EXPECT_TRUE(splitter_.SplitByCount(source, 2, log));
  auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), Gbk("文件太大，最少分割 3 个文件"));
  EXPECT_EQ(PartSizes("huge", ".img"), (std::vector<std::int64_t>{kLimit, kLimit, kLimit}));

  fs::remove_all(Native("files/huge"));
  log.clear();
  EXPECT_TRUE(splitter_.SplitByCount(source, 5, log));
  EXPECT_EQ(LogLines(log).size(), 5u);
  EXPECT_EQ(PartSizes("huge", ".img").size(), 5u);

  // A count below one is raised too once the source is above the limit.
  fs::remove_all(Native("files/huge"));
  log.clear();
  EXPECT_TRUE(splitter_.SplitByCount(source, 0, log));
  EXPECT_EQ(PartSizes("huge", ".img").size(), 3u);
}

TEST_F(SplitterTest, SourcesOfFiveGibSplitAndMergeBackIdentical) {
  const std::int64_t size = 5LL * 1024 * 1024 * 1024;
  const std::vector<std::pair<std::int64_t, std::string>> marks = {
      {0, "start"}, {(1LL << 31) - 2, "across-2GiB"}, {(1LL << 32) - 3, "across-4GiB"},
      {size - 3, "end"}};
  const Text source = Sparse("five.img", size, marks);

  for (int round = 0; round < 2; ++round) {
    fs::remove_all(Native("files"));
    Text log;
    if (round == 0) {
      // Three parts are raised to the 25 that 200 MB parts need at the least.
      ASSERT_TRUE(splitter_.SplitByCount(source, 3, log)) << ToNative(log);
      const auto parts = PartSizes("five", ".img");
      ASSERT_EQ(parts.size(), 25u);
      EXPECT_EQ(parts.front(), size / 25);
      EXPECT_EQ(parts.back(), size - 24 * (size / 25));
    } else {
      ASSERT_TRUE(splitter_.SplitBySize(source, kLimit, log)) << ToNative(log);
      EXPECT_EQ(PartSizes("five", ".img").size(), 26u);
    }
    Text mergeLog;
    ASSERT_TRUE(splitter_.MergeStreamed(Path("files/five/five_part2.img"), mergeLog));
    const std::string joined = Native("files/five/five.img");
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(joined)), size);
    std::ifstream in(joined, std::ios::binary);
    for (const auto& [offset, text] : marks) {
      std::string got(text.size(), '\0');
      in.seekg(offset);
      in.read(got.data(), static_cast<std::streamsize>(got.size()));
      EXPECT_EQ(got, text) << "at " << offset;
    }
    // Between the marks the joined file reads zeros; a few probes show no shift.
    for (std::int64_t probe : {std::int64_t{100}, std::int64_t{(1LL << 31) + 100}, std::int64_t{(1LL << 32) + 100}, std::int64_t{size - 100}}) {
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
  EXPECT_EQ(LogLines(mergeLog), (std::vector<std::string>{"README_part2", "README_part1"}));
}

TEST_F(SplitterTest, NamesOutsideGbkSplitAndMerge) {
  for (const std::string name : {"Übersicht", "보고서", "备份"}) {
    const std::string content = Pattern(999, 5);
    Text log;
    ASSERT_TRUE(splitter_.SplitBySize(Write(name + ".zip", content), 400, log));
    EXPECT_EQ(PartSizes(name, ".zip"), (std::vector<std::int64_t>{400, 400, 199}));
    Text mergeLog;
    ASSERT_TRUE(splitter_.MergeStreamed(Path("files/" + name + "/" + name + "_part3.zip"), mergeLog));
    EXPECT_EQ(Read("files/" + name + "/" + name + ".zip"), content);
    EXPECT_EQ(ToNative(LogLines(mergeLog).front()), name + "_part3.zip");
  }
}

TEST_F(SplitterTest, ReadOnlyAndSharedSourcesSplit) {
  const Text source = Write("ro.bin", "0123456789");
  ASSERT_EQ(::chmod(Native("ro.bin").c_str(), 0444), 0);
  FileHandle reader = FileOpen(source, kGenericRead, kShareRead);  // another reader holds it
  ASSERT_NE(reader, kInvalidHandle);
  Text log;
  EXPECT_TRUE(splitter_.SplitBySize(source, 4, log));
  EXPECT_TRUE(splitter_.SplitByCount(source, 2, log));
  FileClose(reader);
  EXPECT_EQ(PartSizes("ro", ".bin"), (std::vector<std::int64_t>{5, 5, 2}));
  // After a split the source is closed again: an exclusive open works.
  FileHandle exclusive = FileOpen(source, kGenericRead, 0u);
  EXPECT_NE(exclusive, kInvalidHandle);
  FileClose(exclusive);
}

TEST_F(SplitterTest, FailuresAreReportedWithTheFileAndTheReason) {
  // A missing source writes nothing.
  Text log;
  EXPECT_FALSE(splitter_.SplitByCount(Path("missing.zip"), 3, log));
  EXPECT_EQ(LogLines(log).size(), 1u);
  EXPECT_NE(log.find(Path("missing.zip")), Text::npos);
  EXPECT_NE(log.find("No such file"), Text::npos);
  EXPECT_FALSE(fs::exists(Native("files/missing")));
  log.clear();
  EXPECT_FALSE(splitter_.SplitBySize(Path("missing.zip"), 3, log));
  EXPECT_NE(log.find(Gbk("无法打开文件")), Text::npos);

  // A part that can't be written stops the split and is named.
  const Text source = Write("w.bin", "abcdefgh");
  fs::create_directories(Native("files/w/w_part2.bin"));
  log.clear();
  EXPECT_FALSE(splitter_.SplitBySize(source, 3, log));
  auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(Gbk("写入文件失败")), std::string::npos);
  EXPECT_NE(lines[0].find("w_part2.bin"), std::string::npos);

  // A folder that can't be made.
  Write("files/blocked", "a file where the folder should be");
  log.clear();
  EXPECT_FALSE(splitter_.SplitByCount(Write("blocked.zip", "x"), 1, log));
  EXPECT_NE(log.find(Gbk("无法创建文件夹")), Text::npos);
}

TEST_F(SplitterTest, MergeJoinsEveryNumberedPartFromOne) {
  std::string whole;
  for (int k = 1; k <= 12; ++k) {
    const std::string piece = Pattern(static_cast<std::size_t>(k * 10), static_cast<unsigned>(k));
    Write("set/my_party_part" + std::to_string(k) + ".rar", piece);
    whole += piece;
  }
  for (int dropped : {1, 7, 12}) {
    Text log;
    ASSERT_TRUE(
        splitter_.MergeStreamed(Path("set/my_party_part" + std::to_string(dropped) + ".rar"), log));
    EXPECT_EQ(Read("set/my_party.rar"), whole) << "part 10 follows part 9, whichever part is dropped";
    const auto lines = LogLines(log);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "my_party_part12.rar");
    EXPECT_EQ(lines.back(), "my_party_part1.rar");
  }
  EXPECT_TRUE(splitter_.MergeInMemory(Path("set/my_party_part3.rar")));
  EXPECT_EQ(Read("set/my_party.rar"), whole);
  EXPECT_EQ(std::distance(fs::directory_iterator(Native("set")), fs::directory_iterator()), 13)
      << "twelve parts and the joined file, no temporary file left";
}

TEST_F(SplitterTest, MergeStopsAtTheFirstGap) {
  Write("g/a_part1.bin", "one");
  Write("g/a_part2.bin", "two");
  Write("g/a_part4.bin", "four");
  Text log;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("g/a_part4.bin"), log));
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
  Write("n/joined.zip", "keep");
  Write("n/my.zip", "keep");
  Write("n/solo.zip", "keep");
  for (const Case& c : cases) {
    Write(c.dropped, "p");
    Text log = "before\r\n";
    EXPECT_FALSE(splitter_.MergeStreamed(Path(c.dropped), log)) << c.dropped;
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
  FileHandle held = FileOpen(Path("k/doc_part2.txt"));  // held exclusively elsewhere
  ASSERT_NE(held, kInvalidHandle);
  Text log;
  EXPECT_FALSE(splitter_.MergeStreamed(Path("k/doc_part1.txt"), log));
  EXPECT_FALSE(splitter_.MergeInMemory(Path("k/doc_part1.txt")));
  FileClose(held);
  EXPECT_EQ(Read("k/doc.txt"), "precious");
  EXPECT_NE(LogLines(log).front().find("doc_part2.txt"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(Native("k")), fs::directory_iterator()), 3)
      << "no temporary file is left behind";

  ASSERT_TRUE(splitter_.MergeStreamed(Path("k/doc_part1.txt"), log));
  EXPECT_EQ(Read("k/doc.txt"), "12");
}

TEST_F(SplitterTest, LeftoverPartsOfAnEarlierSplitAreJoinedToo) {
  const std::string content = Pattern(1000, 9);
  const Text source = Write("r.bin", content);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(source, 10, log));
  ASSERT_TRUE(splitter_.SplitByCount(source, 5, log));
  EXPECT_EQ(PartSizes("r", ".bin").size(), 10u);
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/r/r_part1.bin"), log));
  EXPECT_EQ(Read("files/r/r.bin"), content + content.substr(500));
}

TEST_F(SplitterTest, RandomSplitsMergeBackByteForByte) {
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
  lastDone = -1;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/p/p_part1.bin"), log, progress));
  EXPECT_EQ(lastDone, 300000);
  EXPECT_EQ(lastTotal, 300000);
}

}  // namespace
}  // namespace qihe
