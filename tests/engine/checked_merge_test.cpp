// The checksum file a split writes beside its set, merges that check the
// joined bytes against it, numbered volumes, and Verify.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "engine/forms/checksum_file.h"
#include "engine/base/crc32.h"
#include "engine/job/file_splitter.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::uint32_t CrcOf(const std::string& bytes) {
  Crc32 crc;
  crc.Update(bytes);
  return crc.Value();
}

std::string FirstLine(const Text& log) { return log.substr(0, log.find("\r\n")); }

class CheckedMergeTest : public ::testing::Test {
 public:  // the table of spoiled sets below reaches into the fixture
  CheckedMergeTest() : splitter_(FromNative(dir_.path() + "/files")) {}

  std::string Native(const std::string& rel) const { return dir_.path() + "/" + rel; }
  Text Path(const std::string& rel) const { return FromNative(Native(rel)); }
  void Write(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(Native(rel)).parent_path());
    std::ofstream(Native(rel), std::ios::binary | std::ios::trunc) << content;
  }
  std::string Read(const std::string& rel) const {
    return testing::ReadBytes(Native(rel));
  }
  bool Exists(const std::string& rel) const { return fs::exists(Native(rel)); }
  // Every name in a folder, sorted, with sizes: what "nothing was written" compares.
  std::vector<std::string> Listing(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Native(rel))) {
      names.push_back(e.path().filename().string() + ":" +
                      std::to_string(e.is_regular_file() ? e.file_size() : 0));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  FileSplitter splitter_;
};

TEST_F(CheckedMergeTest, SplitWritesTheSetsChecksumAndTheMergeChecksIt) {
  const std::string content = Pattern(1000, 1);
  Write("src/backup.2024.zip", content);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/backup.2024.zip"), 3, log)) << log;
  EXPECT_EQ(log, Gbk("已写入 5 个文件，都在文件夹 ") + Path("files/backup.2024") +
                     "\r\nbackup.2024.sfv\r\nbackup.2024.crc\r\nbackup.2024_part3.zip\r\n"
                     "backup.2024_part2.zip\r\nbackup.2024_part1.zip\r\n")
      << "the split's log lists every file it wrote, then where";
  const std::string sum = Read("files/backup.2024/backup.2024.crc");
  EXPECT_EQ(sum, "filename=backup.2024.zip\r\nfilenameutf8=backup.2024.zip\r\nsize=1000\r\ncrc32=" +
                     CrcText(CrcOf(content)) + "\r\n");

  Text merged;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/backup.2024/backup.2024_part2.zip"), merged))
      << merged;
  EXPECT_EQ(Read("files/backup.2024/backup.2024.zip"), content);
  EXPECT_EQ(merged,
            Gbk("合并后的文件已通过校验 backup.2024.zip (校验文件 backup.2024.crc，CRC32 ") +
                CrcText(CrcOf(content)) +
                ")\r\nbackup.2024_part3.zip\r\nbackup.2024_part2.zip\r\n"
                "backup.2024_part1.zip\r\n");

  // Beside it, the CRC of each part, for cksfv and file managers: system
  // encoding, CRLF, upper-case hex, no byte order mark.
  const std::string list = Read("files/backup.2024/backup.2024.sfv");
  ASSERT_EQ(list.rfind("; ", 0), 0u) << "no byte order mark: the first line is a comment";
  std::string lines;
  for (int k = 1; k <= 3; ++k) {
    const std::string part =
        Read("files/backup.2024/backup.2024_part" + std::to_string(k) + ".zip");
    lines += "backup.2024_part" + std::to_string(k) + ".zip " + CrcText(CrcOf(part)) + "\r\n";
  }
  EXPECT_EQ(list.substr(list.find("\r\n") + 2), lines);

  // With the per-part list alone, the merge checks each part against it.
  // (Each merge below replaces the joined file the one before left.)
  splitter_.OverwriteOutput(true);
  fs::remove(Native("files/backup.2024/backup.2024.crc"));
  merged.clear();
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/backup.2024/backup.2024_part1.zip"), merged));
  EXPECT_EQ(FirstLine(merged),
            Gbk("合并后的文件已通过校验 backup.2024.zip (校验文件 backup.2024.sfv)"));

  // Without either the merge works as before, unchecked.
  fs::remove(Native("files/backup.2024/backup.2024.sfv"));
  merged.clear();
  ASSERT_TRUE(splitter_.MergeInMemory(Path("files/backup.2024/backup.2024_part1.zip")));
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/backup.2024/backup.2024_part1.zip"), merged));
  EXPECT_EQ(merged, "backup.2024_part3.zip\r\nbackup.2024_part2.zip\r\nbackup.2024_part1.zip\r\n");
  EXPECT_EQ(Read("files/backup.2024/backup.2024.zip"), content);
}

