// qihe-split: the splitter's engine from the command line.
//
//   qihe-split [--out DIR] split [--no-crc] --count N FILE
//   qihe-split [--out DIR] split [--no-crc] --size N[B|KB|MB] FILE
//   qihe-split [--out DIR] merge PART
//   qihe-split verify PART|FILE
//   --out DIR   folder under which part folders are made (default: files beside
//               the program, or the user's data folder when that is not writable)
//
// Exit status: 0 the job succeeded, 1 it failed (the reason goes to standard
// error), 2 the command line was wrong, 130 or 143 the job was cancelled by
// Ctrl-C or by a polite kill.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_splitter.h"
#include "engine/job_cancel.h"
#include "engine/part_set.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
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
    "usage: qihe-split [--out DIR] split [--no-crc] --count N FILE\n"
    "       qihe-split [--out DIR] split [--no-crc] --size N[B|KB|MB] FILE\n"
    "       qihe-split [--out DIR] merge PART\n"
    "       qihe-split verify PART|FILE\n"
    "       qihe-split --help | --version\n";

// A plain decimal number ("12", "-3", "1.5"), truncated toward zero; no
// exponent, sign prefix "+", spaces, hexadecimal, infinity or NaN.
//
//   ParseNumber("1.5") == 1;  ParseNumber("1e3") == std::nullopt
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || stop != end || error != std::errc() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return std::trunc(value);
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

std::int32_t CountOf(const std::string& text) {
  return static_cast<std::int32_t>(*ParseNumber(text));
}

