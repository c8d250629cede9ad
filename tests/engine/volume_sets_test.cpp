// Volume sets: the name.001 sets file managers write beside a .crc that
// names the joined file, and the name.ext.001 sets a split writes with
// WriteVolumes(true).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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
using testing::FsPath;

// Exercises splitting, joining and verifying numbered volumes on real files in a temporary folder.
// Helpers make repeatable content and its CRC, and the fixture pairs one splitter with one folder,
// so each test writes files, runs the splitter and compares the bytes, folder listings and log
// text that result. The tests cover checksum files written by other programs, sets without a
// matching checksum, the splitter's own volumes, and repeated splits into one folder. The naming
// chosen with WriteVolumes stays in force on the splitter for later splits, so the order of calls
// within a test matters.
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

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so the cast to unsigned char
  // must come before the call.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Without a CRLF, find gives npos and substr returns the whole text, so a one-line log works too.
std::string FirstLine(const Text& log) { return log.substr(0, log.find("\r\n")); }

// GoogleTest builds a new fixture for each test, so files and the WriteVolumes setting don't carry
// over from one test to the next.
class VolumeSetsTest : public ::testing::Test {
 protected:
  VolumeSetsTest() : splitter_(FromNative(dir_.path() + "/files")) {}

  // `rel` is UTF-8, as the system names it.
  std::string Native(const std::string& rel) const { return dir_.path() + "/" + rel; }
  Text Path(const std::string& rel) const { return FromNative(Native(rel)); }
  void Write(const std::string& rel, const std::string& content) {
    // Makes the parent folders first, since opening an ofstream doesn't create them.
    fs::create_directories(FsPath(Native(rel)).parent_path());
    std::ofstream(FsPath(Native(rel)), std::ios::binary | std::ios::trunc) << content;
  }
  std::string Read(const std::string& rel) const {
    return testing::ReadBytes(Native(rel));
  }
  bool Exists(const std::string& rel) const { return fs::exists(FsPath(Native(rel))); }
  // Every name in a folder (UTF-8), sorted, with sizes.
  std::vector<std::string> Listing(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FsPath(Native(rel)))) {
      // A folder is listed with size 0. Comparing two listings shows added, removed or resized
      // files, but not a change of content that keeps the size.
      names.push_back(testing::Utf8Of(e.path().filename()) + ":" +
                      std::to_string(e.is_regular_file() ? e.file_size() : 0));
    }
    // directory_iterator gives no fixed order, so listings can be compared only once sorted.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names alone.
  std::vector<std::string> Names(const std::string& rel) const {
    std::vector<std::string> names = Listing(rel);
    // Cuts at the last colon, the one Listing added. The order is still that of the "name:size"
    // strings, and "." sorts before ":", so a.zip.001 would come before a.zip.
    for (std::string& name : names) name.erase(name.rfind(':'));
    return names;
  }

  // Must stay declared before splitter_: members are initialised in declaration order, and the
  // splitter's constructor argument reads dir_.path().
  testing::TempDir dir_;
  FileSplitter splitter_;
};

