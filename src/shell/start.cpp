/*
 * Reads the command line into a StartRequest, answers the requests that need no window, and sets
 * up and releases the program's globals. ParseStartArguments only fills the struct; AnswerInstead
 * does the printing and picks the exit status. A StartedGlobals object then has to enclose the
 * window's whole life.
 */
#include "shell/start.h"

#include <cstdio>
#include <memory>

#include "shell/globals.h"
#include "shell/parts_root.h"

namespace qihe {
namespace {

constexpr int kUsageExit = 2;

constexpr char kUsage[] = "usage: qihe-splitter [--split | --merge] [--] [FILE]\n";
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

void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

StartRequest ParseStartArguments(const std::vector<std::string>& args) {
  StartRequest start;
  bool split = false, merge = false, options = true, help = false, version = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    // A lone "-" and an empty argument are too short to be options and count as files, as does
    // everything after "--".
    if (!options || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "-v" || arg == "--version") {
      version = true;
    } else if (arg == "--split" || arg == "--merge") {
      (arg == "--split" ? split : merge) = true;
    } else if (start.error.empty()) {
      // Keeps the first unknown option only. The loop goes on, so a later --help is still found.
      start.error = "unknown option '" + arg + "'";
    }
  }
  // Tested before any error is looked at, so "--bogus --help" prints the help and exits with 0.
  if (help || version) {
    return {StartMode::kDropped, {}, help ? kHelp : "qihe-splitter " QIHE_VERSION "\n", {}};
  }
  if (start.error.empty() && split && merge) start.error = "--split and --merge exclude each other";
  if (start.error.empty() && files.size() > 1) start.error = "one file at most";
  // On an error, file and mode keep their defaults.
  if (!start.error.empty()) return start;
  if (!files.empty()) start.file = files.front();
  start.mode = split ? StartMode::kSplit : merge ? StartMode::kMerge : StartMode::kDropped;
  return start;
}

std::optional<int> AnswerInstead(const StartRequest& start) {
  if (!start.output.empty()) {
    Print(stdout, start.output);
    return 0;
  }
  if (!start.error.empty()) {
    Print(stderr, "qihe-splitter: " + start.error + "\n" + kUsage);
    return kUsageExit;
  }
  return std::nullopt;
}

// Choosing the root may already create the parts folder on disk.
StartedGlobals::StartedGlobals() { splitter = std::make_unique<FileSplitter>(DefaultPartsRoot()); }

// The globals outlive this object, so they are emptied by hand, the splitter last.
StartedGlobals::~StartedGlobals() {
  drop_path.clear();
  job_log.Clear();
  splitter.reset();
}

}  // namespace qihe
