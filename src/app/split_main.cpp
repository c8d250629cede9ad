// qihe-split: the splitter's engine from the command line.
//
//   qihe-split [--out DIR] split [--no-crc] [--volumes] [--recovery N] [--yes]
//              [--page] --count N FILE
//   qihe-split [--out DIR] split [--no-crc] [--volumes] [--recovery N] [--yes]
//              [--page] --size N[B|KB|MB] FILE
//   qihe-split [--out DIR] merge [--overwrite] PART
//   qihe-split verify PART|FILE
//   qihe-split repair PART
//   --out DIR       split: folder under which part folders are made (default:
//                   files beside the program, or the user's data folder when
//                   that is not writable); merge: folder the joined file is
//                   written into (default: the set's own folder)
//   --overwrite     merge: replace a file standing at the joined file's name
//                   (refused without it, unless that file already holds the
//                   joined bytes, which is then kept)
//   --yes           split even into more than 1000 parts (refused without it)
//   --recovery N    also write N recovery parts NAME.EXT.rec1, ... beside the
//                   set; any N lost or damaged parts are then rebuilt by repair,
//                   or by merge on its own
//   --page          also write the join page qihe-join.html beside the set,
//                   with which a receiver joins, checks and repairs the set in
//                   a browser
//
// Exit status: 0 the job succeeded, 1 it failed (the reason goes to standard
// error), 2 the command line was wrong, 130 or 143 the job was cancelled by
// Ctrl-C or by a polite kill.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job/file_splitter.h"
#include "engine/base/job_cancel.h"
#include "engine/job/job_messages.h"
#include "engine/forms/part_set.h"
#include "engine/forms/set_files.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "shell/numbers.h"
#include "shell/parts_root.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Raised from the thread that watches for Ctrl-C and SIGTERM, which may still
// run while the program ends: both live as long as the process.
qihe::CancelFlag cancel;
std::atomic<int> interrupted{0};  // the exit status of the stop asked for, or 0

constexpr const char* kUsageLines =
    "usage: qihe-split [--out DIR] split [--no-crc] [--volumes] [--recovery N] [--yes]\n"
    "                  [--page] --count N FILE\n"
    "       qihe-split [--out DIR] split [--no-crc] [--volumes] [--recovery N] [--yes]\n"
    "                  [--page] --size N[B|KB|MB] FILE\n"
    "       qihe-split [--out DIR] merge [--overwrite] PART\n"
    "       qihe-split verify PART|FILE\n"
    "       qihe-split repair PART\n"
    "       qihe-split --help | --version\n";

constexpr const char* kFooter =
    "\nA size number is truncated before its unit is applied (1.5MB is 1048576 bytes);\n"
    "parts above 200MB are lowered to 200MB. A split into more than 1000 parts is\n"
    "refused unless --yes is given. \"--\" ends the options.\n"
    "A merge writes the joined file beside the parts, or into the folder --out\n"
    "names. It never replaces a file already standing there unless --overwrite\n"
    "is given; a file that already holds the joined bytes is kept as it is.\n"
    "With --recovery N any N lost or damaged parts can be rebuilt: merge does so\n"
    "by itself, repair puts them back in place; N is at most the number of parts.\n"
    "Ctrl-C or SIGTERM cancels the job: its temporary files are removed and an\n"
    "earlier set or output is left as it was; a second one stops at once.\n"
    "\nExit status: 0 done, 1 the job failed (the reason goes to standard error),\n"
    "2 wrong command line, 130 cancelled by Ctrl-C, 143 cancelled by SIGTERM.";

// A plain decimal number ("12", "-3", "1.5"), truncated toward zero; no
// exponent, sign prefix "+", spaces, hexadecimal, infinity or NaN: the
// window's TextToNumber, asked only of texts that are nothing but a number.
//
//   ParseNumber("1.5") == 1;  ParseNumber("1e3") == std::nullopt
std::optional<double> ParseNumber(std::string_view text) {
  if (!qihe::IsPlainDecimal(text)) return std::nullopt;
  const double value = std::trunc(qihe::TextToNumber(text));
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Why `text` is no count, or "" when it is one. Counts the engine refuses (0,
// negative) pass here: the job fails with the engine's reason.
std::string CheckCount(const std::string& text) {
  const std::optional<double> count = ParseNumber(text);
  if (!count) return "\"" + text + "\" is not a whole number";
  if (*count < std::numeric_limits<std::int32_t>::min() ||
      *count > std::numeric_limits<std::int32_t>::max()) {
    return "\"" + text + "\" is out of range (at most 2147483647 parts)";
  }
  return {};
}

// Why `text` is no number of recovery parts, or "" when it is one: digits
// only, 1 or more. Counts the engine refuses (more than the set's parts)
// pass here: the split fails with the engine's reason.
//
//   CheckRecoveryCount("2") == "";  CheckRecoveryCount("1.5") != ""
std::string CheckRecoveryCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return "\"" + text + "\" is not a whole number";
  }
  const double count = *ParseNumber(text);
  if (count < 1) return "\"" + text + "\" is less than 1";
  if (count > std::numeric_limits<std::int32_t>::max()) {
    return "\"" + text + "\" is out of range";
  }
  return {};
}

