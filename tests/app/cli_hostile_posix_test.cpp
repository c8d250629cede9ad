// qihe-split in a hostile or unlucky setting: a full disk during a re-split,
// a link or a folder planted at a part name, a gap in a set, a stale longer
// set, a source that is no regular file, more parts than bytes, a name that is
// not UTF-8. Each case runs in a fresh source folder and a fresh parts root;
// the full-disk case needs a small tmpfs as parts root, so it needs root and
// is skipped without it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/support/cli.h"
#include "common/temp_dir.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

struct Setting {
  std::string src;   // sources; the job runs here
  std::string out;   // the parts root
  std::string keep;  // bytes a case expects to survive or to come back
};

constexpr int kZeroOrOne = -1;  // either outcome is sound; `check` looks closer

struct Case {
  const char* name;
  const char* tmpfs;  // size of a tmpfs for the parts root, or nullptr
  std::function<void(Setting&)> arrange;
  const char* args;  // "{out}" stands for the parts root
  int status;
  const char* errHolds;  // "" : not checked
  std::function<void(const Setting&, const CliRun&)> check;
};

// A split as an earlier job made it, into `count` parts under the parts root.
void EarlierSplit(const Setting& s, const std::string& source, int count) {
  CliRun run =
      RunCli(s.src, "--out '" + s.out + "' split --count " + std::to_string(count) + " " + source);
  ASSERT_EQ(run.status, 0) << run.err;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += ReadFile(p);
  return all;
}

void ExpectNoTemporaries(const std::string& folder) {
  EXPECT_EQ(Temporaries(folder), std::vector<std::string>{}) << folder;
}

const std::string kLatin1 = "caf\xe9";            // "café" in Latin-1: not UTF-8
const std::string kReplaced = "caf\xef\xbf\xbd";  // the same with U+FFFD for the é

