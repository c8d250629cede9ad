// The qihe-split command line, run as a user would run it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/support/cli.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

class SplitCliTest : public ::testing::Test {
 protected:
  CliRun Cli(const std::string& args) { return RunCli(dir_.path(), args); }
  void Write(const std::string& name, const std::string& content) {
    WriteFile(dir_.path() + "/" + name, content);
  }
  std::string Read(const std::string& rel) { return ReadFile(dir_.path() + "/" + rel); }
  TempDir dir_;
};

TEST_F(SplitCliTest, SplitsAndMergesWithTheLogOldestLineFirst) {
  const std::string content(2500000, 'q');
  Write("备份 2024.zip", content);
  CliRun split = Cli("split --count 3 '备份 2024.zip' --out parts");
  ASSERT_EQ(split.status, 0) << split.err;
  // Every file written, the checksum file and per-part list too, then where they are.
  EXPECT_EQ(split.out,
            "备份 2024_part1.zip\n备份 2024_part2.zip\n备份 2024_part3.zip\n备份 2024.crc\n"
            "备份 2024.sfv\n已写入 5 个文件，都在文件夹 " +
                dir_.path() + "/parts/备份 2024\n");
  EXPECT_EQ(split.err, "") << "no progress when standard error is not a terminal";

  CliRun merge = Cli("merge 'parts/备份 2024/备份 2024_part2.zip'");
  ASSERT_EQ(merge.status, 0) << merge.err;
  // The split wrote the set's checksum file, so the merge was checked (the
  // CRC as Python's zlib.crc32 gives it).
  EXPECT_EQ(merge.out,
            "备份 2024_part1.zip\n备份 2024_part2.zip\n备份 2024_part3.zip\n"
            "合并后的文件已通过校验 备份 2024.zip (校验文件 备份 2024.crc，CRC32 04E1CD49)\n");
  EXPECT_EQ(Read("parts/备份 2024/备份 2024.zip"), content);
  EXPECT_EQ(Read("parts/备份 2024/备份 2024.crc"),
            "filename=\xB1\xB8\xB7\xDD 2024.zip\r\nfilenameutf8=备份 2024.zip\r\nsize=2500000\r\n"
            "crc32=04E1CD49\r\n")
      << "the name in the program's code page, then in UTF-8";
}

// The user's language picks the language of the lines: English for every
// language but Chinese, Chinese as ever for Chinese, C, POSIX and nothing set.
// On Windows the interface language stands in for the variables, so only
// QIHE_LANG is tried there.
TEST_F(SplitCliTest, LinesComeInTheUsersLanguage) {
  const std::string content(3000, 'e');
  Write("a.bin", content);
  Write("empty.bin", "");
  struct Case {
    const char* qiheLang;
    const char* lang;
    const char* lcAll;
    bool english;
  } cases[] = {
      {"en", nullptr, nullptr, true},
      {"zh", nullptr, nullptr, false},
#ifndef _WIN32
      {nullptr, "en_US.UTF-8", nullptr, true},
      {nullptr, "de_DE.UTF-8", nullptr, true},
      {nullptr, "zh_CN.UTF-8", nullptr, false},
      {nullptr, "C", nullptr, false},
      {nullptr, "C.UTF-8", nullptr, false},
      {nullptr, nullptr, nullptr, false},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", true},
      {"zh", "en_US.UTF-8", nullptr, false},
#endif
  };
  for (const Case& c : cases) {
    const std::string what = std::string("QIHE_LANG=") + (c.qiheLang ? c.qiheLang : "") +
                             " LANG=" + (c.lang ? c.lang : "") + " LC_ALL=" + (c.lcAll ? c.lcAll : "");
    ScopedEnv qihe("QIHE_LANG", c.qiheLang), lang("LANG", c.lang), all("LC_ALL", c.lcAll),
        messages("LC_MESSAGES", nullptr), language("LANGUAGE", nullptr);
    CliRun empty = Cli("split --count 2 empty.bin");
    EXPECT_EQ(empty.status, 1) << what;
    const std::string reason = ToNative(c.english ? "The file is empty, there is nothing to split "
                                                   : Gbk("文件为空，没有可分割的内容 "));
    EXPECT_NE(empty.err.find("qihe-split: " + reason), std::string::npos)
        << what << "\n" << empty.err;
    ASSERT_EQ(Cli("--out parts split --count 2 a.bin").status, 0) << what;
    CliRun merge = Cli("merge parts/a/a_part1.bin");
    ASSERT_EQ(merge.status, 0) << what << merge.err;
    const std::string verified =
        c.english ? "The joined file passed its check a.bin (checksum file a.crc, CRC32 "
                  : "合并后的文件已通过校验 a.bin (校验文件 a.crc，CRC32 ";
    EXPECT_NE(merge.out.find(verified), std::string::npos) << what << "\n" << merge.out;
    EXPECT_EQ(Read("parts/a/a.bin"), content) << what;
  }
}

