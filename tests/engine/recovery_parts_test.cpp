// Recovery parts: a split writes them beside its set, and a merge, a repair
// or a check uses them to rebuild (or judge) lost and damaged members.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "engine/job/file_splitter.h"
#include "engine/forms/recovery_file.h"
#include "lang/catalog.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;
using testing::FsPath;

// The standard fixes this generator's output, so a seed gives the same bytes on every run and two
// seeds give different sources of one size. The cast keeps the low eight bits, so zero bytes and
// line ends turn up too, which is why the files are opened as binary.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

bool Contains(const Text& log, const std::string& text) { return log.find(text) != Text::npos; }

class RecoveryPartsTest : public ::testing::Test {
 protected:
  // Sets go below files/ while the source lies beside it, so a test can remove every set without
  // touching src.bin. A split of src.bin ends up in files/src.
  RecoveryPartsTest() : splitter_(FromNative(dir_.path() + "/files")) {}

  std::string Native(const std::string& rel) const { return dir_.path() + "/" + rel; }
  Text Path(const std::string& rel) const { return FromNative(Native(rel)); }
  void Write(const std::string& rel, const std::string& content) {
    fs::create_directories(FsPath(Native(rel)).parent_path());
    // The stream closes at the end of the statement, so the content is in the file before the next
    // job opens it.
    std::ofstream(FsPath(Native(rel)), std::ios::binary | std::ios::trunc) << content;
  }
  std::string Read(const std::string& rel) const {
    return testing::ReadBytes(Native(rel));
  }
  bool Exists(const std::string& rel) const { return fs::exists(FsPath(Native(rel))); }
  void Remove(const std::string& rel) { fs::remove(FsPath(Native(rel))); }
  // Flips one byte of the file, keeping its size.
  void Damage(const std::string& rel, std::size_t at = 0) {
    std::string bytes = Read(rel);
    // A failed assertion returns from this helper but not from the test that called it. It keeps
    // the index below within the file.
    ASSERT_LT(at, bytes.size()) << rel;
    // XOR with a value other than zero changes the byte whatever it was. Damaging the same place
    // twice would put it back.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    Write(rel, bytes);
  }
  // Splits `content`, written as src.bin, into `parts` parts with `recovery`
  // recovery parts; the members' names.
  std::vector<std::string> SplitWithRecovery(const std::string& content, int parts, int recovery,
                                             bool volumes = false) {
    // The splitter keeps its settings from one call to the next, so both are set here each time. A
    // set without recovery parts has to pass 0 to undo an earlier count.
    Write("src.bin", content);
    splitter_.WriteRecovery(recovery);
    splitter_.WriteVolumes(volumes);
    Text log;
    // Not an ASSERT, because that needs a function returning void. After a failed split the names
    // are returned all the same.
    EXPECT_TRUE(splitter_.SplitByCount(Path("src.bin"), parts, log)) << ToNative(log);
    std::vector<std::string> members;
    for (int k = 1; k <= parts; ++k) {
      std::string volume = std::to_string(k);
      // Pads to three digits: 7 becomes 007 and 12 becomes 012. The min keeps the unsigned
      // subtraction from wrapping for numbers of four digits, which stay as they are.
      volume.insert(0, 3 - std::min<std::size_t>(3, volume.size()), '0');
      members.push_back(volumes ? "files/src/src.bin." + volume
                                : "files/src/src_part" + std::to_string(k) + ".bin");
    }
    return members;
  }
  // Every file under files/src, with contents.
  std::map<std::string, std::string> SetFiles() const {
    // Keyed by file name, so two snapshots compare equal whatever order the folder lists its files
    // in. The folder must exist, or the iterator throws.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(FsPath(Native("files/src")))) {
      all[e.path().filename().string()] = Read("files/src/" + e.path().filename().string());
    }
    return all;
  }

  // Declared before the splitter because members are built in this order and the splitter's
  // constructor argument uses the folder's path.
  testing::TempDir dir_;
  FileSplitter splitter_;
};

// How a member is lost.
enum class Loss { kMissing, kDamaged, kShortened };

