#pragma once
// What a command-line program needs of its terminal and of the signals that
// ask it to stop.

#include <functional>

namespace qihe {

// Whether standard error is a terminal (then progress may be drawn there).
//
//   if (StderrIsTerminal()) std::fputs("\r 42%", stderr);
bool StderrIsTerminal();

// The two requests to stop that a command-line job honours.
enum class Interrupt {
  kInterrupt,  // Ctrl-C at the terminal (SIGINT)
  kTerminate,  // a polite kill (SIGTERM)
};

// Calls `handler` once, on a thread of its own (never inside a signal
// handler), when the process is asked to stop by Ctrl-C or a polite kill.
// A second such request ends the process at once, as the signal itself would.
// Call it once, before the program starts other threads: they inherit the
// blocked signals, so only the watching thread ever sees them.
//
//   CancelFlag cancel;
//   OnInterrupt([&](Interrupt) { cancel.Cancel(); });
//   engine.MergeStreamed(part, log, {}, &cancel);
void OnInterrupt(std::function<void(Interrupt)> handler);

// The exit status a shell reports for a process that `why` ended: 130 for
// Ctrl-C, 143 for a polite kill (128 + the signal's number).
int InterruptExitStatus(Interrupt why);

}  // namespace qihe
