/*
 * Checks the record that lets a later job settle a commit cut short, from its bytes up to whole
 * jobs. The CommitRecordTest cases write and parse records in memory. The CommitKillTest cases
 * work on a real folder: they leave a set half replaced, or plant a record, then let Job::LockSet
 * or ReplayCommit deal with it and compare snapshots of the folder. Order matters there, because
 * the snapshot must be taken before the recovery it is compared with, and a job has to be
 * destroyed before the folder is compared with one that held no lock.
 */
#include "engine/commit/commit_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "common/fault_files.h"
#include "common/temp_dir.h"
#include "engine/job/file_splitter.h"
#include "engine/job/job.h"
#include "engine/job/merge_steps.h"
#include "engine/forms/part_set.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

TEST(CommitRecordTest, ReadsBackWhatItWrites) {
  // The names include a space and GBK bytes, which a format split at spaces or limited to ASCII
  // would lose. Both values of the existed flag appear.
  const CommitRecord record{"2049:1835263:1765.5",
                            {{".a_part1.zip.part-Xy12ab", "a_part1.zip", true},
                             {".a b.part-000000", "a b", false},
                             {Gbk(".备份.crc.part-Ab3dEf"), Gbk("备份.crc"), true}},
                            {"a_part3.zip", "a_part4.zip"}};
  // Pins the bytes on disk. Each name and the lock is preceded by its length in bytes: "2049:77"
  // is 7, and the temporary is 24, made of a dot, the 11 bytes of its target and the 12 of
  // ".part-Xy12ab". The flag after "place" is existed, and "end 2" counts the place and stale
  // steps together.
  EXPECT_EQ(FormatCommitRecord({"2049:77", {record.placed[0]}, {"a_part3.zip"}}),
            "qihe-commit 2\nlock 7:2049:77\n"
            "place 1 24:.a_part1.zip.part-Xy12ab 11:a_part1.zip\n"
            "stale 11:a_part3.zip\nend 2\n");
  CommitRecord read;
  ASSERT_TRUE(ParseCommitRecord(FormatCommitRecord(record), &read));
  EXPECT_EQ(read.lock, record.lock);
  ASSERT_EQ(read.placed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.placed[i].temp, record.placed[i].temp);
    EXPECT_EQ(read.placed[i].target, record.placed[i].target);
    EXPECT_EQ(read.placed[i].existed, record.placed[i].existed);
  }
  EXPECT_EQ(read.stale, record.stale);
}

