#pragma once
// The window program's start and exit, the same for every face: what its
// command line `qihe-splitter [--split | --merge] [--] [FILE]` asks for, the
// answers that need no window (help, the version, a usage error), and the
// globals made before the window and released after it.

#include <optional>
#include <string>
#include <vector>

namespace qihe {

// What a file named on the command line is for. File managers start the
// window with --split or --merge from the desktop entry's actions.
enum class StartMode {
  kDropped,  // taken as if it had been dropped; no button is preferred
  kSplit,    // to be split: the split button has the focus
  kMerge,    // a part whose set is to be merged: the merge button has the focus
};

// The command line as read. Texts are native (UTF-8), as given.
struct StartRequest {
  StartMode mode = StartMode::kDropped;
  std::string file;    // "" when no file was named
  std::string output;  // --help or --version: the text to print instead of starting
  std::string error;   // why the command line was not understood; "" when it was
};

// Reads the arguments behind the program's name. Help and the version are
// answered whatever else the line holds (help first); "--" ends the options.
//
//   ParseStartArguments({"--merge", "/tmp/a_part2.zip"})
//     == {StartMode::kMerge, "/tmp/a_part2.zip", "", ""}
//   ParseStartArguments({"--", "--split"}).file == "--split"
//   ParseStartArguments({"--split", "--merge", "a"}).error
//     == "--split and --merge exclude each other"
StartRequest ParseStartArguments(const std::vector<std::string>& args);

// Prints what the command line asks for instead of the window and returns
// the exit status: help or the version to standard output (0), or the error
// and the usage line to standard error (2). nullopt when the window is to open.
//
//   if (std::optional<int> status = AnswerInstead(start)) return *status;
std::optional<int> AnswerInstead(const StartRequest& start);

// Lives from just before the window to just after it: makes `splitter` over
// DefaultPartsRoot(), and at the end, as the exit routine, releases the
// globals, once the window is gone and no job uses them.
//
//   StartedGlobals globals;
//   { Window window; ...; run the message loop; }
class StartedGlobals {
 public:
  StartedGlobals();
  ~StartedGlobals();
  StartedGlobals(const StartedGlobals&) = delete;
  StartedGlobals& operator=(const StartedGlobals&) = delete;
};

}  // namespace qihe
