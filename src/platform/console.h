#pragma once
// What a command-line program needs of the system it runs on: its arguments,
// the current folder, its terminal (a console on Windows) and the requests
// that ask it to stop.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qihe {

// The program's arguments, without its own name, as native strings (UTF-8;
// what FromNative takes). On Windows they come from the wide command line,
// so names outside the ANSI code page arrive intact.
//
//   int main(int argc, char** argv) { auto args = CommandLineArgs(argc, argv); }
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// `path` (native) made absolute against the current folder, folders
// separated by "/"; unchanged when it is absolute already or the current
// folder can't be read.
//
//   AbsolutePath("a.zip") == "/home/me/a.zip"   (Windows: "C:/Users/me/a.zip")
std::string AbsolutePath(const std::string& path);

// The two streams a command-line program writes to.
enum class Stream { kOut, kErr };

// Whether `stream` goes to a terminal (then progress may be drawn there).
//
//   if (IsTerminal(Stream::kErr)) Write(Stream::kErr, "\r 42%");
bool IsTerminal(Stream stream);

// Writes `native` (UTF-8) to `stream` and flushes it. A Windows console is
// given the letters themselves (UTF-16), so Chinese names show whatever its
// code page; a file or pipe gets the UTF-8 bytes, as on Linux.
//
//   Write(Stream::kOut, ToNative(Gbk("备份_part1.zip")) + "\n");
void Write(Stream stream, std::string_view native);

// The two requests to stop that a command-line job honours.
enum class Interrupt {
  kInterrupt,  // Ctrl-C (SIGINT; on Windows also Ctrl-Break)
  kTerminate,  // a polite kill (SIGTERM; on Windows the console is closed)
};

// Calls `handler` once, on a thread of its own (never inside a signal
// handler), when the process is asked to stop by Ctrl-C or a polite kill.
// A second such request ends the process at once, as the signal itself would.
// Call it once, before the program starts other threads: they inherit the
// blocked signals, so only the watching thread ever sees them. On Windows,
// when the console is closed, the process is given the time the system
// allows (a few seconds) to clean up.
//
//   CancelFlag cancel;
//   OnInterrupt([&](Interrupt) { cancel.Cancel(); });
//   engine.MergeStreamed(part, log, {}, &cancel);
void OnInterrupt(std::function<void(Interrupt)> handler);

// The exit status a shell reports for a process that `why` ended: 130 for
// Ctrl-C, 143 for a polite kill (128 + the signal's number; the same numbers
// on Windows).
int InterruptExitStatus(Interrupt why);

}  // namespace qihe
