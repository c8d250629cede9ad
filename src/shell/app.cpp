#include "shell/app.h"

#include <QApplication>
#include <QIcon>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/console.h"
#include "shell/main_window.h"

namespace qihe {
namespace {

// QApplication's arguments behind the program's name, with Qt's own options
// (-platform NAME, ...) taken out.
std::vector<std::string> ArgumentsLeftByQt() {
  std::vector<std::string> args;
  const QStringList all = QApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) args.push_back(all[i].toStdString());
  return args;
}

}  // namespace

void ApplyStart(MainWindow& window, const StartRequest& start) {
  if (start.file.empty()) return;
  window.TakeFile(QString::fromStdString(start.file));
  if (start.mode == StartMode::kDropped) return;
  const char* name = start.mode == StartMode::kSplit ? "btn_fg" : "btn_hb";
  if (auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name))) {
    button->setFocus(Qt::OtherFocusReason);
  }
}

int RunSplitterApp(int argc, char** argv) {
  // Help and the version need no display, so they are answered before the
  // window system is reached (Qt's own options are still in the line here, so
  // only those two answers are taken from this first reading).
  if (const StartRequest early = ParseStartArguments(CommandLineArgs(argc, argv));
      !early.output.empty()) {
    return *AnswerInstead(early);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qihe-splitter"));
  QApplication::setApplicationVersion(QStringLiteral(QIHE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("qihe-splitter"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qihe-splitter")));

  const StartRequest start = ParseStartArguments(ArgumentsLeftByQt());
  if (const std::optional<int> status = AnswerInstead(start)) return *status;

  StartedGlobals globals;
  MainWindow window;
  window.show();
  window.OnCreated();
  ApplyStart(window, start);
  // Closed while the created handler let the window take input: nothing to run.
  if (!window.isVisible()) return 0;
  QApplication::exec();
  return 0;
}

}  // namespace qihe