TEST_F(RecoveryPartsTest, UpToNLostPartsAreRebuiltAndOneMoreIsRefused) {
  // `lost` must not be empty and must be in ascending order, as its first entry decides which
  // member the jobs are started from.
  struct Case {
    int parts, recovery;
    std::vector<int> lost;  // member numbers
    Loss loss;
    bool rebuilt;
  } cases[] = {
      {2, 1, {1}, Loss::kMissing, true},
      {2, 1, {2}, Loss::kDamaged, true},
      {2, 2, {1, 2}, Loss::kMissing, true},  // every data part gone: the recovery parts alone
      {5, 1, {3}, Loss::kShortened, true},
      {5, 1, {5}, Loss::kMissing, true},  // the last, longer one: not a gap
      {5, 1, {2, 4}, Loss::kMissing, false},
      {5, 2, {1, 5}, Loss::kDamaged, true},
      {5, 2, {2, 3, 4}, Loss::kDamaged, false},
      {5, 3, {1, 3, 5}, Loss::kMissing, true},
      {7, 3, {2, 4, 6, 7}, Loss::kMissing, false},
  };
  // 10007 is not divisible by 2, 5 or 7, so in every case here the parts differ in length and the
  // shorter ones have to be rebuilt at their own length.
  const std::string content = Pattern(10007, 3);  // by count: the last part is the longest
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.parts) + " parts, " + std::to_string(c.recovery) + " recovery, " +
                 std::to_string(c.lost.size()) + " lost, loss " +
                 std::to_string(static_cast<int>(c.loss)));
    fs::remove_all(FsPath(Native("files")));
    const std::vector<std::string> members = SplitWithRecovery(content, c.parts, c.recovery);
    for (int r = 1; r <= c.recovery; ++r) {
      EXPECT_TRUE(Exists("files/src/src.bin.rec" + std::to_string(r)));
    }
    EXPECT_FALSE(Exists("files/src/src.bin.rec" + std::to_string(c.recovery + 1)));
    std::map<std::string, std::string> originals;
    for (const int n : c.lost) {
      const std::string& m = members[static_cast<std::size_t>(n - 1)];
      originals[m] = Read(m);
      if (c.loss == Loss::kMissing) Remove(m);
      if (c.loss == Loss::kDamaged) Damage(m, originals[m].size() / 2);
      if (c.loss == Loss::kShortened) Write(m, originals[m].substr(1));
    }
    // Taken after the loss and before any job, so it shows whether a job wrote, removed or changed
    // anything in the set's folder.
    const auto damagedSet = SetFiles();
    // Names the first member, or the last one when the first is lost. With members 1, 3 and 5
    // missing this is the fifth, which is itself gone, and the merge is still expected to find the
    // set and rebuild it.
    const std::string any = members[c.lost.front() == 1 ? members.size() - 1 : 0];
    Text log;
    const JobOutcome merged = splitter_.MergeStreamed(Path(any), log);
    if (!c.rebuilt) {
      EXPECT_FALSE(merged);
      EXPECT_EQ(merged.failure, JobFailure::kCannotRebuild) << ToNative(log);
      // The message carries both numbers. With parts 2 and 4 of five missing and one recovery part
      // it says that 2 are needed and there is only 1.
      EXPECT_TRUE(Contains(log, Gbk("需要 ") + std::to_string(c.lost.size()) +
                                    Gbk(" 个完好的恢复分卷，只有 ") + std::to_string(c.recovery) +
                                    Gbk(" 个")))
          << ToNative(log);
      EXPECT_EQ(SetFiles(), damagedSet) << "a refused merge writes nothing";
      Text repairLog;
      EXPECT_EQ(splitter_.Repair(Path(any), repairLog).failure, JobFailure::kCannotRebuild);
      EXPECT_EQ(SetFiles(), damagedSet);
      continue;
    }
    ASSERT_TRUE(merged) << ToNative(log);
    EXPECT_EQ(Read("files/src/src.bin"), content);
    for (const auto& [m, bytes] : originals) {
      EXPECT_TRUE(Contains(log, Gbk("已用恢复分卷重建 ") + Path(m))) << ToNative(log);
    }
    // The joined file is the one thing a merge may add. With it gone the folder must match the
    // snapshot, lost members still lost, which also leaves the repair below something to do.
    Remove("files/src/src.bin");
    EXPECT_EQ(SetFiles(), damagedSet) << "a merge rebuilds into temporaries only";
    Text repairLog;
    // Unlike the merge, a repair puts the lost members back in the set's folder under their own
    // names.
    ASSERT_TRUE(splitter_.Repair(Path(any), repairLog)) << ToNative(repairLog);
    for (const auto& [m, bytes] : originals) {
      EXPECT_EQ(Read(m), bytes) << m << " is rebuilt byte for byte";
    }
    Text verifyLog;
    EXPECT_TRUE(splitter_.Verify(Path(any), verifyLog)) << ToNative(verifyLog);
  }
}