// Every line of qihe-split, its help and its usage errors included, is in
// the program's language and in that language alone.
TEST_F(SplitCliTest, LinesAndHelpComeInTheProgramsLanguage) {
  Write("a.bin", "abc");
  struct Case {
    const char* args;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"--help", "Splits a file into numbered parts and joins such parts back.",
       "把一个文件分割成带编号的分割文件，也把这样的分割文件合并回去。"},
      {"--help", "Exit status: 0 done", "退出状态: 0 完成"},
      {"split --help", "Options:", "选项:"},
      {"split --help", "number of parts", "分割文件的个数"},
      {"merge --help", "any one part of the set", "这组文件中的任意一个分割文件"},
      {"split --count abc a.bin", "--count: \"abc\" is not a whole number",
       "--count: \"abc\" 不是整数"},
      {"split --count 2 --size 5 a.bin", "--count excludes --size", "--count 和 --size 不能一起使用"},
      {"split --count 3", "FILE is required", "缺少必需的参数 FILE"},
      {"frobnicate", "not expected: frobnicate", "多余的参数: frobnicate"},
      {"merge a.bin", "a.bin is not a part file", "a.bin 不是分割文件"},
      {"merge nothing_part2.bin", "Cannot find the first part", "找不到第一个分割文件"},
  };
  for (const char* language : {"en", "zh"}) {
    ScopedEnv scoped("QIHE_LANG", language);
    const bool english = std::string(language) == "en";
    for (const Case& c : cases) {
      const CliRun run = Cli(c.args);
      const std::string all = run.out + run.err;
      EXPECT_NE(all.find(english ? c.english : c.chinese), std::string::npos)
          << language << ": " << c.args << "\n" << all;
      EXPECT_EQ(all.find(english ? c.chinese : c.english), std::string::npos)
          << language << ": " << c.args << "\n" << all;
    }
  }
}

TEST_F(SplitCliTest, SizeNumbersAreTruncatedBeforeTheUnit) {
  Write("data.bin", std::string(3 * 1048576 + 5, 'x'));
  struct Case {
    const char* size;
    std::uintmax_t firstPart;
  } cases[] = {{"1.5MB", 1048576}, {"2KB", 2048}, {"100000", 100000},
               {"70000B", 70000},  {"3kb", 3072}, {"300MB", 3145733}};
  for (const Case& c : cases) {
    fs::remove_all(FsPath(dir_.path() + "/out"));
    // 2KB and 3kb make over a thousand parts: --yes lets them.
    CliRun run = Cli(std::string("--out out split --yes --size ") + c.size + " data.bin");
    ASSERT_EQ(run.status, 0) << c.size << ": " << run.err;
    EXPECT_EQ(fs::file_size(FsPath(dir_.path() + "/out/data/data_part1.bin")), c.firstPart)
        << c.size;
  }
  CliRun lowered = Cli("--out out split --size 300MB data.bin");
  EXPECT_EQ(lowered.out.substr(0, lowered.out.find('\n')), "每个分割文件最大 200MB ");
}

