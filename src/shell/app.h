#pragma once
// The program's start and exit: reads the command line, makes `splitter`,
// shows the window, runs its created handler and the message loop, and
// releases the globals at the end.

#include <QString>
#include <QStringList>

#include "shell/run_app.h"

namespace qihe {

class MainWindow;

// What a file named on the command line is for. File managers start the
// window with --split or --merge from the desktop entry's actions.
enum class StartMode {
  kDropped,  // taken as if it had been dropped; no button is preferred
  kSplit,    // to be split: the split button has the focus
  kMerge,    // a part whose set is to be merged: the merge button has the focus
};

// The command line `qihe-splitter [--split | --merge] [--] [FILE]` as read.
struct StartRequest {
  StartMode mode = StartMode::kDropped;
  QString file;    // "" when no file was named
  QString output;  // --help or --version: the text to print instead of starting
  QString error;   // why the command line was not understood; "" when it was
};

// Reads the arguments (the program's name first, Qt's own options already
// taken out, as QApplication::arguments() gives them).
//
//   ParseStartArguments({"qihe-splitter", "--merge", "/tmp/a_part2.zip"})
//     == {StartMode::kMerge, "/tmp/a_part2.zip", "", ""}
//   ParseStartArguments({"qihe-splitter", "--", "--split"}).file == "--split"
//   ParseStartArguments({"qihe-splitter", "--split", "--merge", "a"}).error != ""
StartRequest ParseStartArguments(const QStringList& arguments);

// Gives the window the file of `start`, taken as if dropped, and the focus to
// the button of its mode. Starts no job: that waits for the user's press.
//
//   ApplyStart(window, ParseStartArguments({"qihe-splitter", "--split", "a.zip"}));
//   // drop_path is a.zip's full path; a press of 分 割 splits it.
void ApplyStart(MainWindow& window, const StartRequest& start);

}  // namespace qihe