// Most cases change one thing in a record that would otherwise parse, so that a refusal points to
// one rule. The lengths given for the bad names are true ones, such as 8 for "../a.zip"; the name
// itself has to be refused, not its length. The case with a NUL is joined from pieces because a
// literal converted to a string would end at the NUL.
TEST(CommitRecordTest, RefusesWhatItDidNotWrite) {
  const std::string head = "qihe-commit 2\nlock 7:2049:77\n";
  const std::string good = "place 0 18:.a.zip.part-Xy12ab 5:a.zip\n";
  const struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"another heading", "qihe-commit 3\nlock 7:2049:77\n" + good + "end 1\n"},
      {"the earlier form, bound to no lock", "qihe-commit 1\n" + good + "end 1\n"},
      {"no lock line", "qihe-commit 2\n" + good + "end 1\n"},
      {"an empty lock", "qihe-commit 2\nlock 0:\n" + good + "end 1\n"},
      {"a lock with a space", "qihe-commit 2\nlock 3:1 2\n" + good + "end 1\n"},
      {"a lock with a line end", "qihe-commit 2\nlock 3:1\n2\n" + good + "end 1\n"},
      {"no closing line (cut short)", head + good},
      {"a wrong count", head + good + "end 2\n"},
      {"bytes after the end", head + good + "end 1\nx"},
      {"an unknown step", head + "rename 5:a.zip\nend 1\n"},
      {"a flag other than 0 or 1", head + "place 2 18:.a.zip.part-Xy12ab 5:a.zip\nend 1\n"},
      {"a length past the end", head + "stale 900:a.zip\nend 1\n"},
      {"a huge length", head + "stale 99999999999:a.zip\nend 1\n"},
      {"a length with no name", head + "stale :a.zip\nend 1\n"},
      {"an empty name", head + "stale 0:\nend 1\n"},
      {"a folder in a name", head + "stale 8:../a.zip\nend 1\n"},
      {"a line end in a name", head + "stale 4:a\nb\n\nend 1\n"},
      {"an absolute name", head + "stale 6:/a.zip\nend 1\n"},
      {"a parent folder", head + "stale 2:..\nend 1\n"},
      {"a backslash", head + "stale 8:..\\a.zip\nend 1\n"},
      {"a drive", head + "stale 8:C:a.zip0\nend 1\n"},
      {"a NUL", head + "stale 5:a" + std::string(1, '\0') + "zip\nend 1\n"},
      {"a temporary of another file", head + "place 0 18:.b.zip.part-Xy12ab 5:a.zip\nend 1\n"},
      {"a target that is no temporary's", head + "place 0 5:a.zip 5:a.zip\nend 1\n"},
  };
  for (const Case& c : cases) {
    CommitRecord read;
    // A value put in beforehand shows that a refused parse leaves the caller's record untouched,
    // not half filled.
    read.stale = {"kept"};
    EXPECT_FALSE(ParseCommitRecord(c.bytes, &read)) << c.why;
    EXPECT_EQ(read.stale, std::vector<Text>{"kept"}) << c.why;
  }
  // The counterpart of the cases above: without it they would also pass if the parser refused
  // everything.
  CommitRecord read;
  EXPECT_TRUE(ParseCommitRecord(head + good + "end 1\n", &read)) << "the cases differ from this";
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
// failing kill step can be repeated. Keeping the low eight bits of each number yields arbitrary
// bytes, NULs and line ends among them.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Gives each test its own temporary folder and a way to save, compare and put back everything
// under files/. Paths are given relative to that folder in UTF-8; Path turns them into the
// engine's Text, Native into a filesystem path.
class CommitKillTest : public ::testing::Test {
 protected:
  using Files = std::map<std::string, std::string>;