std::int32_t CountOf(const std::string& text) {
  return static_cast<std::int32_t>(*ParseNumber(text));
}

// Takes the unit "MB", "KB" or "B" (in any case) off the end of `number` and
// gives its bytes; 1 when there is none.
std::int64_t TakeUnit(std::string_view& number) {
  std::string upper(number);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (auto [unit, factor] :
       {std::pair<std::string_view, std::int64_t>{"MB", 1048576}, {"KB", 1024}, {"B", 1}}) {
    if (upper.size() > unit.size() &&
        upper.compare(upper.size() - unit.size(), unit.size(), unit) == 0) {
      number.remove_suffix(unit.size());
      return factor;
    }
  }
  return 1;
}

// A size "N", "NB", "NKB" or "NMB" (units in any case) in bytes; the number is
// truncated before the unit is applied. nullopt with `why` set when it is no
// size or its bytes do not fit 64 bits.
//
//   SizeOf("1.5MB") == 1048576;  SizeOf("5GB") == std::nullopt
std::optional<std::int64_t> SizeOf(std::string_view text, std::string* why) {
  std::string_view number = text;
  const std::int64_t factor = TakeUnit(number);
  const std::optional<double> value = ParseNumber(number);
  if (!value) {
    *why = "\"" + std::string(text) + "\" is not a number with the unit B, KB or MB";
    return std::nullopt;
  }
  const double bytes = *value * static_cast<double>(factor);
  if (bytes >= 9.2e18 || bytes <= -9.2e18) {
    *why = "\"" + std::string(text) + "\" is out of range";
    return std::nullopt;
  }
  return static_cast<std::int64_t>(bytes);
}

std::string CheckSize(const std::string& text) {
  std::string why;
  return SizeOf(text, &why) ? std::string() : why;
}

// A path as given, made absolute against the current folder.
qihe::Text Absolute(const std::string& path) { return qihe::FromNative(qihe::AbsolutePath(path)); }

// What the command line asks for.
enum class Command { kSplit, kMerge, kVerify, kRepair };

struct Request {
  Command command = Command::kSplit;
  std::string out;           // --out; "" when not given
  std::string file;          // the file to split, the part to merge or repair, the path to verify
  std::string countText;     // --count; "" when not given
  std::string sizeText;      // --size; "" when not given
  std::string recoveryText;  // --recovery; "" when not given
  bool byCount = false;      // --count was given (else --size was)
  bool noCrc = false;
  bool volumes = false;    // --volumes: NAME.EXT.001, ... in place of NAME_partN.EXT
  bool yes = false;        // --yes: more than 1000 parts may be made
  bool overwrite = false;  // --overwrite: a merge may replace a file at the joined name
  bool page = false;       // --page: the join page beside the set
};

// The options of the four commands, bound to `request`.
struct Commands {
  CLI::App* split;
  CLI::App* merge;
  CLI::App* verify;
  CLI::App* repair;
  CLI::Option* count;
  CLI::Option* size;
};

void DescribeProgram(CLI::App& app, Request& request) {
  app.set_version_flag("--version", "qihe-split " QIHE_VERSION);
  app.require_subcommand(0, 1);
  app.fallthrough();  // --out may also follow the command
  app.footer(std::string("\n") + kUsageLines + kFooter);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("qihe-split: ") + e.what() + "\n" + kUsageLines;
  });
  app.add_option("--out", request.out,
                 "split: folder under which part folders are made (default: files beside the "
                 "program, or the user's data folder when that is not writable); merge: folder "
                 "the joined file is written into (default: the set's own folder)")
      ->type_name("DIR");
}