TEST_F(CheckedMergeTest, BrokenSetsAreRefusedAndNothingIsReplaced) {
  struct Broken {
    bool missing;
    std::int64_t part;
  };
  struct Case {
    const char* name;
    void (*spoil)(CheckedMergeTest& t);
    const char* reason;          // the start of the refusal
    std::vector<Broken> broken;  // the parts named on lines of their own
  };
  const auto flip = [](CheckedMergeTest& t, const std::string& rel) {
    std::string part = t.Read(rel);
    part[100] = static_cast<char>(part[100] ^ 0x01);
    t.Write(rel, part);
  };
  static decltype(flip) flipPart = flip;
  const Case cases[] = {
      {"one flipped byte",
       [](CheckedMergeTest& t) { flipPart(t, "files/a/a_part2.zip"); },
       "合并后的文件校验不符 ",
       {{false, 2}}},
      {"truncated part",
       [](CheckedMergeTest& t) { fs::resize_file(t.Native("files/a/a_part3.zip"), 10); },
       "合并后的文件校验不符 ",
       {{false, 3}}},
      {"missing last part",  // the per-part list knows there were four
       [](CheckedMergeTest& t) { fs::remove(t.Native("files/a/a_part4.zip")); },
       "分割文件不完整，缺少 ",
       {{true, 4}}},
      {"missing last part, no per-part list",
       [](CheckedMergeTest& t) {
         fs::remove(t.Native("files/a/a_part4.zip"));
         fs::remove(t.Native("files/a/a.sfv"));
       },
       "合并后的文件校验不符 ",
       {}},
      {"missing middle part",
       [](CheckedMergeTest& t) { fs::remove(t.Native("files/a/a_part2.zip")); },
       "分割文件不完整，缺少 ",
       {{true, 2}}},
      {"missing first part and a damaged one",
       [](CheckedMergeTest& t) {
         fs::remove(t.Native("files/a/a_part1.zip"));
         flipPart(t, "files/a/a_part3.zip");
       },
       "找不到第一个分割文件 ",
       {{true, 1}, {false, 3}}},
      {"damaged and missing parts, per-part list alone",
       [](CheckedMergeTest& t) {
         fs::remove(t.Native("files/a/a.crc"));
         flipPart(t, "files/a/a_part1.zip");
         flipPart(t, "files/a/a_part3.zip");
         fs::remove(t.Native("files/a/a_part4.zip"));
       },
       "分割文件不完整，缺少 ",
       {{false, 1}, {false, 3}, {true, 4}}},
      {"damaged part, per-part list alone",
       [](CheckedMergeTest& t) {
         fs::remove(t.Native("files/a/a.crc"));
         flipPart(t, "files/a/a_part4.zip");
       },
       "分割文件校验不符 ",
       {{false, 4}}},
      {"checksum of another file",
       [](CheckedMergeTest& t) {
         t.Write("files/a/a.crc", FormatChecksumFile({"a.rar", 4000, 0x12345678u}));
       },
       "校验文件记录的是另一个文件 ",
       {}},
      {"garbled checksum file",
       [](CheckedMergeTest& t) { t.Write("files/a/a.crc", "filename=a.zip\r\nsize=4000\r\n"); },
       "校验文件无效 ",
       {}},
      {"garbled per-part list",
       [](CheckedMergeTest& t) { t.Write("files/a/a.sfv", "a_part1.zip 1234567\r\n"); },
       "校验文件无效 ",
       {}},
      {"per-part list naming a path",
       [](CheckedMergeTest& t) { t.Write("files/a/a.sfv", "../a_part1.zip 12345678\r\n"); },
       "校验文件无效 ",
       {}},
      {"per-part list above 64 KB",
       [](CheckedMergeTest& t) {
         t.Write("files/a/a.sfv", std::string(64 * 1024, ';') + "\r\na_part1.zip 12345678\r\n");
       },
       "校验文件无效 ",
       {}},
      {"per-part list claiming a part far past the set",  // looked at, never counted up to
       [](CheckedMergeTest& t) {
         t.Write("files/a/a.sfv",
                 t.Read("files/a/a.sfv") + "a_part99999999999999.zip 12345678\r\n");
       },
       "分割文件不完整，缺少 ",
       {{true, 99999999999999}}},
      {"parts of another source in their place",
       [](CheckedMergeTest& t) {
         for (int k = 1; k <= 4; ++k) {
           t.Write("files/a/a_part" + std::to_string(k) + ".zip", Pattern(1000, 50 + k));
         }
       },
       "合并后的文件校验不符 ",
       {{false, 1}, {false, 2}, {false, 3}, {false, 4}}},
  };
  // The lines naming broken parts, sorted, a failure naming a missing part
  // taken for the line that names it: each part is to be named once.
  const auto namedLines = [](const Text& log) {
    std::vector<std::string> named;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find("\r\n", at);
      std::string line = log.substr(at, end - at);
      for (const char* failure : {"分割文件不完整，缺少 ", "找不到第一个分割文件 "}) {
        if (line.rfind(Gbk(failure), 0) == 0) {
          line = Gbk("缺少分割文件 ") + line.substr(Gbk(failure).size());
        }
      }
      if (line.rfind(Gbk("分割文件已损坏 "), 0) == 0 || line.rfind(Gbk("缺少分割文件 "), 0) == 0) {
        named.push_back(line);
      }
      at = end + 2;
    }
    std::sort(named.begin(), named.end());
    return named;
  };
  const std::string content = Pattern(4000, 2);
  Write("src/a.zip", content);
  splitter_.OverwriteOutput(true);  // the earlier output stays even where replacing is allowed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Native("files"));
    Text log;
    ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 4, log)) << log;
    Write("files/a/a.zip", "an earlier output");
    c.spoil(*this);
    const std::vector<std::string> before = Listing("files/a");
    std::vector<std::string> expected;
    for (auto it = c.broken.rbegin(); it != c.broken.rend(); ++it) {
      expected.push_back(Gbk(it->missing ? "缺少分割文件 " : "分割文件已损坏 ") +
                         Path("files/a/a_part" + std::to_string(it->part) + ".zip"));
    }
    std::sort(expected.begin(), expected.end());
    for (bool streamed : {false, true}) {  // the streamed merge last: its log is checked
      log.clear();
      const bool ok =
          static_cast<bool>(streamed ? splitter_.MergeStreamed(Path("files/a/a_part2.zip"), log)
                                     : splitter_.MergeInMemory(Path("files/a/a_part2.zip")));
      EXPECT_FALSE(ok);
      EXPECT_EQ(Read("files/a/a.zip"), "an earlier output");
      EXPECT_EQ(Listing("files/a"), before) << "no temporary or lock is left";
    }
    EXPECT_EQ(FirstLine(log).rfind(Gbk(c.reason), 0), 0u) << FirstLine(log);
    EXPECT_EQ(namedLines(log), expected) << "the merge names every broken part";
    Text check;
    EXPECT_FALSE(splitter_.Verify(Path("files/a/a_part3.zip"), check));
    EXPECT_EQ(Listing("files/a"), before) << "verify writes nothing";
    EXPECT_EQ(namedLines(check), expected) << "verify names every broken part";
  }
}

