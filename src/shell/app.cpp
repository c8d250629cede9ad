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

constexpr char kHelp[] =
    "usage: qihe-splitter [--split | --merge] [--] [FILE]\n"
    "Opens the Qihe Splitter window. FILE is taken as if it had been dropped;\n"
    "nothing runs until a button is pressed.\n"
    "\n"
    "  --split        take FILE to be split (the split button has the focus)\n"
    "  --merge        take FILE as a part whose set is to be merged\n"
    "                 (the merge button has the focus)\n"
    "  --             end the options (FILE may then start with a dash)\n"
    "  -h, --help     print this text\n"
    "  -v, --version  print the version\n";

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

StartRequest ParseStartArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption split(QStringLiteral("split"));
  const QCommandLineOption merge(QStringLiteral("merge"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOptions({split, merge, help, version});
  // "-reverse" is one unknown word, not -r -e -v ...: a Qt option left in the
  // line must not read as -v.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

  StartRequest start;
  const bool understood = parser.parse(arguments);
  // Help and the version are answered whatever else the line holds.
  if (parser.isSet(help)) {
    start.output = QString::fromUtf8(kHelp);
    return start;
  }
  if (parser.isSet(version)) {
    start.output = QStringLiteral("qihe-splitter " QIHE_VERSION "\n");
    return start;
  }
  if (!understood) {
    start.error = parser.errorText();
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
  // Help and the version need no display, so they are answered before the
  // window system is reached (Qt's own options are still in argv here, so
  // only those two answers are taken from this first reading).
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  if (const StartRequest early = ParseStartArguments(raw); !early.output.isEmpty()) {
    Print(stdout, early.output);
    return 0;
  }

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