Commands DescribeCommands(CLI::App& app, Request& request) {
  Commands c{};
  c.split = app.add_subcommand("split", "split FILE into numbered parts");
  c.count = c.split->add_option("--count", request.countText, "number of parts")
                ->type_name("N")
                ->check(CLI::Validator(CheckCount, "", "count"));
  c.size = c.split->add_option("--size", request.sizeText, "size of each part; at most 200MB")
               ->type_name("N[B|KB|MB]")
               ->check(CLI::Validator(CheckSize, "", "size"));
  c.count->excludes(c.size);
  c.split->add_flag("--no-crc", request.noCrc,
                    "do not write the set's checksum file NAME.crc beside the parts");
  c.split->add_flag("--volumes", request.volumes,
                    "write volumes NAME.EXT.001, NAME.EXT.002, ... and NAME.EXT.crc, which 7-Zip "
                    "and file managers join, in place of NAME_partN.EXT parts");
  c.split
      ->add_option("--recovery", request.recoveryText,
                   "write N recovery parts NAME.EXT.rec1, ... beside the set, from which any N "
                   "lost or damaged parts can be rebuilt; N is at most the number of parts")
      ->type_name("N")
      ->check(CLI::Validator(CheckRecoveryCount, "", "recovery"));
  c.split->add_flag("--yes", request.yes, "split even when that makes more than 1000 parts");
  c.split->add_flag("--page", request.page,
                    "also write the join page qihe-join.html beside the set: the receiver opens "
                    "it in a browser to join, check and repair the set, with nothing installed");
  c.split->add_option("FILE", request.file, "the file to split")->required()->type_name("");

  c.merge = app.add_subcommand("merge", "join the set that PART belongs to");
  c.merge->add_flag("--overwrite", request.overwrite,
                    "replace a file that stands at the joined file's name (without it such a "
                    "merge fails, unless that file already holds the joined bytes)");
  c.merge
      ->add_option("PART", request.file, "any one part of the set: NAME_partN.EXT or NAME.EXT.001")
      ->required()
      ->type_name("");

  c.verify = app.add_subcommand(
      "verify", "check a set, or a joined file, against its .crc file; writes nothing");
  c.verify->add_option("PATH", request.file, "any one part of a set, or a joined file")
      ->required()
      ->type_name("");

  c.repair = app.add_subcommand(
      "repair",
      "rebuild the lost or damaged parts of the set PART belongs to from its recovery "
      "parts, in place");
  c.repair
      ->add_option("PART", request.file, "any one part of the set: NAME_partN.EXT or NAME.EXT.001")
      ->required()
      ->type_name("");
  return c;
}

// Reads the command line into `request`. The exit status when the program is
// to end at once (--help and --version with 0 on standard output, a wrong
// line with 2 on standard error), nullopt when a command is to run.
std::optional<int> ReadCommandLine(int argc, char** argv, Request& request) {
  // The arguments as the system gives them (on Windows from the wide command
  // line, so any name arrives intact), behind the program's own name.
  const std::vector<std::string> args = qihe::CommandLineArgs(argc, argv);
  std::vector<const char*> argvUtf8{"qihe-split"};
  for (const std::string& arg : args) argvUtf8.push_back(arg.c_str());

  CLI::App app("Splits a file into numbered parts and joins such parts back.", "qihe-split");
  DescribeProgram(app, request);
  const Commands c = DescribeCommands(app, request);
  try {
    app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    if (!c.split->parsed() && !c.merge->parsed() && !c.verify->parsed() && !c.repair->parsed()) {
      throw CLI::ValidationError("command", "none given (split, merge, verify or repair)");
    }
    // A check and a repair work in the set's own folder and write nowhere
    // else: an --out given to them would be silently ignored.
    if ((c.verify->parsed() || c.repair->parsed()) && !request.out.empty()) {
      throw CLI::ValidationError("--out", "goes with split and merge only");
    }
    if (c.split->parsed() && c.count->count() == 0 && c.size->count() == 0) {
      throw CLI::ValidationError("split", "needs --count N or --size N[B|KB|MB]");
    }
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = app.exit(e, out, err);
    qihe::Write(qihe::Stream::kOut, out.str());
    qihe::Write(qihe::Stream::kErr, err.str());
    return e.get_exit_code() == 0 ? status : kUsage;
  }
  request.byCount = c.count->count() > 0;
  request.command = c.split->parsed()    ? Command::kSplit
                    : c.merge->parsed()  ? Command::kMerge
                    : c.verify->parsed() ? Command::kVerify
                                         : Command::kRepair;
  return std::nullopt;
}

