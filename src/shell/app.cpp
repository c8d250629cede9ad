#include "shell/app.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

#include "platform/file.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/parts_root.h"

namespace qihe {
namespace {

// The exit routine: runs once the window is gone, so no job uses the globals.
struct ExitRoutine {
  ~ExitRoutine() {
    drop_path.clear();
    job_log.Clear();
    splitter.reset();
  }
};

}  // namespace

int RunSplitterApp(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qihe-splitter"));
  QApplication::setDesktopFileName(QStringLiteral("qihe-splitter"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qihe-splitter")));

  Text dataHome = FromQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  splitter = std::make_unique<FileSplitter>(ChoosePartsRoot(ProgramFolder(), dataHome));
  ExitRoutine exitRoutine;

  MainWindow window;
  window.show();
  window.OnCreated();
  QStringList args = QApplication::arguments();
  if (args.size() > 1) window.TakeFile(args.at(1));
  // Closed while the created handler let the window take input: nothing to run.
  if (!window.isVisible()) return 0;
  QApplication::exec();
  return 0;
}

}  // namespace qihe
