// Renders the window for the README: `shell_screenshots OUTDIR [VENDOR_HOST]`
// writes OUTDIR/window.png (the window at start), OUTDIR/window-job.png (a
// split under way: the progress bar and its cancel button) and
// OUTDIR/window-split.png (after a split into three parts, the status naming
// the parts' folder); given a vendor host, also
// OUTDIR/window-ad.png (the window showing that service's advertisement).
// The window speaks the user's language (QIHE_LANG=en for English); in a
// language other than Chinese the names end in its code: window-en.png.
// Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QProgressBar>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "engine/job/file_splitter.h"
#include "lang/language.h"
#include "shell/choices.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "vendor/vendor.h"

namespace {

// Holds its first split halfway until `release` is raised, so the window can
// be drawn with a job under way.
class HeldSplitter : public qihe::FileSplitter {
 public:
  HeldSplitter(qihe::Text root, std::shared_ptr<std::atomic<bool>> release)
      : FileSplitter(std::move(root)), release_(std::move(release)) {}
  std::unique_ptr<FileSplitter> Clone() const override {
    return std::make_unique<HeldSplitter>(PartsRoot(), release_);
  }
  qihe::JobOutcome SplitByCount(const qihe::Text& path, std::int32_t count, qihe::Text& log,
                                const qihe::JobProgress& progress,
                                const qihe::CancelFlag* cancel) override {
    if (progress) progress(1, 2);
    while (!*release_) std::this_thread::yield();
    return FileSplitter::SplitByCount(path, count, log, progress, cancel);
  }

 private:
  std::shared_ptr<std::atomic<bool>> release_;
};

// Runs the event loop until `done` holds, a minute at most.
template <typename Done>
void RunUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_screenshots OUTDIR\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  const QString suffix =
      qihe::ProgramLanguage() == qihe::Language::kEnglish ? QStringLiteral("-en") : QString();
  const auto picture = [&](const char* name) {
    return out.filePath(QString::fromUtf8(name) + suffix + QStringLiteral(".png"));
  };
  QTemporaryDir scratch;
  auto release = std::make_shared<std::atomic<bool>>(false);
  qihe::splitter =
      std::make_unique<HeldSplitter>(qihe::FromQ(scratch.path() + "/qihe-splitter/files"), release);
  // The pictures show the window's first choices, never the user's.
  const auto choices = [&] {
    return std::make_unique<qihe::FileChoiceStore>(qihe::FromQ(scratch.path() + "/choices.ini"));
  };

  // A stand-in for the join page, so its box can be ticked as it can where
  // the program is installed.
  QFile page(scratch.path() + "/qihe-join.html");
  if (!page.open(QIODevice::WriteOnly)) return 1;
  page.write("<!doctype html>");
  page.close();
  qihe::MainWindow window(nullptr, choices());
  window.UseJoinPage(qihe::FromQ(page.fileName()));
  window.show();
  window.OnCreated();
  QCoreApplication::processEvents();
  if (!window.grab().save(picture("window"))) return 1;

  QFile source(scratch.path() + "/backup.zip");
  if (!source.open(QIODevice::WriteOnly)) return 1;
  source.write(QByteArray(3 * 1024 * 1024 + 17, 'x'));
  source.close();
  window.findChild<QCheckBox*>("fxk_3")->setChecked(true);
  window.TakeFile(source.fileName());
  window.findChild<QComboBox*>("zhk_1")->setEditText("3");
  window.findChild<QPushButton*>("btn_fg")->click();
  auto* bar = window.findChild<QProgressBar*>("progress");
  RunUntil([&] { return bar && bar->isVisible() && bar->value() == 500; });
  if (!window.grab().save(picture("window-job"))) return 1;
  *release = true;
  RunUntil([&] { return !window.JobRunning(qihe::kSplitJob); });
  if (!window.grab().save(picture("window-split"))) return 1;

  if (argc > 2) {
    qihe::SetVendorHost(argv[2]);
    qihe::MainWindow adWindow(nullptr, choices());
    adWindow.show();
    adWindow.OnCreated();
    // The requests run on their own thread; their updates arrive as events.
    RunUntil([&] { return adWindow.VendorSettled(); });
    if (!adWindow.grab().save(picture("window-ad"))) return 1;
  }
  return 0;
}