  Text Path(const std::string& rel) const { return FromNative(dir_.path() + "/" + rel); }
  fs::path Native(const std::string& rel) const { return testing::FsPath(dir_.path() + "/" + rel); }
  void Write(const std::string& rel, const std::string& content) const {
    fs::create_directories(Native(rel).parent_path());
    // The stream is a temporary, so it is closed at the end of this statement and the bytes can be
    // read by whatever runs next. An existing file is replaced.
    std::ofstream(Native(rel), std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) const {
    return testing::ReadBytes(Native(rel));
  }
  // Every file and folder under files/, hidden ones too, with contents.
  Files Snapshot() const {
    Files all;
    for (const auto& e : fs::recursive_directory_iterator(Native("files"))) {
      const std::string rel = testing::Utf8Of(fs::relative(e.path(), Native("")));
      // A folder is stored as a marker in place of contents, so that an empty folder left behind
      // also makes two snapshots differ. No test file may hold exactly this text, or Restore would
      // make a folder of it.
      all[rel] = e.is_directory() ? "<folder>" : Read(rel);
    }
    return all;
  }
  void Restore(const Files& files) const {
    // Clears first, so leftovers of a killed run such as temporaries, a record or a lock don't
    // reach the next one. Files outside files/, like src.bin, are not touched and keep what the
    // scenario's prepare wrote.
    fs::remove_all(Native("files"));
    fs::create_directories(Native("files"));
    for (const auto& [rel, content] : files) {
      if (content == "<folder>") {
        fs::create_directories(Native(rel));
      } else {
        Write(rel, content);
      }
    }
  }
  static std::string Names(const Files& files) {
    std::string names;
    // Leaves the contents out, as they are random bytes that would be unreadable in a failure
    // message. Each path is followed by a space, the last one too.
    for (const auto& [rel, content] : files) names += rel + " ";
    return names;
  }

  testing::TempDir dir_;
};

// For each step of a job that replaces an earlier set, kills the job as that
// step starts; the next job on the set must find the whole earlier set or
// the whole new one, and no temporary or record.
TEST_F(CommitKillTest, NextJobLeavesTheOldSetOrTheNewOneAfterAKillAtAnyStep) {
  // The two differ in length as well as in bytes, so parts of one can't pass for parts of the
  // other.
  const std::string older = Pattern(3000, 1);
  const std::string newer = Pattern(3333, 2);
  // Prepares the earlier sets through the ordinary file system, which keeps that work out of the
  // steps counted and stopped below.
  FileSplitter disk(Path("files"));
  const struct Scenario {
    const char* name;
    std::function<void()> prepare;  // writes the earlier set
    std::function<bool(FileSplitter&)> run;
    Text setMember;  // names the set the next job takes
  } scenarios[] = {
      {"a re-split into fewer parts (stale parts and checksum)",
       [&] {
         // Splits the older bytes into four, then changes the source. The run under test makes two
         // parts, so parts 3 and 4 are left over and must go in the same commit.
         Write("src.bin", older);
         Text log;
         ASSERT_TRUE(disk.SplitByCount(Path("src.bin"), 4, log));
         Write("src.bin", newer);
       },
       [&](FileSplitter& s) {
         Text log;
         return static_cast<bool>(s.SplitByCount(Path("src.bin"), 2, log));
       },
       Path("files/src/src_part1.bin")},
      {"a re-split into more parts",
       [&] {
         // Going from two parts to three, the commit replaces two files and adds one that had no
         // earlier version.
         Write("src.bin", older);
         Text log;
         ASSERT_TRUE(disk.SplitByCount(Path("src.bin"), 2, log));
         Write("src.bin", newer);
       },
       [&](FileSplitter& s) {
         Text log;
         return static_cast<bool>(s.SplitByCount(Path("src.bin"), 3, log));
       },
       Path("files/src/src_part1.bin")},
      {"a merge over an earlier output",
       [&] {
         Write("src.bin", newer);
         Text log;
         ASSERT_TRUE(disk.SplitByCount(Path("src.bin"), 3, log));
         // Puts older bytes where the merge will write, so the old state is a whole set plus an
         // outdated output.
         Write("files/src/src.bin", older);
       },
       [&](FileSplitter& s) {
         Text log;
         return static_cast<bool>(s.MergeStreamed(Path("files/src/src_part2.bin"), log));
       },
       Path("files/src/src_part1.bin")},
  };

  testing::FaultFiles files;
  FileSplitter faulty(Path("files"), &files);
  faulty.OverwriteOutput(true);  // "a merge over an earlier output" replaces it
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    fs::remove_all(Native("files"));
    sc.prepare();
    const Files before = Snapshot();
    files.Reset();
    // An undisturbed run gives the finished state and the list of steps to kill at. The loop
    // relies on a repeated run from the same files taking the same steps.
    ASSERT_TRUE(sc.run(faulty));
    const Files after = Snapshot();
    // If the job changed nothing, every result below would match and the test would prove nothing.
    ASSERT_NE(before, after);
    const std::vector<testing::Step> trace = files.Trace();  // Reset clears its own
    const std::size_t steps = trace.size();

    int kept = 0;
    int finished = 0;
    // Steps count from 1 while the trace is indexed from 0, hence trace[step - 1] in the message.
    for (std::size_t step = 1; step <= steps; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step) + " " + trace[step - 1].name);
      Restore(before);
      files.StopAt(static_cast<int>(step));
      // The result is ignored, since only what the killed job left on disk matters.
      sc.run(faulty);
      files.Reset();
      // Has to be looked up before the next job takes the set, because LockSet settles the record
      // and removes it.
      const bool interrupted = fs::exists(Native("files/src/.src.bin.qihe-commit"));