TEST_F(CheckedMergeTest, SourcesSharingAFolderKeepTheirOwnChecksums) {
  // a.zip and a.tar both split into files/a/.
  const std::string zip = Pattern(3000, 3);
  const std::string tar = Pattern(2000, 4);
  Write("src/a.zip", zip);
  Write("src/a.tar", tar);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 2, log)) << log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.tar"), 3, log)) << log;
  EXPECT_EQ(ParseChecksumFile(Read("files/a/a.crc"))->fileName, "a.zip");
  EXPECT_EQ(ParseChecksumFile(Read("files/a/a.tar.crc"))->fileName, "a.tar");
  // Each per-part list beside its checksum file, listing its own parts.
  EXPECT_EQ(Read("files/a/a.sfv").find("a_part1.tar"), std::string::npos);
  EXPECT_NE(Read("files/a/a.tar.sfv").find("a_part3.tar "), std::string::npos);
  for (const char* part : {"files/a/a_part2.zip", "files/a/a_part1.tar"}) {
    log.clear();
    EXPECT_TRUE(splitter_.MergeStreamed(Path(part), log)) << log;
    EXPECT_EQ(FirstLine(log).rfind(Gbk("合并后的文件已通过校验 "), 0), 0u) << FirstLine(log);
  }
  EXPECT_EQ(Read("files/a/a.zip"), zip);
  EXPECT_EQ(Read("files/a/a.tar"), tar);

  // A re-split of a.zip keeps writing a.crc; a.tar's stays.
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 5, log)) << log;
  EXPECT_EQ(ParseChecksumFile(Read("files/a/a.crc"))->size, 3000);
  EXPECT_FALSE(Exists("files/a/a.zip.crc"));
  EXPECT_EQ(ParseChecksumFile(Read("files/a/a.tar.crc"))->fileName, "a.tar");

  // A damaged part of one set is named; the other set still checks out.
  std::string part = Read("files/a/a_part2.tar");
  part[7] = static_cast<char>(part[7] ^ 0x10);
  Write("files/a/a_part2.tar", part);
  log.clear();
  EXPECT_FALSE(splitter_.Verify(Path("files/a/a_part1.tar"), log));
  EXPECT_NE(log.find(Gbk("分割文件已损坏 ") + Path("files/a/a_part2.tar") + "\r\n"), Text::npos)
      << log;
  log.clear();
  EXPECT_TRUE(splitter_.Verify(Path("files/a/a_part1.zip"), log)) << log;

  // With a.zip's set gone, a re-split of a.tar takes the set's own names; its
  // files under the other names go with its earlier set.
  for (const char* gone : {"files/a/a.crc", "files/a/a.sfv"}) fs::remove(Native(gone));
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.tar"), 2, log)) << log;
  EXPECT_EQ(ParseChecksumFile(Read("files/a/a.crc"))->fileName, "a.tar");
  EXPECT_NE(Read("files/a/a.sfv").find("a_part2.tar "), std::string::npos);
  EXPECT_FALSE(Exists("files/a/a.tar.crc"));
  EXPECT_FALSE(Exists("files/a/a.tar.sfv"));
}