// 0: success; 1: the job failed, with the engine's reason; 2: the command
// line is wrong, the message says what was wrong, and nothing is written.
// --help and --version answer on standard output. (In English: the lines in
// both languages are shown by LinesAndHelpComeInTheProgramsLanguage.)
TEST_F(SplitCliTest, ExitStatusTellsSuccessFailureAndMisuse) {
  ScopedEnv english("QIHE_LANG", "en");
  Write("a.bin", "abc");
  Write("a_part1.bin", "x");
  Write("-dash.bin", "abcd");
  enum Stream { kOut, kErr };
  struct Case {
    const char* args;
    int status;
    Stream stream;
    const char* holds;
  } cases[] = {
      {"", 2, kErr, "usage"},
      {"split --count 3", 2, kErr, "FILE"},
      {"split a.bin", 2, kErr, "--count N or --size"},
      {"split --count abc a.bin", 2, kErr, "--count: \"abc\" is not a whole number"},
      {"split --count 1e3 a.bin", 2, kErr, "--count"},
      {"split --count 0x10 a.bin", 2, kErr, "--count"},
      {"split --count 2147483648 a.bin", 2, kErr, "out of range"},
      {"split --count 2 --size 5 a.bin", 2, kErr, "--size"},
      {"split --size 5GB a.bin", 2, kErr, "--size: \"5GB\""},
      {"split --size 99999999999999MB a.bin", 2, kErr, "out of range"},
      {"split --size -- a.bin", 2, kErr, "--size"},
      {"frobnicate a.bin", 2, kErr, "frobnicate"},
      {"--out", 2, kErr, "--out"},
      {"--bogus merge a_part1.bin", 2, kErr, "--bogus"},
      {"verify a.bin --out o", 2, kErr, "--out: goes with split and merge only"},
      {"split --recovery 0 --count 2 a.bin --out o", 2, kErr, "--recovery: \"0\" is less than 1"},
      {"split --recovery x --count 2 a.bin --out o", 2, kErr,
       "--recovery: \"x\" is not a whole number"},
      {"split --recovery 1.5 --count 2 a.bin --out o", 2, kErr, "--recovery: \"1.5\""},
      {"split --recovery -1 --count 2 a.bin --out o", 2, kErr, "--recovery"},
      {"split --recovery 2147483648 --count 2 a.bin --out o", 2, kErr, "out of range"},
      {"split --count 2 a.bin --out o --recovery", 2, kErr, "--recovery"},
      {"repair", 2, kErr, "PART"},
      {"split --count 0 a.bin --out o", 1, kErr, "Invalid number of parts: 0"},
      {"split --count -5 a.bin --out o", 1, kErr, "-5"},
      {"split --size 0 a.bin --out o", 1, kErr, "Invalid part size: 0"},
      {"split --count 2 missing.bin --out o", 1, kErr, "missing.bin"},
      {"merge a.bin", 1, kErr, "not a part file"},
      {"merge nothing_part2.bin", 1, kErr, "nothing_part1.bin"},
      {"repair a.bin", 1, kErr, "a.bin is not a part file"},
      {"repair --out o a.bin", 2, kErr, "--out: goes with split and merge only"},
      {"merge a_part1.bin", 1, kErr, "--overwrite"},  // a.bin stands there: kept
      {"--out o merge a_part1.bin", 1, kErr, "o"},    // no such folder: refused, never ignored
      {"merge --overwrite a_part1.bin", 0, kOut, "a_part1.bin"},
      {"merge --help", 0, kOut, "--overwrite"},
      {"--out o split --count 2 -- -dash.bin", 0, kOut, "-dash_part2.bin"},
      {"--help", 0, kOut, "usage"},
      {"split --help", 0, kOut, "--count"},
      {"split --help", 0, kOut, "--volumes"},
      {"split --help", 0, kOut, "--recovery N"},
      {"--help", 0, kOut, "qihe-split repair PART"},
      {"repair --help", 0, kOut, "PART"},
      {"--version", 0, kOut, "qihe-split " QIHE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(FsPath(dir_.path() + "/o"));
    CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    const std::string& stream = c.stream == kOut ? run.out : run.err;
    EXPECT_NE(stream.find(c.holds), std::string::npos) << c.args << "\n" << stream;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.args;
    }
    if (c.status == 2) {
      EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/o"))) << c.args << ": nothing is written";
    }
  }
}