      PartSet set;
      ASSERT_TRUE(ChooseSet(FileSystem::Default(), sc.setMember, &set));
      {
        const JobProgress none;
        // The inner block ends the job before the snapshot, so that its lock file isn't counted as
        // a leftover.
        Job next(FileSystem::Default(), nullptr, none, nullptr, {});
        ASSERT_TRUE(next.LockSet(set));
      }
      const Files now = Snapshot();
      // Compares whole folders: a mix of old and new parts, a stray temporary or a leftover record
      // matches neither. EXPECT_TRUE with the names is used so that a failure doesn't print the
      // contents.
      EXPECT_TRUE(now == before || now == after) << Names(now);
      // Counts just the kills that left a record behind. Without a record the old or new set may
      // be there simply because the commit had not begun or was already over, which says nothing
      // about recovery.
      if (interrupted) (now == before ? kept : finished) += 1;
    }
    EXPECT_GT(kept, 0) << "some kills come before the point of no return";
    EXPECT_GT(finished, 0) << "some come after it";
  }
}

// A record that breaks a rule is followed nowhere and kept: the program
// can't show it made it. While it stands, the set's temporaries stay too
// (they may be earlier files its commit kept aside); once it is gone, the
// next job clears them.
TEST_F(CommitKillTest, NextJobKeepsARefusedRecordAndTouchesNothing) {
  // Lies outside files/, where Snapshot doesn't look, so it is read back on its own below.
  Write("outside.txt", "keep me");
  Write("files/src/src_part1.bin", "part one");
  const std::string records[] = {
      "qihe-commit 2\nlock 3:1:2\nstale 14:../outside.txt\nend 1\n",
      "qihe-commit 2\nlock 3:1:2\nplace 0 26:.src_part1.bin.part-Ab12Cd 14:../outside.txt\nend 1\n",
      "qihe-commit 1\nstale 13:src_part1.bin\nend 1\n",  // the earlier form
      "garbage",
      "",  // past the size bound: made below, sparse
  };
  const auto write = [&](const std::string& record) {
    Write("files/src/.src.bin.qihe-commit", record);
    if (record.empty()) {
      // One byte more than the limit is the smallest size that must be refused. Growing the file
      // this way avoids building a string of that size.
      fs::resize_file(Native("files/src/.src.bin.qihe-commit"), kCommitRecordLimit + 1);
    }
  };
  const JobProgress none;
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    write(record);
    // Two kinds of leftover that a job would normally clear: the temporary of a part and that of
    // the record itself.
    Write("files/src/.src_part1.bin.part-Ab12Cd", "a temporary");
    Write("files/src/..src.bin.qihe-commit.part-Ab12Cd", "a half-written record");
    const Files before = Snapshot();
    PartSet set;
    ASSERT_TRUE(ChooseSet(FileSystem::Default(), Path("files/src/src_part1.bin"), &set));
    Text log;
    {
      Job next(FileSystem::Default(), &log, none, nullptr, {});
      // A refused record doesn't block the set: the job still gets its lock, but has no record
      // path of its own to write to.
      ASSERT_TRUE(next.LockSet(set));
      EXPECT_EQ(next.CommitRecordPath(), "") << "no record is written over it";
    }
    EXPECT_EQ(Read("outside.txt"), "keep me");
    // The snapshot includes the record and both temporaries, so this fails if any of them was
    // removed or altered.
    EXPECT_TRUE(Snapshot() == before) << Names(Snapshot());
    EXPECT_NE(ToNative(log).find(ToNative(Gbk("未采用提交记录，文件保留在原处 ") +
                                          SetCommitRecordPath(set))),
              std::string::npos)
        << ToNative(log);

    // With the record gone and nothing else changed, the same temporaries are now cleared, which
    // shows that the record alone was holding them back.
    fs::remove(Native("files/src/.src.bin.qihe-commit"));
    {
      Job next(FileSystem::Default(), nullptr, none, nullptr, {});
      ASSERT_TRUE(next.LockSet(set));
    }
    EXPECT_EQ(Names(Snapshot()), "files/src files/src/src_part1.bin ") << "temporaries gone";
  }
}