// A source whose name is its set's checksum file or per-part list (also in
// another case) gets them under <source name>.crc / .sfv, so the set joins
// back into the source's name beside both.
TEST_F(CheckedMergeTest, SourceNamedLikeItsSetsChecksumFilesJoinsBack) {
  struct Named {
    const char* source;  // in src/
    const char* folder;  // its set's folder under files/
    const char* sum;     // the checksum file the split writes
  };
  const Named cases[] = {
      {"a.crc", "a", "a.crc.crc"},
      {"b.sfv", "b", "b.sfv.crc"},
      {"C.SFV", "C", "C.SFV.crc"},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string bytes = Pattern(5000, 11);
    Write(std::string("src/") + c.source, bytes);
    Text log;
    ASSERT_TRUE(splitter_.SplitByCount(Path(std::string("src/") + c.source), 2, log)) << log;
    const std::string folder = std::string("files/") + c.folder + "/";
    ASSERT_TRUE(Exists(folder + c.sum)) << ToNative(log);
    EXPECT_EQ(ParseChecksumFile(Read(folder + c.sum))->fileName, c.source);
    log.clear();
    const std::string base = std::string(c.source).substr(0, 1);
    const std::string ext = std::string(c.source).substr(1);
    ASSERT_TRUE(splitter_.MergeStreamed(Path(folder + base + "_part1" + ext), log)) << ToNative(log);
    EXPECT_TRUE(Read(folder + c.source) == bytes);
    EXPECT_NE(log.find(Gbk("合并后的文件已通过校验")), Text::npos) << ToNative(log);
  }
}

