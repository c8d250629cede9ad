/*
 * Checks how parsed start arguments act on a shown window: the file lands in drop_path and on the
 * status line, --split or --merge moves the focus to the matching button, and no job begins before
 * that button is pressed. The tests send their arguments through StartWith, then look at the
 * globals, the focus and the scratch parts folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "shell/app.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/support/window_fixture.h"
#include "shell/workers.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

class StartTest : public WindowTest {
 protected:
  // The start request of `args` applied to the window; nothing may run yet.
  void StartWith(const std::vector<std::string>& args) {
    StartRequest start = ParseStartArguments(args);
    ASSERT_EQ(start.error, "");
    // Compared with its earlier text, not with an empty one: a second start in the same test finds
    // the lines of the finished split.
    const Text logBefore = job_log.Get();
    ApplyStart(*window_, start);
    EXPECT_FALSE(window_->JobRunning(kSplitJob));
    EXPECT_FALSE(window_->JobRunning(kMergeJob));
    // Delivers whatever the start may have queued, so a late log line would still show in the
    // comparison below.
    QCoreApplication::processEvents();
    EXPECT_EQ(job_log.Get(), logBefore);
  }
  bool HasFocus(const char* button) const {
    // Asks the window for its own focus child, which Qt keeps even while the window is not the
    // active one.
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
    // Takes the focus off the button the previous case left it on; otherwise a start that moves no
    // focus could not be told apart.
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
  // The file is named like an option; the "--" before it makes the parser take it as a file.
  std::string file = MakeFile("--merge", 3);
  QString cwd = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir_.string()));
  StartWith({"--split", "--", "--merge"});
  // Restored before the checks. A failed ASSERT inside StartWith returns from StartWith only, so
  // this line still runs.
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

  // Without this, the split's source could still stand here if the second start took nothing.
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
