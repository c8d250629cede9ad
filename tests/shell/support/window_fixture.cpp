/*
 * Gives the window tests their surroundings: one QApplication for the whole run and, for each
 * test, a scratch folder, a global splitter writing below it and a shown MainWindow. The helpers
 * act on the window through clicks and Qt events, then run the event loop until the awaited state
 * is reached. Teardown goes in reverse: the window first, then the splitter, then the folder.
 */
#include "shell/support/window_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <cstdlib>
#include <fstream>

#include "engine/job/file_splitter.h"
#include "platform/codepage.h"
#include "shell/choices.h"
#include "shell/controls.h"
#include "shell/globals.h"

namespace qihe::testing {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A platform already set in the environment wins, so the tests can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for as long as it lives, hence the statics.
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    // The Windows style draws its frames with lines. Fusion scales border
    // pixmaps on Qt's own thread pool, whose futex-based locks the thread
    // checker cannot see, so every repaint would be reported as a race.
    QApplication::setStyle(QStringLiteral("Windows"));
    // No test reads or writes the user's own settings: QSettings keeps
    // them in a scratch folder of this program's run.
    std::string kept = (std::filesystem::temp_directory_path() / "qihe-settings-XXXXXX").string();
    // mkdtemp replaces the X's in place. If it fails, settings_ stays empty and TearDown has
    // nothing to remove.
    if (::mkdtemp(kept.data()) != nullptr) {
      settings_ = kept;
      // QSettings holds a separate path for each format, so both are redirected.
      for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(kept));
      }
    }
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
    std::error_code ec;
    if (!settings_.empty()) std::filesystem::remove_all(settings_, ec);
  }

 private:
  QApplication* app_ = nullptr;
  std::string settings_;
};

// The initialiser registers the environment before main runs; googletest then owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QString QGbk(const char* utf8) { return Q(Gbk(utf8)); }

void WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // FAIL returns from this function only: the calling test is marked failed but goes on with its
    // next statement.
    if (clock.elapsed() > 120000) {
      FAIL() << "gave up waiting";
    }
    // The 10 ms cap brings the loop back to done() and the clock even under a steady flow of
    // events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void Answer(QMessageBox* question, bool yes) {
  ASSERT_NE(question, nullptr);
  // Looked up by object name, so the label's language does not matter.
  auto* button = question->findChild<QPushButton*>(yes ? QStringLiteral("yes") : QStringLiteral("no"));
  ASSERT_NE(button, nullptr);
  button->click();
}

void DropOn(MainWindow& window, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QPointF at(200, 150);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  // A window that refuses the enter would never be sent the drop, so the helper stops here.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &drop);
}

void WindowTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qihe-shell-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  splitter = std::make_unique<FileSplitter>(FromNative((dir_ / "files").string()));
  MakeWindow();
}

void WindowTest::MakeWindow(std::unique_ptr<ChoiceStore> choices) {
  // The old window goes before the new one is built; assignment alone would keep both alive during
  // construction.
  window_.reset();
  if (!choices) choices = std::make_unique<FileChoiceStore>(FromNative(Native("choices.ini")));
  window_ = std::make_unique<MainWindow>(nullptr, std::move(choices));
  window_->show();
  window_->OnCreated();
}

void WindowTest::TearDown() {
  window_.reset();
  splitter.reset();
  // The log is global, so its lines would otherwise carry over into the next test.
  job_log.Clear();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string WindowTest::MakeFile(const std::string& name, std::size_t size) const {
  std::string data(size, '\0');
  // The pattern does not line up with common part sizes, so parts joined in the wrong order give
  // different bytes: cut at 500, the second part starts with 500 % 251 = 249, the first with 0.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(Native(name), std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(size));
  return Native(name);
}

std::string WindowTest::PartsFolder(const std::string& base) const {
  return (dir_ / "files" / base).string();
}

void WindowTest::PressAndWait(const char* buttonName, int kind) {
  Find<QPushButton>(buttonName)->click();
  // click() runs the button's handler before it returns, so a press that starts nothing fails here
  // instead of passing as already finished.
  ASSERT_TRUE(window_->JobRunning(kind));
  WaitUntil([&] { return !window_->JobRunning(kind); });
}

QString WindowTest::SplitDone(const std::string& base) const {
  return QGbk(" 文件分割 处理完成=>分割好的文件已为您保存到 ") + QString::fromStdString(PartsFolder(base));
}

QString WindowTest::MergeDone(const std::string& nativeFile) const {
  return QGbk(" 文件合并 处理完成=>合并好的文件是 ") + QString::fromStdString(nativeFile);
}

QString WindowTest::Log() const { return Find<QPlainTextEdit>("bjk_files")->toPlainText(); }

std::vector<Text> Lines(const Text& log) {
  std::vector<Text> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = log.find("\r\n", from)) != Text::npos; from = at + 2) {
    lines.push_back(log.substr(from, at - from));
  }
  // The rest after the last separator is kept even when empty: "x\r\n" gives "x" and "", and an
  // empty log gives one empty line.
  lines.push_back(log.substr(from));
  return lines;
}

}  // namespace qihe::testing