TEST_F(RecoveryPartsTest, SetsLongerThanAWindowRebuildAcrossEveryWindow) {
  // Parts of 9 MiB and a little: several windows of the split's coder and of
  // the rebuild, the last one short, and a last part longer than the others.
  const std::string content = Pattern((27 << 20) + 5, 13);
  const std::vector<std::string> members = SplitWithRecovery(content, 3, 2);
  const std::string first = Read(members[0]);
  const std::string last = Read(members[2]);
  Remove(members[0]);
  // The last byte of the longest part lies beyond the end of the other parts, in the short final
  // window. A rebuild that stopped at the shorter parts' length would miss it.
  Damage(members[2], last.size() - 1);
  Text log;
  ASSERT_TRUE(splitter_.Repair(Path(members[1]), log)) << ToNative(log);
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 9 MiB.
  EXPECT_TRUE(Read(members[0]) == first);
  EXPECT_TRUE(Read(members[2]) == last);
  log.clear();
  ASSERT_TRUE(splitter_.MergeStreamed(Path(members[1]), log)) << ToNative(log);
  EXPECT_TRUE(Read("files/src/src.bin") == content);
}

TEST_F(RecoveryPartsTest, RecoveryCountsACodeCantTakeAreRefusedBeforeAnythingIsWritten) {
  // The source has 254 bytes, so a part size of 1 gives 254 parts and 2 gives 127. `recovery` is
  // what is asked for per group and `written` is the total over all groups: 2 for each of two
  // groups makes 4 files.
  struct Case {
    std::int64_t partSize;
    int recovery;
    bool ok;
    int written = 0;  // recovery parts, when ok
  } cases[] = {
      {1, 1, true, 1},      // 254 parts and one recovery part: the code's 255 rows
      {1, 2, true, 4},      // 256 rows: two groups of 127 parts, two recovery parts each
      {1, 127, true, 254},  // two groups of 127 parts, as many recovery parts each
      {1, 128, false},      // two groups are too small, three too large for one code
      {2, 127, true, 127},  // 127 parts, 127 recovery parts
      {2, 128, false},      // more recovery parts than parts
      {1000, -1, false},
  };
  Write("src.bin", Pattern(254, 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.partSize) + " " + std::to_string(c.recovery));
    fs::remove_all(FsPath(Native("files")));
    splitter_.WriteRecovery(c.recovery);
    Text log;
    const JobOutcome split = splitter_.SplitBySize(Path("src.bin"), c.partSize, log);
    EXPECT_EQ(static_cast<bool>(split), c.ok) << ToNative(log);
    if (c.ok) {
      EXPECT_TRUE(Exists("files/src/src.bin.rec" + std::to_string(c.written)));
      EXPECT_FALSE(Exists("files/src/src.bin.rec" + std::to_string(c.written + 1)));
      continue;
    }
    EXPECT_EQ(split.failure, JobFailure::kBadRecoveryCount);
    EXPECT_TRUE(Contains(log, Gbk("恢复分卷数无效: ") + std::to_string(c.recovery)))
        << ToNative(log);
    // The folder was removed at the top of this round, so if it exists now the refused split has
    // made it.
    EXPECT_FALSE(Exists("files")) << "refused before any folder is made";
  }
  // More parts than the most groups hold: the refusal says how many may.
  Write("src.bin", Pattern(16257, 6));
  // With this many parts allowed, the recovery count is what stands in the way. 64 groups of 254
  // parts hold 16256, and this source has one part more.
  splitter_.AllowManyParts(true);
  splitter_.WriteRecovery(1);
  Text log;
  EXPECT_EQ(splitter_.SplitBySize(Path("src.bin"), 1, log).failure, JobFailure::kBadRecoveryCount);
  EXPECT_TRUE(Contains(log, Gbk("恢复分卷数无效: 1，16257 个分割文件太多，最多 16256 个分割文件可以配"
                                "恢复分卷")))
      << ToNative(log);
  EXPECT_FALSE(Exists("files"));
}