// One table of file-manager sets: 备份.001 .. 备份.003 beside 备份.crc, as Total
// Commander writes them (CRLF, GBK) and Double Commander (LF, filenameutf8=).
TEST_F(VolumeSetsTest, FileManagerSetsJoinToTheNameTheirChecksumGives) {
  const std::string content = Pattern(25000, 1);
  const std::string crc = CrcText(CrcOf(content));
  const std::string gbk = Gbk("备份.zip");
  const std::string utf8 = "备份.zip";
  // A UTF-8 name in filename= alone is read as GBK, as the program's code page.
  const std::string misread = ToNative(Text("\xE5\xA4\x87\xE4\xBB\xBD.zip"));
  struct Case {
    const char* what;
    std::string checksum;  // 备份.crc's bytes
    std::string output;    // the joined file's name (UTF-8), or "" when refused
    const char* refusal;   // the start of the refusal
    // Defaults to false so that rows can leave it out; just the missing-volume row sets it.
    bool dropVolume2 = false;
  };
  // Rows with an output must join to that name. The refused rows fall into unusable names,
  // malformed fields, size or CRC mismatches and a missing volume, each with its own opening
  // message.
  const Case cases[] = {
      {"CRLF, GBK name", "filename=" + gbk + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n", utf8, ""},
      {"LF, with filenameutf8=, lower-case hex",
       "filename=" + gbk + "\nfilenameutf8=" + utf8 + "\nsize=25000\ncrc32=" + Lower(crc) + "\n",
       utf8, ""},
      {"filenameutf8= wins over a filename= that lost its letters",
       "filename=??.zip\r\nfilenameutf8=" + utf8 + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n", utf8,
       ""},
      {"filenameutf8= that is no UTF-8 gives way",
       "filename=" + gbk + "\r\nfilenameutf8=" + gbk + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n",
       utf8, ""},
      {"UTF-8 bytes in filename= alone",
       "filename=" + utf8 + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n", misread, ""},
      {"unknown keys, also ones that hold a known key",
       "md5=0\r\nfilename=" + gbk + "\r\nxfilename=../evil\r\nfilename_old=a\r\ncrc32_of=1\r\n" +
           "size=25000\r\ncrc32=" + crc + "\r\n",
       utf8, ""},
      {"a path up", "filename=../" + gbk + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n", "",
       "校验文件记录的文件名不能使用 "},
      {"a path down, Windows style",
       "filename=sub\\" + gbk + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n", "",
       "校验文件记录的文件名不能使用 "},
      {"a path in filenameutf8=, which is the one read",
       "filename=" + gbk + "\nfilenameutf8=/tmp/x.zip\nsize=25000\ncrc32=" + crc + "\n", "",
       "校验文件记录的文件名不能使用 "},
      {"dots for a name", "filename=..\r\nsize=25000\r\ncrc32=" + crc + "\r\n", "",
       "校验文件记录的文件名不能使用 "},
      {"a name Windows can't hold", "filename=a:b.zip\r\nsize=25000\r\ncrc32=" + crc + "\r\n", "",
       "校验文件记录的文件名不能使用 "},
      {"the name of a volume", "filename=" + Gbk("备份.002") + "\r\nsize=25000\r\ncrc32=" + crc, "",
       "校验文件记录的文件名不能使用 "},
      {"the checksum file's own name",
       "filename=" + Gbk("备份.CRC") + "\r\nsize=25000\r\ncrc32=" + crc, "",
       "校验文件记录的文件名不能使用 "},
      {"an empty name", "filename=\r\nsize=25000\r\ncrc32=" + crc + "\r\n", "", "校验文件无效 "},
      {"a wrong size", "filename=" + gbk + "\r\nsize=25001\r\ncrc32=" + crc + "\r\n", "",
       "合并后的文件校验不符 "},
      {"a CRC of nine digits",
       "filename=" + gbk + "\r\nsize=25000\r\ncrc32=" + Lower(crc) + "0\r\n", "", "校验文件无效 "},
      {"a CRC of zero, which is a checksum too",
       "filename=" + gbk + "\r\nsize=25000\r\ncrc32=00000000\r\n", "", "合并后的文件校验不符 "},
      {"a wrong CRC", "filename=" + gbk + "\r\nsize=25000\r\ncrc32=" + CrcText(~CrcOf(content)), "",
       "合并后的文件校验不符 "},
      {"a missing volume", "filename=" + gbk + "\r\nsize=25000\r\ncrc32=" + crc + "\r\n", "",
       "分割文件不完整，缺少 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the joined file and volumes of the row before, so that a result can't come from
    // leftovers.
    fs::remove_all(FsPath(Native("v")));
    for (int k = 1; k <= 3; ++k) {
      if (k == 2 && c.dropVolume2) continue;
      // The 25000 bytes make volumes of 10000, 10000 and 5000: for k = 3 the offset is 20000 and
      // substr stops at the end of the content.
      Write("v/备份.00" + std::to_string(k), content.substr((k - 1) * 10000, 10000));
    }
    Write("v/备份.crc", c.checksum);
    // Taken after the volumes and checksum file are in place, so later differences come from the
    // splitter alone.
    const std::vector<std::string> before = Listing("v");
    Text log;
    // Starts from the second volume, and Verify below from the third, so a set must be found from
    // a member other than its first. In the missing-volume row the path given here doesn't exist,
    // and the refusal must still report the gap.
    const JobOutcome merged = splitter_.MergeStreamed(Path("v/备份.002"), log);
    Text check;
    const JobOutcome checked = splitter_.Verify(Path("v/备份.003"), check);
    if (!c.output.empty()) {
      // ASSERT leaves the whole test, so a failed join also skips the remaining rows; the EXPECT
      // checks let them run.
      ASSERT_TRUE(merged) << log;
      EXPECT_EQ(Read("v/" + c.output), content);
      EXPECT_EQ(FirstLine(log), Gbk("合并后的文件已通过校验 ") + FromNative(c.output) +
                                    Gbk(" (校验文件 备份.crc，CRC32 ") + crc + ")");
      EXPECT_TRUE(checked) << check;
      // Verify reports the joined file by its full path, whereas the merge's line above holds the
      // bare name.
      EXPECT_EQ(FirstLine(check), Gbk("分割文件已通过校验 ") + Path("v/" + c.output) +
                                      Gbk(" (校验文件 备份.crc，CRC32 ") + crc + ")");
      continue;
    }
    EXPECT_FALSE(merged);
    // Compares the start only, since the rest of the message depends on the row.
    EXPECT_EQ(FirstLine(log).rfind(Gbk(c.refusal), 0), 0u) << ToNative(FirstLine(log));
    EXPECT_EQ(Listing("v"), before) << "nothing written";
    EXPECT_FALSE(checked);
    EXPECT_EQ(Listing("v"), before);
  }
  // Seen from v, the "../evil" in the unknown key xfilename would land here, in the folder above.
  EXPECT_FALSE(Exists("evil")) << "nothing outside the set's folder";
  EXPECT_FALSE(Exists("x.zip"));
}

// Without 备份.crc, or for sets other than volumes, nothing changes: volumes
// join into their stem, and a checksum file naming another file is refused.
TEST_F(VolumeSetsTest, SetsWithoutAStemChecksumKeepTheirRules) {
  const std::string content = Pattern(20000, 2);
  // Uneven volumes of 12000 and 8000 bytes; with no checksum file to give a name, the result is
  // the volume name without its number.
  Write("v/data.001", content.substr(0, 12000));
  Write("v/data.002", content.substr(12000));
  Text log;
  ASSERT_TRUE(splitter_.MergeStreamed(Path("v/data.001"), log)) << log;
  EXPECT_EQ(Read("v/data"), content);

  // name.ext.NNN beside name.crc naming another file is refused as before.
  Write("w/movie.mkv.001", content);
  // Size and CRC are those of the content, so the name is the one thing left to refuse.
  Write("w/movie.crc", FormatChecksumFile({"other.mkv", 20000, CrcOf(content)}));
  log.clear();
  EXPECT_FALSE(splitter_.MergeStreamed(Path("w/movie.mkv.001"), log));
  EXPECT_EQ(FirstLine(log).rfind(Gbk("校验文件记录的是另一个文件 "), 0), 0u) << FirstLine(log);
  // Neither the name from the volume nor the one from the checksum file may appear.
  EXPECT_FALSE(Exists("w/movie.mkv"));
  EXPECT_FALSE(Exists("w/other.mkv"));
}

TEST_F(VolumeSetsTest, SplitWritesVolumesAndAChecksumFileManagersRead) {
  splitter_.WriteVolumes(true);
  const std::string content = Pattern(1000, 3);
  Write("src/备份.2024.zip", content);
  Text log;
  // 1000 bytes in 3 volumes give 333, 333 and 334: the remainder goes to the last, which starts at
  // offset 666.
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/备份.2024.zip"), 3, log)) << log;
  const std::string folder = "files/备份.2024/";
  // Five files are three volumes plus the .crc and .sfv. The folder name drops just the last
  // extension, so the inner ".2024" stays.
  EXPECT_EQ(log, Gbk("已写入 5 个文件，都在文件夹 ") + Path("files/备份.2024") +
                     Gbk("\r\n备份.2024.zip.sfv\r\n备份.2024.zip.crc\r\n备份.2024.zip.003\r\n"
                         "备份.2024.zip.002\r\n备份.2024.zip.001\r\n"));
  EXPECT_EQ(Read(folder + "备份.2024.zip.001"), content.substr(0, 333));
  EXPECT_EQ(Read(folder + "备份.2024.zip.003"), content.substr(666));
  // The same name is stored twice, GBK in filename= and UTF-8 in filenameutf8=, so the expected
  // bytes mix both encodings.
  EXPECT_EQ(Read(folder + "备份.2024.zip.crc"), Gbk("filename=备份.2024.zip\r\n") +
                                                    "filenameutf8=备份.2024.zip\r\nsize=1000\r\n" +
                                                    "crc32=" + CrcText(CrcOf(content)) + "\r\n");
  // The checksum file takes the full source name, .zip included, and none is written under the
  // shorter stem.
  EXPECT_FALSE(Exists(folder + "备份.2024.crc"));

  log.clear();
  ASSERT_TRUE(splitter_.MergeStreamed(Path(folder + "备份.2024.zip.002"), log)) << log;
  EXPECT_EQ(Read(folder + "备份.2024.zip"), content);
  EXPECT_EQ(FirstLine(log).rfind(Gbk("合并后的文件已通过校验 备份.2024.zip (校验文件 "
                                     "备份.2024.zip.crc"),
                                 0),
            0u);
  EXPECT_TRUE(splitter_.Verify(Path(folder + "备份.2024.zip.001"), log)) << log;

  // Numbers go on past 999 with a fourth digit.
  Write("src/many.bin", content);
  log.clear();
  // One byte per volume turns 1000 bytes into 1000 volumes, so volume n holds the byte at offset n
  // - 1: .999 has offset 998 and .1000 has offset 999.
  ASSERT_TRUE(splitter_.SplitBySize(Path("src/many.bin"), 1, log));
  // The log lists the highest number first, by value and not as text, so 1000 stands before 999.
  EXPECT_NE(log.find("\r\nmany.bin.1000\r\nmany.bin.999\r\n"), Text::npos);
  EXPECT_EQ(Read("files/many/many.bin.999"), content.substr(998, 1));
  EXPECT_EQ(Read("files/many/many.bin.1000"), content.substr(999));
  // Starting from the four-digit volume checks that the join also finds the three-digit ones.
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/many/many.bin.1000"), log)) << FirstLine(log);
  EXPECT_EQ(Read("files/many/many.bin"), content);
}

// One set of a source in its folder: a re-split under either naming takes
// away what the earlier set had beyond it; a cancelled one leaves it whole.
TEST_F(VolumeSetsTest, AResplitReplacesTheEarlierSetWhateverItsNaming) {
  const std::string content = Pattern(5000, 4);
  Write("src/a.zip", content);
  Write("src/a.tar", Pattern(3000, 5));
  Text log;
  // Must run before the a.tar split: both sources go to files/a, and the first one there gets the
  // short names a.crc and a.sfv.
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 4, log)) << log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.tar"), 2, log)) << log;  // a neighbour: stays

  splitter_.WriteVolumes(true);
  // Five volumes first and two next, so the second split has volumes 3 to 5 to take away, on top
  // of the four parts replaced here.
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 5, log)) << log;
  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 2, log)) << log;
  // a.tar's checksum files went to a.tar.crc and a.tar.sfv (a.crc was
  // a.zip's); a.zip's parts, its a.crc and a.sfv went, and so did volumes 3
  // to 5.
  EXPECT_EQ(Names("files/a"),
            (std::vector<std::string>{"a.tar.crc", "a.tar.sfv", "a.zip.001", "a.zip.002",
                                      "a.zip.crc", "a.zip.sfv", "a_part1.tar", "a_part2.tar"}));

  const std::vector<std::string> before = Listing("files/a");
  CancelFlag cancel;
  // Set before the split starts, so that call has to fail, and the listing must match the one
  // taken just before.
  cancel.Cancel();
  splitter_.WriteVolumes(false);
  EXPECT_FALSE(splitter_.SplitByCount(Path("src/a.zip"), 3, log, {}, &cancel));
  EXPECT_EQ(Listing("files/a"), before);

  ASSERT_TRUE(splitter_.SplitByCount(Path("src/a.zip"), 3, log)) << log;
  // With the volume set gone in favour of parts, a.crc is free again and names a.zip, while a.tar
  // keeps its longer checksum names.
  EXPECT_EQ(ParseChecksumFile(Read("files/a/a.crc"))->fileName, "a.zip");
  // Puts a.zip beside its parts, which is why the final listing holds the joined file as well.
  ASSERT_TRUE(splitter_.MergeStreamed(Path("files/a/a_part3.zip"), log)) << log;
  EXPECT_EQ(Read("files/a/a.zip"), content);
  EXPECT_EQ(
      Names("files/a"),
      (std::vector<std::string>{"a.crc", "a.sfv", "a.tar.crc", "a.tar.sfv", "a.zip", "a_part1.tar",
                                "a_part1.zip", "a_part2.tar", "a_part2.zip", "a_part3.zip"}))
      << "the volumes, a.zip.crc and a.zip.sfv went with the earlier set";
}

}  // namespace
}  // namespace qihe