const Case kCases[] = {
    {"a full disk during a re-split leaves the earlier set as it was", "4m",
     [](Setting& s) {
       s.keep = Pattern(2 << 20, 1);
       WriteFile(s.src + "/data.bin", s.keep);
       EarlierSplit(s, "data.bin", 3);
       // The new parts do not fit beside the earlier set.
       WriteFile(s.src + "/data.bin", Pattern(3 << 20, 2));
     },
     "--out '{out}' split --count 3 data.bin", 1, "(磁盘空间不足)",
     [](const Setting& s, const CliRun&) {
       const std::vector<std::string> parts = PartsOf(s.out + "/data", "data", ".bin");
       EXPECT_EQ(parts.size(), 3u);
       EXPECT_TRUE(Joined(parts) == s.keep) << "the earlier set changed";
       ExpectNoTemporaries(s.out + "/data");
     }},

    {"a link planted at a part name is replaced, never written through", nullptr,
     [](Setting& s) {
       s.keep = "precious";
       WriteFile(s.src + "/victim.txt", s.keep);
       WriteFile(s.src + "/data.bin", "0123456789abcdefghijABCDEFGHIJ");
       fs::create_directories(s.out + "/data");
       fs::create_symlink(s.src + "/victim.txt", s.out + "/data/data_part2.bin");
     },
     "--out '{out}' split --count 3 data.bin", 0, "",
     [](const Setting& s, const CliRun&) {
       EXPECT_EQ(ReadFile(s.src + "/victim.txt"), s.keep);
       EXPECT_FALSE(fs::is_symlink(s.out + "/data/data_part2.bin"));
       EXPECT_EQ(ReadFile(s.out + "/data/data_part2.bin"), "abcdefghij");
     }},

    {"a folder at a part name fails the split with a reason", nullptr,
     [](Setting& s) {
       WriteFile(s.src + "/data.bin", "0123456789abcdefghijABCDEFGHIJ");
       fs::create_directories(s.out + "/data/data_part2.bin");
     },
     "--out '{out}' split --count 3 data.bin", 1, "data_part2.bin",
     [](const Setting& s, const CliRun&) {
       EXPECT_TRUE(fs::is_directory(s.out + "/data/data_part2.bin"));
       EXPECT_FALSE(fs::exists(s.out + "/data/data_part1.bin"));
       ExpectNoTemporaries(s.out + "/data");
     }},

    {"a gap fails the merge, naming the missing part", nullptr,
     [](Setting& s) {
       fs::create_directories(s.out + "/x");
       WriteFile(s.out + "/x/x_part1.bin", "aa");
       WriteFile(s.out + "/x/x_part2.bin", "bb");
       WriteFile(s.out + "/x/x_part4.bin", "dd");
       s.keep = "the earlier output";
       WriteFile(s.out + "/x/x.bin", s.keep);
     },
     "merge '{out}/x/x_part2.bin'", 1, "x_part3.bin",
     [](const Setting& s, const CliRun&) {
       EXPECT_EQ(ReadFile(s.out + "/x/x.bin"), s.keep);
       ExpectNoTemporaries(s.out + "/x");
     }},

    {"a set that simply ends joins as before", nullptr,
     [](Setting& s) {
       fs::create_directories(s.out + "/x");
       WriteFile(s.out + "/x/x_part1.bin", "aa");
       WriteFile(s.out + "/x/x_part2.bin", "bb");
     },
     "merge '{out}/x/x_part1.bin'", 0, "",
     [](const Setting& s, const CliRun&) { EXPECT_EQ(ReadFile(s.out + "/x/x.bin"), "aabb"); }},

    {"a 5-part set re-split into 3 leaves 3 parts that merge to the source", nullptr,
     [](Setting& s) {
       WriteFile(s.src + "/data.bin", Pattern(50, 5));
       EarlierSplit(s, "data.bin", 5);
       s.keep = Pattern(60, 6);
       WriteFile(s.src + "/data.bin", s.keep);
     },
     "--out '{out}' split --count 3 data.bin", 0, "",
     [](const Setting& s, const CliRun&) {
       const std::vector<std::string> parts = PartsOf(s.out + "/data", "data", ".bin");
       EXPECT_EQ(parts.size(), 3u);
       EXPECT_FALSE(fs::exists(s.out + "/data/data_part4.bin"));
       EXPECT_FALSE(fs::exists(s.out + "/data/data_part5.bin"));
       EXPECT_TRUE(Joined(parts) == s.keep);
       CliRun merge = RunCli(s.src, "merge '" + s.out + "/data/data_part3.bin'");
       EXPECT_EQ(merge.status, 0) << merge.err;
       EXPECT_TRUE(ReadFile(s.out + "/data/data.bin") == s.keep);
     }},

    {"a pipe with no writer is refused at once", nullptr,
     [](Setting& s) { ASSERT_EQ(::mkfifo((s.src + "/pipe.bin").c_str(), 0644), 0); },
     "--out '{out}' split --count 2 pipe.bin", 1, "pipe.bin",
     [](const Setting& s, const CliRun&) { EXPECT_FALSE(fs::exists(s.out + "/pipe")); }},

    {"a device is refused", nullptr, [](Setting&) {}, "--out '{out}' split --count 2 /dev/zero", 1,
     "/dev/zero",
     [](const Setting& s, const CliRun&) { EXPECT_FALSE(fs::exists(s.out + "/zero")); }},

    {"a folder is refused", nullptr, [](Setting& s) { fs::create_directory(s.src + "/dir.d"); },
     "--out '{out}' split --count 2 dir.d", 1, "dir.d",
     [](const Setting& s, const CliRun&) { EXPECT_FALSE(fs::exists(s.out + "/dir")); }},

    {"more parts than bytes is refused before anything is written", nullptr,
     [](Setting& s) { WriteFile(s.src + "/three.bin", "abc"); },
     "--out '{out}' split --count 5 three.bin", 1, "",
     [](const Setting& s, const CliRun&) {
       EXPECT_FALSE(fs::exists(s.out + "/three")) << "a failed split leaves no folder it made";
     }},

    {"a runaway count is refused, not two billion files", nullptr,
     [](Setting& s) { WriteFile(s.src + "/small.bin", Pattern(4096, 7)); },
     "--out '{out}' split --count 2147483647 small.bin", 1, "",
     [](const Setting& s, const CliRun&) { EXPECT_FALSE(fs::exists(s.out + "/small")); }},

    {"a Latin-1 name is split as itself or refused, never mapped onto another file", nullptr,
     [](Setting& s) {
       s.keep = Pattern(1000, 8);
       WriteFile(s.src + "/" + kLatin1 + ".bin", s.keep);
       WriteFile(s.src + "/" + kReplaced + ".bin", Pattern(1000, 9));
     },
     "--out '{out}' split --count 2 'caf\xe9.bin'", kZeroOrOne, "",
     [](const Setting& s, const CliRun& run) {
       // Whatever happened, no part holds the other file's bytes.
       std::error_code ec;
       for (const auto& entry : fs::recursive_directory_iterator(s.out, ec)) {
         if (!entry.is_regular_file()) continue;
         const std::string bytes = ReadFile(entry.path().string());
         EXPECT_EQ(Pattern(1000, 9).find(bytes.substr(0, 100)), std::string::npos)
             << entry.path() << " holds bytes of " << kReplaced << ".bin";
       }
       if (run.status != 0) return;
       const std::string folder = s.out + "/" + kLatin1;
       const std::vector<std::string> parts = PartsOf(folder, kLatin1, ".bin");
       ASSERT_EQ(parts.size(), 2u);
       EXPECT_TRUE(Joined(parts) == s.keep);
       CliRun merge = RunCli(s.src, "merge '" + parts[1] + "'");
       EXPECT_EQ(merge.status, 0) << merge.err;
       EXPECT_TRUE(ReadFile(folder + "/" + kLatin1 + ".bin") == s.keep);
     }},
};