// merge --out DIR writes the joined file into DIR; a file already standing at
// its name is replaced only with --overwrite, and kept, with success, when it
// already holds the joined bytes.
TEST_F(SplitCliTest, MergeWritesIntoOutAndReplacesOnlyWhenTold) {
  const std::string content = Pattern(5000, 3);
  Write("a.bin", content);
  ASSERT_EQ(Cli("--out parts split --count 2 a.bin").status, 0);
  fs::create_directory(FsPath(dir_.path() + "/dest"));
  struct Case {
    const char* args;
    const char* before;  // dest/a.bin before the merge; nullptr: none
    int status;
    const char* holds;  // on standard output for 0, else on standard error
    std::string after;
  } cases[] = {
      {"--out dest merge parts/a/a_part2.bin", nullptr, 0, "a_part2.bin", content},
      {"merge parts/a/a_part1.bin --out dest", "", 0, "a_part2.bin", content},  // kept as it is
      {"--out dest merge parts/a/a_part1.bin", "mine", 1, "--overwrite", "mine"},
      {"--out dest merge --overwrite parts/a/a_part1.bin", "mine", 0, "a_part2.bin", content},
  };
  for (const Case& c : cases) {
    if (c.before && *c.before) Write("dest/a.bin", c.before);
    CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.holds), std::string::npos)
        << c.args << "\n"
        << run.out << run.err;
    EXPECT_EQ(Read("dest/a.bin"), c.after) << c.args;
    EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/parts/a/a.bin"))) << c.args;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FsPath(dir_.path() + "/dest"))) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.bin"}) << c.args << ": no temporary or lock";
  }
}

// A failure is said once, on standard error, and the part a gap lacks is
// named once: not as a broken part, then as the gap, then as the failure.
TEST_F(SplitCliTest, AFailureIsSaidOnce) {
  Write("a.bin", Pattern(3000, 4));
  ASSERT_EQ(Cli("--out parts split --count 3 a.bin").status, 0);
  fs::remove(FsPath(dir_.path() + "/parts/a/a_part2.bin"));
  const CliRun merge = Cli("merge parts/a/a_part1.bin");
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(merge.err, "qihe-split: 分割文件不完整，缺少 " + dir_.path() + "/parts/a/a_part2.bin\n");
  EXPECT_EQ(merge.out.find("a_part2.bin"), std::string::npos) << merge.out;
}

// A split into more than 1000 parts is refused, saying how many and how
// large and that --yes makes them, and writes nothing; with --yes it runs.
// A thousand parts need no --yes.
TEST_F(SplitCliTest, MoreThanAThousandPartsNeedYes) {
  Write("many.bin", Pattern(1001, 7));
  struct Case {
    const char* args;
    std::size_t parts;  // 0: refused
    const char* reason;
  } cases[] = {
      {"split --size 1 many.bin --out o", 0,
       "分割文件太多: 将生成 1001 个分割文件，每个 1 字节，超过 1000 个，没有写入任何文件 "},
      {"split --count 1001 many.bin --out o", 0,
       "分割文件太多: 将生成 1001 个分割文件，每个 1 字节，超过 1000 个，没有写入任何文件 "},
      {"split --count 1000 many.bin --out o", 1000, nullptr},
      {"--out o split --count 1001 --yes many.bin", 1001, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(FsPath(dir_.path() + "/o"));
    const CliRun run = Cli(c.args);
    if (c.parts == 0) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(std::string("qihe-split: ") + c.reason), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("--yes"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/o"))) << "nothing is written";
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(PartsOf(dir_.path() + "/o/many", "many", ".bin").size(), c.parts);
  }
  const CliRun help = Cli("split --help");
  EXPECT_NE(help.out.find("--yes"), std::string::npos) << help.out;
}

TEST_F(SplitCliTest, JoinsNumberedVolumesAndVerifiesSets) {
  Write("v.bin.001", "hello ");
  Write("v.bin.002", "world");
  CliRun volumes = Cli("merge v.bin.002");
  ASSERT_EQ(volumes.status, 0) << volumes.err;
  EXPECT_EQ(Read("v.bin"), "hello world");
  EXPECT_EQ(volumes.out, "v.bin.001\nv.bin.002\n");

  const std::string content(300000, 'z');
  Write("data.bin", content);
  ASSERT_EQ(Cli("split --count 3 data.bin --out parts").status, 0);
  ASSERT_EQ(Cli("merge parts/data/data_part1.bin").status, 0);
  CliRun set = Cli("verify parts/data/data_part3.bin");
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out.rfind("分割文件已通过校验 ", 0), 0u) << set.out;
  CliRun joined = Cli("verify parts/data/data.bin");
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.out.rfind("文件已通过校验 ", 0), 0u) << joined.out;

  std::string part = Read("parts/data/data_part2.bin");
  part[5] = 'y';
  Write("parts/data/data_part2.bin", part);
  struct Case {
    const char* args;
    int status;
    const char* errHolds;
  } cases[] = {
      {"verify parts/data/data_part1.bin", 1, "分割文件校验不符"},
      {"merge parts/data/data_part1.bin", 1, "合并后的文件校验不符"},
      {"verify v.bin", 1, "找不到校验文件"},
      {"verify missing.bin", 1, "missing"},
      {"verify", 2, "PATH"},
  };
  for (const Case& c : cases) {
    CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.errHolds), std::string::npos) << c.args << "\n" << run.err;
  }
  EXPECT_EQ(Read("parts/data/data.bin"), content) << "the refused merge replaced nothing";

  ASSERT_EQ(Cli("split --no-crc --count 2 data.bin --out bare").status, 0);
  EXPECT_TRUE(fs::exists(FsPath(dir_.path() + "/bare/data/data_part2.bin")));
  EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/bare/data/data.crc")));
  EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/bare/data/data.sfv")));
}