TEST_F(RecoveryPartsTest, ALargeSetsRecoveryPartsComeInGroupsAndTheLogSaysWhatTheyProtect) {
  const std::string content = Pattern(600, 12);
  const auto split = [&](int parts, int recovery) {
    Write("src.bin", content);
    splitter_.WriteRecovery(recovery);
    Text log;
    EXPECT_TRUE(splitter_.SplitByCount(Path("src.bin"), parts, log)) << ToNative(log);
    return log;
  };
  // The two version bytes at offset 8 of the recovery part's header, lowest byte first.
  const auto version = [&] { return Read("files/src/src.bin.rec1").substr(8, 2); };
  // Neighbouring parts fall into different groups, so three in a row cost each of the three groups
  // one part, which its single recovery part can make good. Two lost parts in the same group could
  // not both be rebuilt.
  Text log = split(600, 1);
  EXPECT_TRUE(Contains(log, Gbk("600 个分割文件交错分为 3 组，每组最多 200 个；3 个恢复分卷可以重建"
                                "每组中任意 1 个丢失或损坏的分割文件，也就是任意相连的 3 个")))
      << ToNative(log);
  EXPECT_TRUE(Exists("files/src/src.bin.rec3"));
  EXPECT_FALSE(Exists("files/src/src.bin.rec4"));
  // The length is given because the second byte is zero and would otherwise end the string after
  // the first.
  EXPECT_EQ(version(), std::string("\x02\x00", 2));

  // A set one code covers keeps the first version, which readers from
  // before groups take; the resplit drops the grouped set's extra parts.
  log = split(3, 2);
  EXPECT_TRUE(Contains(log, Gbk("恢复分卷可以重建这组文件中任意 2 个丢失或损坏的分割文件")))
      << ToNative(log);
  EXPECT_EQ(version(), std::string("\x01\x00", 2));
  EXPECT_FALSE(Exists("files/src/src.bin.rec3"));

  SetProgramLanguage(Language::kEnglish);
  log = split(600, 1);
  // Kept apart because the next split replaces the log, and the singular and the plural wording
  // are both checked below.
  const Text one = ToNative(log);
  log = split(600, 2);
  // The language is set for the whole program, and the other tests look for Chinese messages. It
  // goes back before the checks, so it is restored whatever they find.
  SetProgramLanguage(Language::kChinese);
  EXPECT_TRUE(Contains(one, "can rebuild any 1 lost or damaged part in each group, so any 3 "
                            "neighbouring parts")) << one;
  EXPECT_TRUE(Contains(log, "can rebuild any 2 lost or damaged parts in each group, so any 6 "
                            "neighbouring parts")) << ToNative(log);
}

