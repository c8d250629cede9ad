#include "shell/app.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QIcon>
#include <QPushButton>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "platform/file.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/parts_root.h"

namespace qihe {
namespace {

constexpr int kUsageExit = 2;

// The exit routine: runs once the window is gone, so no job uses the globals.
struct ExitRoutine {
  ~ExitRoutine() {
    drop_path.clear();
    job_log.Clear();
    splitter.reset();
  }
};

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

StartRequest ParseStartArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Splits a file into numbered parts and merges the parts back."));
  const QCommandLineOption split(
      QStringLiteral("split"),
      QStringLiteral("Take FILE to be split (the split button is ready)."));
  const QCommandLineOption merge(
      QStringLiteral("merge"),
      QStringLiteral("Take FILE as a part whose set is to be merged (the merge button is ready)."));
  parser.addOption(split);
  parser.addOption(merge);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("The file to take as if it had been dropped."),
                               QStringLiteral("[FILE]"));

  StartRequest start;
  if (!parser.parse(arguments)) {
    start.error = parser.errorText();
    return start;
  }
  if (parser.isSet(help)) {
    start.output = parser.helpText();
    return start;
  }
  if (parser.isSet(version)) {
    start.output = QCoreApplication::applicationName() + QLatin1Char(' ') +
                   QCoreApplication::applicationVersion() + QLatin1Char('\n');
    return start;
  }
  if (parser.isSet(split) && parser.isSet(merge)) {
    start.error = QStringLiteral("--split and --merge exclude each other");
    return start;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    start.error = QStringLiteral("one file at most");
    return start;
  }
  if (!files.isEmpty()) start.file = files.front();
  if (parser.isSet(split)) start.mode = StartMode::kSplit;
  if (parser.isSet(merge)) start.mode = StartMode::kMerge;
  return start;
}

void ApplyStart(MainWindow& window, const StartRequest& start) {
  if (start.file.isEmpty()) return;
  window.TakeFile(start.file);
  if (start.mode == StartMode::kDropped) return;
  const char* name = start.mode == StartMode::kSplit ? "btn_fg" : "btn_hb";
  if (auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name))) {
    button->setFocus(Qt::OtherFocusReason);
  }
}

int RunSplitterApp(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qihe-splitter"));
  QApplication::setApplicationVersion(QStringLiteral(QIHE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("qihe-splitter"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qihe-splitter")));

  const StartRequest start = ParseStartArguments(QApplication::arguments());
  if (!start.error.isEmpty()) {
    Print(stderr, QStringLiteral("qihe-splitter: %1\nusage: qihe-splitter [--split | --merge] "
                                 "[--] [FILE]\n")
                      .arg(start.error));
    return kUsageExit;
  }
  if (!start.output.isEmpty()) {
    Print(stdout, start.output);
    return 0;
  }

  Text dataHome = FromQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  splitter = std::make_unique<FileSplitter>(ChoosePartsRoot(ProgramFolder(), dataHome));
  ExitRoutine exitRoutine;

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
