// The window program's command line, read the same way by every face.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/start.h"

namespace qihe {
namespace {

using Args = std::vector<std::string>;

std::string Join(const Args& args) {
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
  return line;
}

TEST(StartArgumentsTest, ReadsTheModeAndTheFile) {
  struct Case {
    Args args;
    StartMode mode;
    std::string file;
  };
  const Case cases[] = {
      {{}, StartMode::kDropped, ""},
      {{"/tmp/backup.zip"}, StartMode::kDropped, "/tmp/backup.zip"},
      {{"--split", "/tmp/backup.zip"}, StartMode::kSplit, "/tmp/backup.zip"},
      {{"/tmp/backup.zip", "--split"}, StartMode::kSplit, "/tmp/backup.zip"},
      {{"--merge", "/tmp/b/backup_part2.zip"}, StartMode::kMerge, "/tmp/b/backup_part2.zip"},
      // An action started without a file: the window starts empty.
      {{"--merge"}, StartMode::kMerge, ""},
      // "--" ends the options, so a file may be named like one.
      {{"--", "--split"}, StartMode::kDropped, "--split"},
      {{"--merge", "--", "-x"}, StartMode::kMerge, "-x"},
      {{"--", "-h"}, StartMode::kDropped, "-h"},
      // A lone dash is a name, not an option.
      {{"-"}, StartMode::kDropped, "-"},
      {{"带空格 的文件.zip"}, StartMode::kDropped, "带空格 的文件.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const StartRequest start = ParseStartArguments(c.args);
    EXPECT_EQ(start.error, "");
    EXPECT_EQ(start.output, "");
    EXPECT_EQ(start.mode, c.mode);
    EXPECT_EQ(start.file, c.file);
  }
}

TEST(StartArgumentsTest, RefusesWhatItDoesNotUnderstandSayingWhy) {
  struct Case {
    Args args;
    std::string error;
  };
  const Case cases[] = {
      {{"--split", "--merge", "a.zip"}, "--split and --merge exclude each other"},
      {{"a.zip", "b.zip"}, "one file at most"},
      {{"--cut", "a.zip"}, "unknown option '--cut'"},
      {{"--split=a.zip"}, "unknown option '--split=a.zip'"},
      {{"-reverse"}, "unknown option '-reverse'"},
      {{"-hv"}, "unknown option '-hv'"},
      // The first word not understood is the one named.
      {{"--cut", "--paste", "a.zip", "b.zip"}, "unknown option '--cut'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const StartRequest start = ParseStartArguments(c.args);
    EXPECT_EQ(start.error, c.error);
    EXPECT_EQ(start.output, "");
    EXPECT_EQ(start.file, "");
  }
}

TEST(StartArgumentsTest, HelpAndVersionArePrintedInsteadOfStarting) {
  // Whatever else the line holds, Qt's own options too (the Qt face reads the
  // line once before Qt has taken them out).
  for (const Args& args : {Args{"--version", "a.zip"}, Args{"-v"},
                           Args{"-platform", "offscreen", "--version"}, Args{"--cut", "-v"}}) {
    SCOPED_TRACE(Join(args));
    const StartRequest start = ParseStartArguments(args);
    EXPECT_EQ(start.output, "qihe-splitter " QIHE_VERSION "\n");
    EXPECT_EQ(start.error, "");
  }
  const StartRequest help = ParseStartArguments({"--split", "--help"});
  EXPECT_EQ(help.output.rfind("usage: qihe-splitter [--split | --merge] [--] [FILE]\n", 0), 0u);
  for (const char* word : {"--split", "--merge", "--version", "FILE"}) {
    EXPECT_NE(help.output.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(ParseStartArguments({"-h"}).output, help.output);
  EXPECT_EQ(ParseStartArguments({"--version", "--help"}).output, help.output);
}

TEST(StartArgumentsTest, OnlyHelpVersionAndErrorsAreAnsweredWithoutTheWindow) {
  EXPECT_EQ(AnswerInstead(ParseStartArguments({"--split", "a.zip"})), std::nullopt);
  EXPECT_EQ(AnswerInstead(ParseStartArguments({})), std::nullopt);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(AnswerInstead(ParseStartArguments({"--version"})), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "qihe-splitter " QIHE_VERSION "\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AnswerInstead(ParseStartArguments({"a", "b"})), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "qihe-splitter: one file at most\n"
            "usage: qihe-splitter [--split | --merge] [--] [FILE]\n");
}

}  // namespace
}  // namespace qihe