TEST_F(CheckedMergeTest, CancelledOrFailedSplitKeepsTheEarlierChecksum) {
  const std::string first = Pattern(300000, 5);
  Write("src/b.bin", first);
  Text log;
  ASSERT_TRUE(splitter_.SplitBySize(Path("src/b.bin"), 100000, log)) << log;
  const std::string sum = Read("files/b/b.crc");
  const std::vector<std::string> before = Listing("files/b");

  Write("src/b.bin", Pattern(500000, 6));
  CancelFlag cancel;
  log.clear();
  JobProgress stopSoon = [&](std::int64_t done, std::int64_t) {
    if (done > 0) cancel.Cancel();
  };
  EXPECT_FALSE(splitter_.SplitBySize(Path("src/b.bin"), 100000, log, stopSoon, &cancel));
  EXPECT_EQ(Read("files/b/b.crc"), sum);
  EXPECT_EQ(Listing("files/b"), before);

  // A folder standing at the checksum's name fails the split before any part is written.
  fs::remove(Native("files/b/b.crc"));
  fs::create_directory(Native("files/b/b.crc"));
  log.clear();
  EXPECT_FALSE(splitter_.SplitBySize(Path("src/b.bin"), 100000, log));
  EXPECT_NE(FirstLine(log).find("b.crc"), std::string::npos) << FirstLine(log);
  EXPECT_EQ(Read("files/b/b_part1.bin"), first.substr(0, 100000));
}

// A file layer whose reads and maps fail on every thread but the one that
// made it: the checksum taken beside a copy can't read.
class FailingChecksumReads : public FileSystem {
 public:
  FileError MapWindow(FileHandle handle, std::int64_t offset, std::int64_t length,
                      MappedView* view) override {
    if (std::this_thread::get_id() == owner_) {
      return FileSystem::MapWindow(handle, offset, length, view);
    }
    return {FileErrorCode::kIo, "Input/output error"};
  }
  FileError FileReadInto(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> into,
                         std::int64_t* got) override {
    if (std::this_thread::get_id() == owner_) {
      return FileSystem::FileReadInto(handle, offset, into, got);
    }
    *got = 0;
    return {FileErrorCode::kIo, "Input/output error"};
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
};

TEST_F(CheckedMergeTest, AChecksumThatCantBeTakenFailsTheJob) {
  const std::string first = Pattern(300000, 10);
  Write("src/e.bin", first);
  Text log;
  ASSERT_TRUE(splitter_.SplitBySize(Path("src/e.bin"), 100000, log)) << log;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/e/e_part1.bin"), log)) << log;
  const std::vector<std::string> before = Listing("files/e");

  FailingChecksumReads failing;
  FileSplitter broken(Path("files"), &failing);
  broken.OverwriteOutput(true);
  Write("src/e.bin", Pattern(300000, 11));
  log.clear();
  EXPECT_FALSE(broken.SplitBySize(Path("src/e.bin"), 100000, log));
  EXPECT_EQ(FirstLine(log), Gbk("读取文件失败 ") + Path("src/e.bin") + " (" + Gbk("读写设备出错") + ")");
  EXPECT_EQ(Listing("files/e"), before);

  log.clear();
  EXPECT_FALSE(broken.MergeStreamed(Path("files/e/e_part2.bin"), log));
  EXPECT_EQ(FirstLine(log),
            Gbk("读取文件失败 ") + Path("files/e/e_part1.bin") + " (" + Gbk("读写设备出错") + ")");
  EXPECT_EQ(Listing("files/e"), before);
}

TEST_F(CheckedMergeTest, NumberedVolumesJoinLikeParts) {
  const std::string content = Pattern(25000, 7);
  for (int k = 1; k <= 3; ++k) {
    Write("v/movie.mkv.00" + std::to_string(k), content.substr((k - 1) * 10000, 10000));
  }
  Write("v/movie.mkv", "an earlier output");
  splitter_.OverwriteOutput(true);  // each merge below replaces the one before
  Text log;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("v/movie.mkv.002"), log)) << log;
  EXPECT_EQ(Read("v/movie.mkv"), content);
  EXPECT_EQ(log, "movie.mkv.003\r\nmovie.mkv.002\r\nmovie.mkv.001\r\n");

  // Checked against name.ext.crc or name.crc.
  for (const char* sumName : {"v/movie.mkv.crc", "v/movie.crc"}) {
    Write(sumName, FormatChecksumFile({"movie.mkv", 25000, CrcOf(content)}));
    log.clear();
    ASSERT_TRUE(splitter_.MergeStreamed(Path("v/movie.mkv.001"), log)) << log;
    EXPECT_EQ(FirstLine(log).rfind(Gbk("合并后的文件已通过校验 movie.mkv"), 0), 0u);
    Text check;
    EXPECT_TRUE(splitter_.Verify(Path("v/movie.mkv.003"), check)) << check;
    EXPECT_TRUE(splitter_.Verify(Path("v/movie.mkv"), check)) << check;
    fs::remove(Native(sumName));
  }

  // A checksum file under another name is found by the name it holds.
  Write("v/checksums.crc", FormatChecksumFile({"movie.mkv", 25000, CrcOf(content) ^ 1}));
  Write("v/movie.mkv", "an earlier output");
  log.clear();
  EXPECT_FALSE(splitter_.MergeStreamed(Path("v/movie.mkv.001"), log));
  EXPECT_EQ(FirstLine(log).rfind(Gbk("合并后的文件校验不符 "), 0), 0u) << FirstLine(log);
  EXPECT_EQ(Read("v/movie.mkv"), "an earlier output");
  fs::remove(Native("v/checksums.crc"));

  // A gap is reported, and a cancelled merge leaves the output as it was.
  fs::rename(Native("v/movie.mkv.002"), Native("v/hold"));
  log.clear();
  EXPECT_FALSE(splitter_.MergeStreamed(Path("v/movie.mkv.001"), log));
  EXPECT_EQ(FirstLine(log), Gbk("分割文件不完整，缺少 ") + Path("v/movie.mkv.002"));
  fs::rename(Native("v/hold"), Native("v/movie.mkv.002"));
  CancelFlag cancel;
  cancel.Cancel();
  log.clear();
  EXPECT_FALSE(splitter_.MergeStreamed(Path("v/movie.mkv.001"), log, {}, &cancel));
  EXPECT_EQ(Read("v/movie.mkv"), "an earlier output");
  const std::vector<std::string> left = Listing("v");
  EXPECT_EQ(left.size(), 4u) << "three volumes and the output, nothing else";
}