// A part a chat program saved as 报告_part2(1).zip: merge and verify take it
// where the .sfv confirms it and say so; without the .sfv it is missing.
TEST_F(SplitCliTest, APartSavedUnderAnotherNameIsFoundByItsList) {
  const std::string content = Pattern(30000, 11);
  Write("报告.zip", content);
  ASSERT_EQ(Cli("split --count 3 报告.zip --out parts").status, 0);
  const fs::path folder = FsPath(dir_.path() + "/parts/报告");
  fs::rename(folder / FsPath("报告_part2.zip"), folder / FsPath("报告_part2(1).zip"));
  for (const char* job : {"verify", "merge"}) {
    CliRun run = Cli(std::string(job) + " 'parts/报告/报告_part2(1).zip'");
    EXPECT_EQ(run.status, 0) << job << "\n" << run.err;
    EXPECT_NE(run.out.find("找到改名保存的分割文件 报告_part2.zip: "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("报告_part2(1).zip\n"), std::string::npos) << run.out;
  }
  EXPECT_EQ(Read("parts/报告/报告.zip"), content);
  EXPECT_FALSE(fs::exists(folder / FsPath("报告_part2.zip"))) << "the renamed part stays as it is";

  fs::remove(folder / FsPath("报告.sfv"));
  CliRun run = Cli("verify parts/报告/报告_part1.zip");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("缺少 " + dir_.path() + "/parts/报告/报告_part2.zip"), std::string::npos)
      << run.err;
}

// split --volumes writes name.ext.001, ... and name.ext.crc; merge joins them,
// and joins a file manager's 备份.001 beside 备份.crc into the name that file
// gives, refusing one that would lead out of the folder.
TEST_F(SplitCliTest, VolumesAndFileManagerSets) {
  const std::string content = Pattern(30000, 7);
  Write("备份.zip", content);
  CliRun split = Cli("--out parts split --volumes --size 10KB 备份.zip");
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.out, "备份.zip.001\n备份.zip.002\n备份.zip.003\n备份.zip.crc\n备份.zip.sfv\n"
                       "已写入 5 个文件，都在文件夹 " +
                           dir_.path() + "/parts/备份\n");
  EXPECT_EQ(Read("parts/备份/备份.zip.crc").rfind("filename=\xB1\xB8\xB7\xDD.zip\r\n", 0), 0u);
  CliRun merge = Cli("merge parts/备份/备份.zip.003");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(Read("parts/备份/备份.zip"), content);

  // The same volumes under a file manager's names: extension dropped.
  fs::create_directories(FsPath(dir_.path() + "/fm"));
  for (int k = 1; k <= 3; ++k) {
    Write("fm/备份.00" + std::to_string(k), Read("parts/备份/备份.zip.00" + std::to_string(k)));
  }
  const std::string ours = Read("parts/备份/备份.zip.crc");
  const std::string crc = "\nsize=30000\ncrc32=" + ours.substr(ours.find("crc32=") + 6, 8);
  Write("fm/备份.crc", "filename=x\nfilenameutf8=备份.zip" + crc + "\n");
  merge = Cli("merge fm/备份.001");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(Read("fm/备份.zip"), content);
  EXPECT_EQ(Cli("verify fm/备份.002").status, 0);

  Write("fm/备份.crc", "filename=../escaped.zip" + crc + "\n");
  merge = Cli("merge fm/备份.001");
  EXPECT_EQ(merge.status, 1);
  EXPECT_NE(merge.err.find("校验文件记录的文件名不能使用"), std::string::npos) << merge.err;
  EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/escaped.zip")));
}

