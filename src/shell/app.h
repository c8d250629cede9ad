#pragma once
// The Qt face's start: reads the command line (start.h), shows the window
// with the file it names, and runs the event loop.

#include "shell/run_app.h"
#include "shell/start.h"

namespace qihe {

class MainWindow;

// Gives the window the file of `start`, taken as if dropped, and the focus to
// the button of its mode. Starts no job: that waits for the user's press.
//
//   ApplyStart(window, ParseStartArguments({"--split", "a.zip"}));
//   // drop_path is a.zip's full path; a press of 分 割 splits it.
void ApplyStart(MainWindow& window, const StartRequest& start);

}  // namespace qihe
