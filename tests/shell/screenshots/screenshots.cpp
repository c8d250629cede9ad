// Renders the window for the README: `shell_screenshots OUTDIR [VENDOR_HOST]`
// writes OUTDIR/window.png (the window at start) and OUTDIR/window-split.png
// (after a split into three parts); given a vendor host, also
// OUTDIR/window-ad.png (the window showing that service's advertisement).
// The window speaks the user's language (QIHE_LANG=en for English); in a
// language other than Chinese the names end in its code: window-en.png.
// Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "engine/job/file_splitter.h"
#include "lang/language.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "vendor/vendor.h"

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
  qihe::splitter = std::make_unique<qihe::FileSplitter>(qihe::FromQ(scratch.path() + "/files"));

  qihe::MainWindow window;
  window.show();
  window.OnCreated();
  QCoreApplication::processEvents();
  if (!window.grab().save(picture("window"))) return 1;

  QFile source(scratch.path() + "/backup.zip");
  if (!source.open(QIODevice::WriteOnly)) return 1;
  source.write(QByteArray(3 * 1024 * 1024 + 17, 'x'));
  source.close();
  window.TakeFile(source.fileName());
  window.findChild<QComboBox*>("zhk_1")->setEditText("3");
  window.findChild<QPushButton*>("btn_fg")->click();
  QElapsedTimer clock;
  clock.start();
  while (window.JobRunning(qihe::kSplitJob) && clock.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QCoreApplication::processEvents();
  if (!window.grab().save(picture("window-split"))) return 1;

  if (argc > 2) {
    qihe::SetVendorHost(argv[2]);
    qihe::MainWindow adWindow;
    adWindow.show();
    adWindow.OnCreated();
    // The requests run on their own thread; their updates arrive as events.
    QElapsedTimer adClock;
    adClock.start();
    while (!adWindow.VendorSettled() && adClock.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    if (!adWindow.grab().save(picture("window-ad"))) return 1;
  }
  return 0;
}