TEST_F(RecoveryPartsTest, DamagedAndForeignRecoveryPartsAreSetAside) {
  const std::string content = Pattern(9000, 7);
  // Another source of the same name, split apart from this one.
  const std::vector<std::string> members = SplitWithRecovery(Pattern(9000, 8), 3, 2);
  // Copied out of files/ before that folder is removed; the third case lays it over the real rec1.
  fs::copy_file(FsPath(Native("files/src/src.bin.rec1")), FsPath(Native("foreign.rec1")));
  fs::remove_all(FsPath(Native("files")));
  SplitWithRecovery(content, 3, 2);
  const std::string original = Read(members[1]);

  // The header here is 62 + 7 + 36 = 105 bytes. Offset 1000 therefore hits the payload, offset 49
  // the whole file's CRC inside the header, and a file cut to 90 bytes ends within the part
  // entries.
  struct Case {
    const char* name;
    std::function<void()> spoil;  // what happens to the recovery parts
    std::string why;              // the reason given for rec1, or "" when it is used
    bool rebuilt;
  } cases[] = {
      {"payload damaged: the other one rebuilds", [&] { Damage("files/src/src.bin.rec1", 1000); },
       Gbk("恢复分卷数据校验不符"), true},
      {"header damaged", [&] { Damage("files/src/src.bin.rec1", 49); }, Gbk("恢复分卷头校验不符"),
       true},
      {"of another set", [&] { Write("files/src/src.bin.rec1", Read("foreign.rec1")); },
       Gbk("属于另一组文件"), true},
      {"cut short",
       [&] { Write("files/src/src.bin.rec1", Read("files/src/src.bin.rec1").substr(0, 90)); },
       Gbk("恢复分卷长度不符"), true},
      {"both damaged: too few",
       [&] {
         // One part is missing and no good recovery part is left, so the merge has to fail and
         // leave no joined file.
         Damage("files/src/src.bin.rec1", 1000);
         Damage("files/src/src.bin.rec2", 1000);
       },
       Gbk("恢复分卷数据校验不符"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(FsPath(Native("files")));
    SplitWithRecovery(content, 3, 2);
    // Spoiled only once the new set is written, as the split would otherwise lay good recovery
    // parts over it. Removing a part afterwards makes the merge turn to the recovery parts at all.
    c.spoil();
    Remove(members[1]);
    Text log;
    const JobOutcome merged = splitter_.MergeStreamed(Path(members[0]), log);
    EXPECT_TRUE(Contains(
        log, Gbk("恢复分卷不能使用 ") + Path("files/src/src.bin.rec1") + " (" + c.why + ")"))
        << ToNative(log);
    EXPECT_EQ(static_cast<bool>(merged), c.rebuilt) << ToNative(log);
    if (c.rebuilt) {
      EXPECT_EQ(Read("files/src/src.bin"), content);
    } else {
      EXPECT_FALSE(Exists("files/src/src.bin"));
    }
  }
}

TEST_F(RecoveryPartsTest, VolumeSetsRebuildTooAndAResplitDropsRecoveryPartsItNoLongerWrites) {
  const std::string content = Pattern(6000, 9);
  const std::vector<std::string> volumes = SplitWithRecovery(content, 4, 2, true);
  EXPECT_TRUE(Exists("files/src/src.bin.001"));
  Remove(volumes[0]);
  // The first and the last volume are lost in different ways, one missing and one damaged. Each
  // uses up one of the two recovery parts, and the merge starts from a volume that is still good.
  Damage(volumes[3]);
  Text log;
  ASSERT_TRUE(splitter_.MergeStreamed(Path(volumes[1]), log)) << ToNative(log);
  EXPECT_EQ(Read("files/src/src.bin"), content);
  EXPECT_TRUE(Contains(log, Gbk("已用恢复分卷重建 ") + Path(volumes[0])));
  EXPECT_TRUE(Contains(log, Gbk("已用恢复分卷重建 ") + Path(volumes[3])));

  // files/ is deliberately not removed between these splits: the recovery part numbers no longer
  // written have to go, and so do the old volumes once the set is written as parts. Left behind,
  // they would lie beside a set they do not belong to.
  SplitWithRecovery(content, 4, 1, true);
  EXPECT_TRUE(Exists("files/src/src.bin.rec1"));
  EXPECT_FALSE(Exists("files/src/src.bin.rec2"));
  SplitWithRecovery(content, 4, 0, false);
  EXPECT_FALSE(Exists("files/src/src.bin.rec1"));
  EXPECT_FALSE(Exists("files/src/src.bin.001"));
}

TEST_F(RecoveryPartsTest, VerifyAndRepairSayWhatTheRecoveryPartsCanDo) {
  // The steps build on each other: the set starts whole, then has one damaged part, then a missing
  // one as well, and at last no recovery part.
  const std::string content = Pattern(8000, 11);
  const std::vector<std::string> members = SplitWithRecovery(content, 4, 1);
  Text log;
  ASSERT_TRUE(splitter_.Repair(Path(members[0]), log)) << ToNative(log);
  EXPECT_TRUE(Contains(log, Gbk("分割文件完好，不需要修复 "))) << ToNative(log);

  Damage(members[2]);
  log.clear();
  // A check fails on a damaged part even when it could be rebuilt, and it only reports. The damage
  // is still there for the next step, where the missing part makes it two lost against one
  // recovery part.
  EXPECT_FALSE(splitter_.Verify(Path(members[0]), log));
  EXPECT_TRUE(Contains(log, Gbk("分割文件已损坏 ") + Path(members[2]))) << ToNative(log);
  EXPECT_TRUE(
      Contains(log, Gbk("可以用恢复分卷修复: 缺少或损坏 1 个分割文件，有 1 个完好的恢复分卷")))
      << ToNative(log);

  Remove(members[1]);
  log.clear();
  EXPECT_FALSE(splitter_.Verify(Path(members[0]), log));
  EXPECT_TRUE(
      Contains(log, Gbk("无法用恢复分卷修复: 缺少或损坏 2 个分割文件，只有 1 个完好的恢复分卷")))
      << ToNative(log);

  Remove("files/src/src.bin.rec1");
  log.clear();
  // Having no recovery parts at all is its own failure, apart from kCannotRebuild, which stands
  // for having too few good ones.
  EXPECT_EQ(splitter_.Repair(Path(members[0]), log).failure, JobFailure::kNoRecoveryParts);
}

}  // namespace
}  // namespace qihe