// The job's percentage, drawn on standard error while it is a terminal.
class Progress {
 public:
  qihe::JobProgress Report() {
    return [this](std::int64_t done, std::int64_t total) {
      if (!tty_ || total <= 0) return;
      const int percent = static_cast<int>(done * 100 / total);
      if (percent == lastPercent_) return;
      lastPercent_ = percent;
      char line[8];
      std::snprintf(line, sizeof line, "\r%3d%%", percent);
      qihe::Write(qihe::Stream::kErr, line);
    };
  }
  // Wipes the percentage once the job has ended.
  void Clear() const {
    if (tty_ && lastPercent_ >= 0) qihe::Write(qihe::Stream::kErr, "\r     \r");
  }

 private:
  const bool tty_ = qihe::IsTerminal(qihe::Stream::kErr);
  int lastPercent_ = -1;
};

// Prints the log oldest line first.
void PrintLog(const qihe::Text& log) {
  std::vector<std::string_view> lines;
  std::string_view rest = log;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) end = rest.size();
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(std::min(rest.size(), end + 2));
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    qihe::Write(qihe::Stream::kOut, qihe::ToNative(*it) + "\n");
  }
}

// Ends a job: the progress wiped, the log printed, and for a job that did not
// succeed its reason on standard error. Returns the exit status.
int Finish(const qihe::JobOutcome& outcome, const qihe::Text& log, const Progress& progress) {
  progress.Clear();
  PrintLog(log);
  if (outcome.Ok()) return kOk;
  qihe::Write(qihe::Stream::kErr,
              "qihe-split: failed: " + qihe::ToNative(qihe::JobOutcomeLine(outcome)) + "\n");
  return outcome.IsCancelled() && interrupted != 0 ? interrupted.load() : kFailed;
}

// The folder under which a split makes its part folder. Without --out a split
// writes where the window does: files beside the program, or the user's data
// folder when the program's folder is not writable (an installed copy), which
// the user is told.
qihe::Text SplitRoot(const Request& request) {
  if (!request.out.empty()) return Absolute(request.out);
  const qihe::Text root = qihe::DefaultPartsRoot();
  if (root != qihe::ProgramFolder() + "/files") {
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: the program's folder is not writable; parts go to " +
                    qihe::ToNative(root) + "\n");
  }
  return root;
}

// The folder --out names, or "" (a merge then writes beside the parts).
qihe::Text OutRoot(const Request& request) {
  return request.out.empty() ? qihe::Text() : Absolute(request.out);
}

// The join page: beside the program (the Windows packages, a build tree), or
// in the data folder of an installed one (<prefix>/share/qihe-splitter/);
// "" when there is none.
qihe::Text FindPage() {
  const qihe::Text program = qihe::ProgramFolder();
  for (const qihe::Text& page : {program + "/qihe-join.html",
                                 program + "/../share/qihe-splitter/qihe-join.html"}) {
    if (qihe::FileExists(page)) return page;
  }
  return {};
}

// Copies the join page `page` into the folder of the set a split of `source`
// under `root` made; says why not on standard error.
//   WritePage(page, "/r/files", "/d/a.zip", false);  // /r/files/a/qihe-join.html
bool WritePage(const qihe::Text& page, const qihe::Text& root, const qihe::Text& source,
               bool volumes) {
  const qihe::PartSet set = qihe::SplitSetOf(
      root, qihe::FileNameOf(source), volumes ? qihe::SetNaming::kVolumes : qihe::SetNaming::kParts);
  const qihe::Text target = set.folder + "qihe-join.html";
  const qihe::Bytes bytes = qihe::ReadWholeFile(page);
  qihe::FileError e = bytes.empty() ? qihe::FileError{qihe::FileErrorCode::kIo, "unreadable"}
                                    : qihe::WriteWholeFile(target, bytes);
  if (e.Ok()) return true;
  qihe::Write(qihe::Stream::kErr, "qihe-split: the join page was not written: " +
                                      qihe::ToNative(target) + ": " +
                                      qihe::ToNative(e.message) + "\n");
  return false;
}