// A record in the right form, under this very lock, still touches only the
// set's own files: each case is refused whole, for its reason, and leaves
// every file as it was, the record too.
TEST_F(CommitKillTest, AReplayTouchesOnlyTheSetsOwnFilesUnderItsOwnLock) {
  Write("files/src/src_part1.bin", "part one");
  Write("files/src/src_part2.bin", "part two");
  Write("files/src/notes.txt", "mine");
  Write("files/src/.notes.txt.part-Ab12Cd", "shipped");
  PartSet set;
  ASSERT_TRUE(ChooseSet(FileSystem::Default(), Path("files/src/src_part1.bin"), &set));
  const JobProgress none;
  // Holds the lock to the end of the test, so its identity stays valid for each replay and the
  // lock file is in both snapshots compared. It is taken before any record is written, so LockSet
  // has nothing to replay itself.
  Job holder(FileSystem::Default(), nullptr, none, nullptr, {});
  ASSERT_TRUE(holder.LockSet(set));
  const Text lock = holder.LockIdentity();
  ASSERT_NE(lock, "") << "the lock file was made here";
  const Text recordPath = SetCommitRecordPath(set);
  const Text lockName = FileNameOf(SetLockPath(set));
  const struct Case {
    const char* why;
    CommitRecord record;
    Text heldLock;  // the lock identity the replay is given
    RecordRefusal refusal;
  } cases[] = {
      {"written under another lock", {"2049:1:1.0", {}, {"src_part2.bin"}}, lock,
       RecordRefusal::kOtherLock},
      {"the held lock file is not one this program made", {lock, {}, {"src_part2.bin"}}, "",
       RecordRefusal::kOtherLock},
      {"a stale file outside the set", {lock, {}, {"notes.txt"}}, lock,
       RecordRefusal::kForeignName},
      {"a place step over a file outside the set",
       {lock, {{".notes.txt.part-Ab12Cd", "notes.txt", true}}, {}}, lock,
       RecordRefusal::kForeignName},
      {"a member's name in other case", {lock, {}, {"SRC_PART2.BIN"}}, lock,
       RecordRefusal::kForeignName},
      {"one name twice", {lock, {}, {"src_part2.bin", "src_part2.bin"}}, lock,
       RecordRefusal::kForeignName},
      {"one name twice by case", {lock, {}, {"src_part2.bin", "src_part2.BIN"}}, lock,
       RecordRefusal::kForeignName},
      {"the set's lock", {lock, {}, {lockName}}, lock, RecordRefusal::kForeignName},
      {"the record itself", {lock, {}, {FileNameOf(recordPath)}}, lock,
       RecordRefusal::kForeignName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string bytes = FormatCommitRecord(c.record);
    Write("files/src/.src.bin.qihe-commit", bytes);
    const Files before = Snapshot();
    const ReplayReport r = ReplayCommit(FileSystem::Default(), set, c.heldLock);
    EXPECT_EQ(r.replay, Replay::kRefused);
    EXPECT_EQ(r.why, c.refusal);
    EXPECT_TRUE(Snapshot() == before) << Names(Snapshot());
  }
  // The same rules let the set's own record through.
  Write("files/src/.src.bin.qihe-commit", FormatCommitRecord({lock, {}, {"src_part2.bin"}}));
  EXPECT_EQ(ReplayCommit(FileSystem::Default(), set, lock).replay, Replay::kFinished);
  EXPECT_FALSE(fs::exists(Native("files/src/src_part2.bin")));
  EXPECT_FALSE(fs::exists(Native("files/src/.src.bin.qihe-commit")));
  EXPECT_EQ(Read("files/src/notes.txt"), "mine");
}

}  // namespace
}  // namespace qihe