// Needs the recovery engine: until it is in, the splits write no .rec files
// and repair fails. split --recovery N writes NAME.EXT.rec1 .. recN beside
// either naming; repair rebuilds up to N lost or damaged members byte for
// byte, naming each in the log, and refuses more; a merge rebuilds a lost
// member by itself; a count above the parts is refused before anything is
// written.
TEST_F(SplitCliTest, RecoveryPartsLetRepairAndMergeRebuildLostParts) {
  const std::string content = Pattern(30001, 9);
  const std::string folder = dir_.path() + "/parts/备份/";
  struct Case {
    const char* split;              // after "--out parts split"
    std::vector<std::string> lost;  // members removed (or damaged) before the repair
    bool damage;                    // a byte changed in place of a removal
    const char* from;               // the part repair is given
    int status;
  } cases[] = {
      {"--recovery 1 --count 3", {"备份_part2.zip"}, false, "备份_part1.zip", 0},
      {"--recovery 1 --count 3", {"备份_part3.zip"}, true, "备份_part1.zip", 0},
      {"--volumes --recovery 2 --count 4",
       {"备份.zip.001", "备份.zip.004"},
       false,
       "备份.zip.002",
       0},
      {"--recovery 1 --count 3", {"备份_part1.zip", "备份_part3.zip"}, false, "备份_part2.zip", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.split) + " " + c.lost.front());
    fs::remove_all(FsPath(dir_.path() + "/parts"));
    Write("备份.zip", content);
    const CliRun split = Cli(std::string("--out parts split ") + c.split + " 备份.zip");
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_NE(split.out.find("备份.zip.rec1\n"), std::string::npos) << "listed: " << split.out;
    ASSERT_TRUE(fs::exists(FsPath(folder + "备份.zip.rec1")));
    std::vector<std::string> kept;
    for (const std::string& member : c.lost) {
      kept.push_back(ReadFile(folder + member));
      if (c.damage) {
        std::string bytes = kept.back();
        bytes[bytes.size() / 2] ^= 0x55;
        WriteFile(folder + member, bytes);
      } else {
        fs::remove(FsPath(folder + member));
      }
    }
    const CliRun repair = Cli(std::string("repair 'parts/备份/") + c.from + "'");
    EXPECT_EQ(repair.status, c.status) << repair.err;
    for (std::size_t i = 0; i < c.lost.size(); ++i) {
      const std::string& member = c.lost[i];
      if (c.status != 0) {
        EXPECT_FALSE(fs::exists(FsPath(folder + member))) << member << ": nothing half-rebuilt";
        continue;
      }
      EXPECT_EQ(ReadFile(folder + member), kept[i]) << member;
      EXPECT_NE(repair.out.find("已用恢复分卷重建 " + folder + member), std::string::npos)
          << repair.out;
    }
  }

  // A merge with a part lost rebuilds it and joins the whole file.
  fs::remove_all(FsPath(dir_.path() + "/parts"));
  ASSERT_EQ(Cli("--out parts split --recovery 1 --count 3 备份.zip").status, 0);
  fs::remove(FsPath(folder + "备份_part2.zip"));
  const CliRun merge = Cli("merge parts/备份/备份_part1.zip");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_NE(merge.out.find("已用恢复分卷重建 " + folder + "备份_part2.zip"), std::string::npos)
      << merge.out;
  // It closes saying the part on disk is still lost, and how to mend it.
  EXPECT_NE(merge.out.find("合并时用恢复分卷重建了 1 个分割文件；磁盘上的分割文件仍然缺少或损坏"),
            std::string::npos)
      << merge.out;
  EXPECT_NE(merge.out.find("用 qihe-split repair parts/备份/备份_part1.zip 修好磁盘上的分割文件\n"),
            std::string::npos)
      << merge.out;
  EXPECT_EQ(Read("parts/备份/备份.zip"), content);

  // More recovery parts than parts: refused by the engine, nothing written.
  fs::remove_all(FsPath(dir_.path() + "/parts"));
  const CliRun refused = Cli("--out parts split --recovery 3 --count 2 备份.zip");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("qihe-split: 恢复分卷数无效: 3"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(FsPath(folder + "备份_part1.zip")));
  EXPECT_FALSE(fs::exists(FsPath(folder + "备份.zip.rec1")));
}