// A size "N", "NB", "NKB" or "NMB" (units in any case) in bytes; the number is
// truncated before the unit is applied. nullopt with `why` set when it is no
// size or its bytes do not fit 64 bits.
//
//   SizeOf("1.5MB") == 1048576;  SizeOf("5GB") == std::nullopt
std::optional<std::int64_t> SizeOf(std::string_view text, std::string* why) {
  std::int64_t factor = 1;
  auto upper = [](std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  const std::string all = upper(text);
  std::string_view number = text;
  auto ends = [&](std::string_view unit) {
    if (all.size() <= unit.size() ||
        all.compare(all.size() - unit.size(), unit.size(), unit) != 0) {
      return false;
    }
    number.remove_suffix(unit.size());
    return true;
  };
  if (ends("MB")) {
    factor = 1048576;
  } else if (ends("KB")) {
    factor = 1024;
  } else {
    ends("B");
  }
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

}  // namespace

int main(int argc, char** argv) {
  // The arguments as the system gives them (on Windows from the wide command
  // line, so any name arrives intact), behind the program's own name.
  std::vector<std::string> args = qihe::CommandLineArgs(argc, argv);
  std::vector<const char*> argvUtf8{"qihe-split"};
  for (const std::string& arg : args) argvUtf8.push_back(arg.c_str());

  CLI::App app("Splits a file into numbered parts and joins such parts back.", "qihe-split");
  app.set_version_flag("--version", "qihe-split " QIHE_VERSION);
  app.require_subcommand(0, 1);
  app.fallthrough();  // --out may also follow the command
  app.footer(std::string("\n") + kUsageLines +
             "\nA size number is truncated before its unit is applied (1.5MB is 1048576 bytes);\n"
             "parts above 200MB are lowered to 200MB. \"--\" ends the options.\n"
             "Ctrl-C or SIGTERM cancels the job: its temporary files are removed and an\n"
             "earlier set or output is left as it was; a second one stops at once.\n"
             "\nExit status: 0 done, 1 the job failed (the reason goes to standard error),\n"
             "2 wrong command line, 130 cancelled by Ctrl-C, 143 cancelled by SIGTERM.");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("qihe-split: ") + e.what() + "\n" + kUsageLines;
  });
  std::string out;
  app.add_option("--out", out,
                 "folder under which part folders are made (default: files beside the program, "
                 "or the user's data folder when that is not writable)")
      ->type_name("DIR");

  CLI::App* split = app.add_subcommand("split", "split FILE into numbered parts");
  std::string countText;
  std::string sizeText;
  std::string file;
  CLI::Option* count = split->add_option("--count", countText, "number of parts")
                           ->type_name("N")
                           ->check(CLI::Validator(CheckCount, "", "count"));
  CLI::Option* size = split->add_option("--size", sizeText, "size of each part; at most 200MB")
                          ->type_name("N[B|KB|MB]")
                          ->check(CLI::Validator(CheckSize, "", "size"));
  count->excludes(size);
  bool noCrc = false;
  split->add_flag("--no-crc", noCrc,
                  "do not write the set's checksum file NAME.crc beside the parts");
  split->add_option("FILE", file, "the file to split")->required()->type_name("");

  CLI::App* merge = app.add_subcommand("merge", "join the set that PART belongs to");
  std::string part;
  merge->add_option("PART", part, "any one part of the set: NAME_partN.EXT or NAME.EXT.001")
      ->required()
      ->type_name("");

  CLI::App* verify = app.add_subcommand(
      "verify", "check a set, or a joined file, against its .crc file; writes nothing");
  std::string checked;
  verify->add_option("PATH", checked, "any one part of a set, or a joined file")
      ->required()
      ->type_name("");

  try {
    app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    if (!split->parsed() && !merge->parsed() && !verify->parsed()) {
      throw CLI::ValidationError("command", "none given (split, merge or verify)");
    }
    if (split->parsed() && count->count() == 0 && size->count() == 0) {
      throw CLI::ValidationError("split", "needs --count N or --size N[B|KB|MB]");
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version go to standard output with status 0.
    std::ostringstream out;
    std::ostringstream err;
    const int status = app.exit(e, out, err);
    qihe::Write(qihe::Stream::kOut, out.str());
    qihe::Write(qihe::Stream::kErr, err.str());
    return e.get_exit_code() == 0 ? status : kUsage;
  }

  qihe::OnInterrupt([](qihe::Interrupt why) {
    interrupted = qihe::InterruptExitStatus(why);
    cancel.Cancel();
  });

  const bool tty = qihe::IsTerminal(qihe::Stream::kErr);
  int lastPercent = -1;
  qihe::JobProgress progress = [&](std::int64_t done, std::int64_t total) {
    if (!tty || total <= 0) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent) return;
    lastPercent = percent;
    char line[8];
    std::snprintf(line, sizeof line, "\r%3d%%", percent);
    qihe::Write(qihe::Stream::kErr, line);
  };

  // Without --out a split writes where the window does: files beside the
  // program, or the user's data folder when the program's folder is not
  // writable (an installed copy), which the user is told.
  qihe::Text root;
  if (!out.empty()) {
    root = Absolute(out);
  } else if (split->parsed()) {
    root = qihe::DefaultPartsRoot();
    if (root != qihe::ProgramFolder() + "/files") {
      qihe::Write(qihe::Stream::kErr,
                  "qihe-split: the program's folder is not writable; parts go to " +
                      qihe::ToNative(root) + "\n");
    }
  }
  qihe::FileSplitter splitter(root);
  qihe::Text log;
  bool ok = false;
  if (split->parsed()) {
    const qihe::Text source = Absolute(file);
    splitter.WriteChecksums(!noCrc);
    if (count->count() > 0) {
      ok = static_cast<bool>(
          splitter.SplitByCount(source, CountOf(countText), log, progress, &cancel));
    } else {
      std::string unused;
      ok = static_cast<bool>(
          splitter.SplitBySize(source, *SizeOf(sizeText, &unused), log, progress, &cancel));
    }
  } else if (merge->parsed()) {
    const qihe::Text source = Absolute(part);
    if (qihe::SetsOf(source).empty()) {
      qihe::Write(qihe::Stream::kErr,
                  "qihe-split: " + part +
                      " is not a part file (its name holds no \"_part\" and does not end in a "
                      "volume number such as .001)\n");
      return kFailed;
    }
    ok = static_cast<bool>(splitter.MergeStreamed(source, log, progress, &cancel));
  } else {
    ok = static_cast<bool>(splitter.Verify(Absolute(checked), log, progress, &cancel));
  }
  if (tty && lastPercent >= 0) qihe::Write(qihe::Stream::kErr, "\r     \r");

  PrintLog(log);
  if (!ok) {
    const std::size_t end = log.find("\r\n");
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: failed: " + qihe::ToNative(log.substr(0, end)) + "\n");
    return interrupted != 0 ? interrupted.load() : kFailed;
  }
  return kOk;
}