TEST_F(CheckedMergeTest, PartNamesThatAlsoLookLikeVolumes) {
  // Parts of a source named x.001 end in .001 too: they stay a _part set.
  const std::string content = Pattern(900, 8);
  Write("src/x.001", content);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/x.001"), 3, log)) << log;
  log.clear();
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/x/x_part2.001"), log)) << log;
  EXPECT_EQ(Read("files/x/x.001"), content);
  // Volumes of a name holding "_part" are still volumes.
  Write("v/my_party.zip.001", "abc");
  Write("v/my_party.zip.002", "def");
  ASSERT_TRUE(splitter_.MergeStreamed(Path("v/my_party.zip.001"), log)) << log;
  EXPECT_EQ(Read("v/my_party.zip"), "abcdef");
}

TEST_F(CheckedMergeTest, VerifyChecksSetsAndJoinedFiles) {
  const std::string content = Pattern(5000, 9);
  Write("src/c.dat", content);
  Text log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/c.dat"), 2, log)) << log;
  const std::vector<std::string> before = Listing("files/c");
  log.clear();
  EXPECT_TRUE(splitter_.Verify(Path("files/c/c_part2.dat"), log)) << log;
  EXPECT_EQ(log, Gbk("分割文件已通过校验 ") + Path("files/c/c.dat") +
                     Gbk(" (校验文件 c.crc，CRC32 ") + CrcText(CrcOf(content)) + ")\r\n");
  EXPECT_EQ(Listing("files/c"), before);

  // A joined file is checked against the checksum beside it.
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/c/c_part1.dat"), log));
  log.clear();
  EXPECT_TRUE(splitter_.Verify(Path("files/c/c.dat"), log)) << log;
  Write("files/c/c.dat", content.substr(0, 4999) + "!");
  log.clear();
  EXPECT_FALSE(splitter_.Verify(Path("files/c/c.dat"), log));
  EXPECT_EQ(FirstLine(log), Gbk("文件校验不符 ") + Path("files/c/c.dat") + Gbk(" (CRC32 为 ") +
                                CrcText(CrcOf(content.substr(0, 4999) + "!")) + Gbk("，校验文件 ") +
                                Path("files/c/c.crc") + Gbk(" 记录的是 ") +
                                CrcText(CrcOf(content)) + ")");

  // Without a checksum file there is nothing to check against.
  Write("loose/d.bin", "d");
  log.clear();
  EXPECT_FALSE(splitter_.Verify(Path("loose/d.bin"), log));
  EXPECT_EQ(FirstLine(log), Gbk("找不到校验文件 ") + Path("loose/d.crc"));
}

}  // namespace
}  // namespace qihe