// The whole-set promises through the program, on every system: a set is
// replaced whole or not at all, a broken set is refused, another job's set is
// left alone, and no temporary stays behind.
TEST_F(SplitCliTest, SetsAreWrittenWholeAndRefusedWhenBroken) {
  const std::string content = Pattern(100000, 3);
  const std::string parts = dir_.path() + "/parts/a";
  auto fresh = [&] {
    fs::remove_all(FsPath(dir_.path() + "/parts"));
    Write("a.bin", content);
    ASSERT_EQ(Cli("--out parts split --count 3 a.bin").status, 0);
  };
  struct Case {
    const char* what;
    std::function<void()> before;  // what stands before the job
    const char* args;
    int status;
    const char* says;   // on standard error
    std::size_t parts;  // the set's parts afterwards
  } cases[] = {
      {"a folder at a part name",
       [&] {
         fs::remove_all(FsPath(dir_.path() + "/parts"));
         fs::create_directories(FsPath(parts + "/a_part2.bin"));
       },
       "--out parts split --count 3 a.bin", 1, "a_part2.bin", 0},
      {"a gap in the set", [&] { fs::remove(FsPath(parts + "/a_part2.bin")); },
       "merge parts/a/a_part1.bin", 1, "a_part2.bin", 1},
      {"a re-split into fewer parts", [&] {}, "--out parts split --count 2 a.bin", 0, "", 2},
      {"a runaway count", [&] {}, "--out parts split --count 2147483647 a.bin", 1, "分割份数太多: 2147483647", 3},
      {"a count of more parts than bytes", [&] { Write("tiny.bin", "abc"); },
       "--out parts split --count 4 tiny.bin", 1, "分割份数太多: 4", 3},
  };
  for (const Case& c : cases) {
    fresh();
    c.before();
    const std::string before = ReadFile(parts + "/a_part1.bin");
    CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << "\n" << run.err;
    EXPECT_EQ(PartsOf(parts, "a", ".bin").size(), c.parts) << c.what;
    EXPECT_EQ(Temporaries(parts), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(fs::exists(FsPath(parts + "/a.bin"))) << c.what << ": no output from a broken set";
    if (c.status != 0) {
      EXPECT_EQ(ReadFile(parts + "/a_part1.bin"), before) << c.what << ": the set is as it was";
    }
  }
  // After a re-split into fewer parts, the set joins back to the source.
  fresh();
  ASSERT_EQ(Cli("--out parts split --count 2 a.bin").status, 0);
  ASSERT_EQ(Cli("merge parts/a/a_part2.bin").status, 0);
  EXPECT_EQ(ReadFile(parts + "/a.bin"), content);
}

// Two programs on one set: while another process holds the set's lock, a job
// on the set fails at once with the busy reason and changes nothing.
TEST_F(SplitCliTest, ASetHeldByAnotherProcessIsLeftAlone) {
  const std::string content = Pattern(5000, 4);
  Write("a.bin", content);
  ASSERT_EQ(Cli("--out parts split --count 2 a.bin").status, 0);
  const std::string busy = ToNative(Gbk("另一个任务正在使用这组文件 "));
  const Text lockPath = FromNative(dir_.path() + "/parts/a/.a.bin.qihe-lock");
  FileHandle lock = LockFile(lockPath).value;
  ASSERT_NE(lock, kInvalidHandle);
  for (const char* args : {"--out parts split --count 3 a.bin", "merge parts/a/a_part1.bin"}) {
    CliRun run = Cli(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_NE(run.err.find(busy), std::string::npos) << args << "\n" << run.err;
  }
  EXPECT_EQ(PartsOf(dir_.path() + "/parts/a", "a", ".bin").size(), 2u);
  EXPECT_FALSE(fs::exists(FsPath(dir_.path() + "/parts/a/a.bin")));
  UnlockFile(lock, lockPath);
  ASSERT_EQ(Cli("merge parts/a/a_part1.bin").status, 0);
  EXPECT_EQ(Read("parts/a/a.bin"), content);
}

// Windows drops spaces and dots from the end of a folder's name, so the set
// folder of such a base ends in "_" instead (on every system alike); the part
// names keep the base. "notes..zip" and "notes.zip" keep to folders of their
// own, and each merges from its own parts.
TEST_F(SplitCliTest, BasesEndingInASpaceOrADotSplitAndMergeInFoldersOfTheirOwn) {
  struct Case {
    std::string source, folder, base, ext;
  } cases[] = {
      {"第1章 .zip", "第1章_", "第1章 ", ".zip"},
      {"notes.zip", "notes", "notes", ".zip"},
      {"notes..zip", "notes_", "notes.", ".zip"},
  };
  unsigned seed = 10;
  for (const Case& c : cases) {
    Write(c.source, Pattern(3000, seed++));
    CliRun split = Cli("--out parts split --count 2 '" + c.source + "'");
    ASSERT_EQ(split.status, 0) << c.source << ": " << split.err;
    EXPECT_EQ(split.out.rfind(c.base + "_part1" + c.ext + "\n" + c.base + "_part2" + c.ext + "\n", 0),
              0u)
        << split.out;
  }
  for (const Case& c : cases) {
    const std::string folder = "parts/" + c.folder + "/";
    EXPECT_EQ(PartsOf(dir_.path() + "/" + folder, c.base, c.ext).size(), 2u) << c.source;
    CliRun merge = Cli("merge '" + folder + c.base + "_part2" + c.ext + "'");
    ASSERT_EQ(merge.status, 0) << c.source << ": " << merge.err;
    EXPECT_EQ(Read(folder + c.source), Read(c.source)) << c.source;
    CliRun check = Cli("verify '" + folder + c.base + "_part1" + c.ext + "'");
    EXPECT_EQ(check.status, 0) << c.source << ": " << check.err << check.out;
    // Two parts, the checksum file, the per-part list and the joined file: no
    // other set's files.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(FsPath(dir_.path() + "/" + folder))) {
      entries += e.path().filename().string()[0] != '.';
    }
    EXPECT_EQ(entries, 5u) << c.folder;
  }
}

// Part paths past 300 characters split and merge. Windows refuses such paths
// without the extended-length form and the long-path manifest; Wine accepts
// them either way, so under Wine this shows only that the conversion to that
// form does no harm.
TEST_F(SplitCliTest, PartPathsPastThreeHundredCharactersRoundTrip) {
  const std::string step(60, 'd');
  const std::string out = "parts/" + step + "/" + step + "/" + step;
  const std::string base = "长路径" + std::string(90, 'x');
  const std::string content = Pattern(100000, 7);
  Write(base + ".zip", content);
  CliRun split = Cli("--out " + out + " split --count 3 " + base + ".zip");
  ASSERT_EQ(split.status, 0) << split.err;
  const std::string folder = dir_.path() + "/" + out + "/" + base + "/";
  const std::vector<std::string> parts = PartsOf(folder, base, ".zip");
  ASSERT_EQ(parts.size(), 3u);
  const std::string last = folder + base + "_part3.zip";
  // Characters, not bytes: the three Chinese letters count once each.
  const auto letters = std::count_if(last.begin(), last.end(), [](char b) {
    return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  });
  EXPECT_GT(letters, 300);
  CliRun merge = Cli("merge '" + out + "/" + base + "/" + base + "_part3.zip'");
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(ReadFile(folder + base + ".zip"), content);
}

}  // namespace
}  // namespace qihe::testing
