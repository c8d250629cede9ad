#pragma once
// Shared pieces of the window tests: an offscreen QApplication for the whole
// test program, a scratch folder per test, a shown window after its created
// handler, and waits that keep the event loop running.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "shell/choices.h"
#include "shell/main_window.h"

namespace qihe::testing {

// A program text as a Qt string, built from UTF-8 test literals.
QString QGbk(const char* utf8);

// Processes events until `done` holds; fails the test after a generous
// bound so a broken handover shows as a failure instead of a hang.
void WaitUntil(const std::function<bool()>& done);

// Lines of a program-text log (newest first), without their "\r\n".
//   Lines("b\r\na") == {"b", "a"}
std::vector<Text> Lines(const Text& log);

// Clicks the question's yes or no button (its own, in the program's language).
void Answer(QMessageBox* question, bool yes);

// Sends a drop of `urls` onto the window, as the window system would.
void DropOn(MainWindow& window, const QList<QUrl>& urls);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes a new window in place of the test's, shown, after its created
  // handler, keeping the user's choices in `choices` (null: a file in the
  // scratch folder, the same for every window of the test).
  void MakeWindow(std::unique_ptr<ChoiceStore> choices = nullptr);
  std::string Native(const std::string& name) const { return (dir_ / name).string(); }
  // Writes `size` bytes (0, 1, 2, ... modulo 251) to the scratch file `name`.
  std::string MakeFile(const std::string& name, std::size_t size) const;
  std::string PartsFolder(const std::string& base) const;
  void Drop(const std::string& nativePath) {
    DropOn(*window_, {QUrl::fromLocalFile(QString::fromStdString(nativePath))});
  }
  void PressAndWait(const char* buttonName, int kind);
  // The status after a split of `base` into the scratch parts root, and
  // after a merge that wrote `nativeFile`, in Chinese.
  QString SplitDone(const std::string& base) const;
  QString MergeDone(const std::string& nativeFile) const;
  QString Log() const;

  template <typename T>
  T* Find(const char* utf8Name) const {
    return window_->findChild<T*>(QString::fromUtf8(utf8Name));
  }

  std::filesystem::path dir_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace qihe::testing
