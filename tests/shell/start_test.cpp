#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/support/window_fixture.h"
#include "shell/workers.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

QStringList Args(std::initializer_list<const char*> words) {
  QStringList args{QStringLiteral("qihe-splitter")};
  for (const char* word : words) args << QString::fromUtf8(word);
  return args;
}

TEST(StartArgumentsTest, ReadsTheModeAndTheFile) {
  struct Case {
    QStringList args;
    StartMode mode;
    QString file;
  };
  const Case cases[] = {
      {Args({}), StartMode::kDropped, ""},
      {Args({"/tmp/backup.zip"}), StartMode::kDropped, "/tmp/backup.zip"},
      {Args({"--split", "/tmp/backup.zip"}), StartMode::kSplit, "/tmp/backup.zip"},
      {Args({"/tmp/backup.zip", "--split"}), StartMode::kSplit, "/tmp/backup.zip"},
      {Args({"--merge", "/tmp/b/backup_part2.zip"}), StartMode::kMerge, "/tmp/b/backup_part2.zip"},
      // An action started without a file: the window starts empty.
      {Args({"--merge"}), StartMode::kMerge, ""},
      // "--" ends the options, so a file may be named like one.
      {Args({"--", "--split"}), StartMode::kDropped, "--split"},
      {Args({"--merge", "--", "-x"}), StartMode::kMerge, "-x"},
      {Args({"带空格 的文件.zip"}), StartMode::kDropped, QString::fromUtf8("带空格 的文件.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    StartRequest start = ParseStartArguments(c.args);
    EXPECT_EQ(start.error, QString());
    EXPECT_EQ(start.output, QString());
    EXPECT_EQ(start.mode, c.mode);
    EXPECT_EQ(start.file, c.file);
  }
}

TEST(StartArgumentsTest, RefusesWhatItDoesNotUnderstand) {
  for (const QStringList& args :
       {Args({"--split", "--merge", "a.zip"}), Args({"a.zip", "b.zip"}), Args({"--cut", "a.zip"}),
        Args({"--split=a.zip"}), Args({"-reverse"}), Args({"-hv"})}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    StartRequest start = ParseStartArguments(args);
    EXPECT_NE(start.error, QString());
    EXPECT_EQ(start.output, QString());
    EXPECT_EQ(start.file, QString());
  }
}

TEST(StartArgumentsTest, HelpAndVersionArePrintedInsteadOfStarting) {
  for (const QStringList& args : {Args({"--version", "a.zip"}), Args({"-v"}),
                                  Args({"-platform", "offscreen", "--version"})}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    StartRequest start = ParseStartArguments(args);
    EXPECT_EQ(start.output, QStringLiteral("qihe-splitter " QIHE_VERSION "\n"));
  }
  StartRequest help = ParseStartArguments(Args({"--split", "--help"}));
  for (const char* word : {"--split", "--merge", "--version", "FILE"}) {
    EXPECT_TRUE(help.output.contains(QString::fromUtf8(word))) << word;
  }
  EXPECT_EQ(ParseStartArguments(Args({"-h"})).output, help.output);
}

class StartTest : public WindowTest {
 protected:
  // The start request of `args` applied to the window; nothing may run yet.
  void StartWith(std::initializer_list<const char*> args) {
    StartRequest start = ParseStartArguments(Args(args));
    ASSERT_EQ(start.error, QString());
    const Text logBefore = job_log.Get();
    ApplyStart(*window_, start);
    EXPECT_FALSE(window_->JobRunning(kSplitJob));
    EXPECT_FALSE(window_->JobRunning(kMergeJob));
    QCoreApplication::processEvents();
    EXPECT_EQ(job_log.Get(), logBefore);
  }
  bool HasFocus(const char* button) const {
    return window_->focusWidget() == Find<QPushButton>(button);
  }
};

TEST_F(StartTest, EachModeTakesTheFileAndReadiesItsButton) {
  std::string source = MakeFile("backup.zip", 10);
  struct Case {
    const char* option;  // nullptr: the file alone
    bool splitFocused;
    bool mergeFocused;
  };
  for (Case c :
       {Case{nullptr, false, false}, Case{"--split", true, false}, Case{"--merge", false, true}}) {
    SCOPED_TRACE(c.option ? c.option : "(none)");
    window_->setFocus();
    drop_path.clear();
    if (c.option) {
      StartWith({c.option, source.c_str()});
    } else {
      StartWith({source.c_str()});
    }
    EXPECT_EQ(drop_path, FromNative(source));
    EXPECT_EQ(window_->StatusText(), QString::fromStdString(source));
    EXPECT_EQ(HasFocus("btn_fg"), c.splitFocused);
    EXPECT_EQ(HasFocus("btn_hb"), c.mergeFocused);
    EXPECT_FALSE(fs::exists(PartsFolder("backup")));
  }
}

TEST_F(StartTest, ARelativeFileIsTakenFromTheCurrentFolder) {
  std::string file = MakeFile("--merge", 3);
  QString cwd = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir_.string()));
  StartWith({"--split", "--", "--merge"});
  QDir::setCurrent(cwd);
  EXPECT_EQ(drop_path, FromNative(file));
  EXPECT_TRUE(HasFocus("btn_fg"));
}

TEST_F(StartTest, AMissingFileIsNotTaken) {
  StartWith({"--merge", Native("gone_part1.zip").c_str()});
  EXPECT_EQ(drop_path, Text());
  // The press then only shows its hint.
  Find<QPushButton>("btn_hb")->click();
  EXPECT_FALSE(window_->JobRunning(kMergeJob));
}

// The press after a start with --split splits the file; a start with --merge
// on one of its parts then merges the set.
TEST_F(StartTest, ThePressRunsTheJobOnTheStartedFile) {
  std::string source = MakeFile("backup.zip", 1000);
  StartWith({"--split", source.c_str()});
  PressAndWait("btn_fg", kSplitJob);
  ASSERT_TRUE(fs::exists(PartsFolder("backup") + "/backup_part2.zip"));

  drop_path.clear();
  StartWith({"--merge", (PartsFolder("backup") + "/backup_part2.zip").c_str()});
  PressAndWait("btn_hb", kMergeJob);
  std::ifstream a(source, std::ios::binary);
  std::ifstream b(PartsFolder("backup") + "/backup.zip", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
            std::string(std::istreambuf_iterator<char>(b), {}));
}

}  // namespace
}  // namespace qihe::testing