int Split(const Request& request) {
  const qihe::Text page = request.page ? FindPage() : qihe::Text();
  if (request.page && page.empty()) {  // said before anything is written
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: --page: the join page qihe-join.html is neither beside the "
                "program nor in its share/qihe-splitter folder\n");
    return kFailed;
  }
  qihe::FileSplitter splitter(SplitRoot(request));
  splitter.WriteChecksums(!request.noCrc);
  splitter.WriteVolumes(request.volumes);
  if (!request.recoveryText.empty()) splitter.WriteRecovery(CountOf(request.recoveryText));
  splitter.AllowManyParts(request.yes);
  const qihe::Text source = Absolute(request.file);
  Progress progress;
  qihe::Text log;
  qihe::JobOutcome outcome;
  if (request.byCount) {
    outcome =
        splitter.SplitByCount(source, CountOf(request.countText), log, progress.Report(), &cancel);
  } else {
    std::string unused;
    outcome = splitter.SplitBySize(source, *SizeOf(request.sizeText, &unused), log,
                                   progress.Report(), &cancel);
  }
  int status = Finish(outcome, log, progress);
  if (outcome && !page.empty() &&
      !WritePage(page, splitter.PartsRoot(), source, request.volumes)) {
    status = kFailed;
  }
  if (outcome.failure == qihe::JobFailure::kManyParts) {
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: a split into more than " +
                    std::to_string(qihe::FileSplitter::kPartLimit) +
                    " parts floods its folder; give --yes to make them anyway\n");
  }
  return status;
}

// Whether `part` names a member of a set; when not, says so on standard
// error, naming `given` (the path as the user gave it).
bool IsPartFile(const qihe::Text& part, const std::string& given) {
  if (!qihe::SetsOf(part).empty()) return true;
  qihe::Write(qihe::Stream::kErr,
              "qihe-split: " + given +
                  " is not a part file (its name holds no \"_part\" and does not end in a "
                  "volume number such as .001)\n");
  return false;
}

// A job on the set the request's part belongs to.
using SetJob = qihe::JobOutcome (qihe::FileSplitter::*)(const qihe::Text&, qihe::Text&,
                                                        const qihe::JobProgress&,
                                                        const qihe::CancelFlag*);

// Runs `job` on the set of the request's part, after checking that it names one.
//   RunOnSet(request, &qihe::FileSplitter::Repair);
int RunOnSet(const Request& request, SetJob job) {
  const qihe::Text part = Absolute(request.file);
  if (!IsPartFile(part, request.file)) return kFailed;
  qihe::FileSplitter splitter(OutRoot(request));
  Progress progress;
  qihe::Text log;
  const qihe::JobOutcome outcome = (splitter.*job)(part, log, progress.Report(), &cancel);
  return Finish(outcome, log, progress);
}

// A merge into the set's folder, or into the folder --out names.
int Merge(const Request& request) {
  const qihe::Text part = Absolute(request.file);
  if (!IsPartFile(part, request.file)) return kFailed;
  qihe::FileSplitter splitter;
  splitter.MergeInto(OutRoot(request));
  splitter.OverwriteOutput(request.overwrite);
  Progress progress;
  qihe::Text log;
  const qihe::JobOutcome outcome = splitter.MergeStreamed(part, log, progress.Report(), &cancel);
  const int status = Finish(outcome, log, progress);
  if (outcome.failure == qihe::JobFailure::kOutputExists) {
    qihe::Write(qihe::Stream::kErr, "qihe-split: give --overwrite to replace it\n");
  }
  return status;
}

int Verify(const Request& request) {
  const qihe::FileSplitter splitter(OutRoot(request));
  Progress progress;
  qihe::Text log;
  const qihe::JobOutcome outcome =
      splitter.Verify(Absolute(request.file), log, progress.Report(), &cancel);
  return Finish(outcome, log, progress);
}

int Repair(const Request& request) { return RunOnSet(request, &qihe::FileSplitter::Repair); }

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (const std::optional<int> status = ReadCommandLine(argc, argv, request)) return *status;
  qihe::OnInterrupt([](qihe::Interrupt why) {
    interrupted = qihe::InterruptExitStatus(why);
    cancel.Cancel();
  });
  switch (request.command) {
    case Command::kSplit:
      return Split(request);
    case Command::kMerge:
      return Merge(request);
    case Command::kVerify:
      return Verify(request);
    case Command::kRepair:
      return Repair(request);
  }
  return kFailed;
}