TEST(CliHostileTest, EveryJobLeavesASoundStateAndATrueReason) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir src;
    TempDir plainOut;
    std::unique_ptr<SmallTmpfs> tmpfs;
    Setting s{src.path(), plainOut.path() + "/parts", {}};
    if (c.tmpfs) {
      tmpfs = std::make_unique<SmallTmpfs>(c.tmpfs);
      if (!tmpfs->ok()) {
        std::printf("[ SKIPPED  ] %s: %s\n", c.name, tmpfs->why().c_str());
        continue;
      }
      s.out = tmpfs->path();
    }
    c.arrange(s);
    if (::testing::Test::HasFatalFailure()) continue;
    std::string args = c.args;
    for (std::size_t at; (at = args.find("{out}")) != std::string::npos;) {
      args.replace(at, 5, s.out);
    }
    CliRun run = RunCli(s.src, args);
    if (c.status == kZeroOrOne) {
      EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.err;
      if (run.status == 1) {
        EXPECT_NE(run.err, "");
      }
    } else {
      EXPECT_EQ(run.status, c.status) << (run.status == 124 ? "hung\n" : "") << run.err;
    }
    EXPECT_NE(run.err.find(c.errHolds), std::string::npos) << run.err;
    if (c.check) c.check(s, run);
  }
}

// Whether a file can be made in `folder`.
bool Writable(const std::string& folder) {
  const std::string probe = folder + "/probe";
  if (FILE* f = std::fopen(probe.c_str(), "w")) {
    std::fclose(f);
    fs::remove(probe);
    return true;
  }
  return false;
}

// A set on a medium that can't be written (a CD, a read-only share) merges
// with --out: the joined file, its temporaries and its lock go to the folder
// --out names, a lost part is rebuilt there from the recovery parts, and the
// set's folder is untouched. Without --out the merge fails once, naming the
// lock it could not make. The set's folder is made unwritable by its mode,
// or, for a user whom modes don't stop, by a tmpfs mounted again read-only.
TEST(CliReadOnlySetTest, MergesIntoTheFolderOutNames) {
  TempDir src;
  TempDir plain;
  std::unique_ptr<SmallTmpfs> tmpfs;
  std::string root = plain.path() + "/parts";
  fs::create_directories(root);
  fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  const bool modesStop = !Writable(root);
  fs::permissions(root, fs::perms::owner_all);
  if (!modesStop) {
    tmpfs = std::make_unique<SmallTmpfs>("4m");
    if (!tmpfs->ok()) GTEST_SKIP() << "modes don't stop this user, and " << tmpfs->why();
    root = tmpfs->path();
  }
  const std::string content = Pattern(100000, 7);
  WriteFile(src.path() + "/disc.bin", content);
  ASSERT_EQ(RunCli(src.path(), "--out '" + root + "' split --recovery 1 --count 3 disc.bin").status,
            0);
  const std::string set = root + "/disc";
  fs::remove(set + "/disc_part2.bin");
  if (modesStop) {
    fs::permissions(set, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    ASSERT_TRUE(tmpfs->MakeReadOnly());
  }
  ASSERT_FALSE(Writable(set));
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(set)) before.push_back(e.path().filename());
  std::sort(before.begin(), before.end());

  const CliRun inPlace = RunCli(src.path(), "merge '" + set + "/disc_part1.bin'");
  EXPECT_EQ(inPlace.status, 1);
  EXPECT_NE(inPlace.err.find(".disc.bin.qihe-lock"), std::string::npos) << inPlace.err;
  EXPECT_EQ(inPlace.out.find("qihe-lock"), std::string::npos) << "said once: " << inPlace.out;

  fs::create_directories(src.path() + "/joined");
  const CliRun merged = RunCli(src.path(), "merge --out joined '" + set + "/disc_part1.bin'");
  EXPECT_EQ(merged.status, 0) << merged.out << merged.err;
  EXPECT_EQ(ReadFile(src.path() + "/joined/disc.bin"), content);
  ExpectNoTemporaries(src.path() + "/joined");
  EXPECT_FALSE(fs::exists(src.path() + "/joined/.disc.bin.qihe-lock"));
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(set)) after.push_back(e.path().filename());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  if (modesStop) fs::permissions(set, fs::perms::owner_all);
}

}  // namespace
}  // namespace qihe::testing
