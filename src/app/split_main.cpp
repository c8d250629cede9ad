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
//                   or by merge on its own (above 255 - N parts: N for each
//                   interleaved group, any N lost in each group)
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
#include "engine/job/join_page.h"
#include "engine/forms/part_set.h"
#include "lang/catalog.h"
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

// A program text in the terminal's encoding.
std::string Native(const qihe::Text& text) { return qihe::ToNative(text); }

// The command lines the program takes, in the program's language.
std::string UsageLines() {
  return Native(qihe::Tr("用法: qihe-split [--out DIR] split [--no-crc] [--volumes] [--recovery N] [--yes]\n                  [--page] --count N FILE\n       qihe-split [--out DIR] split [--no-crc] [--volumes] [--recovery N] [--yes]\n                  [--page] --size N[B|KB|MB] FILE\n       qihe-split [--out DIR] merge [--overwrite] PART\n       qihe-split verify PART|FILE\n       qihe-split repair PART\n       qihe-split --help | --version\n"));
}

// What the help says below the options.
std::string Footer() {
  return Native(qihe::Tr("\n大小的数字先去掉小数再乘以单位 (1.5MB 是 1048576 字节)；超过 200MB 的分割文件\n按 200MB 分割。分割成超过 1000 个文件需要 --yes。\"--\" 结束选项。\n合并文件写在分割文件旁边，或写入 --out 指定的文件夹。那里已有的文件不会被替换，\n除非给出 --overwrite；已经是合并结果的文件原样保留。\n有 --recovery N 时，任意 N 个缺少或损坏的分割文件都能重建: merge 自己重建，\nrepair 把它们放回原处；N 最多等于分割文件的个数。\n超过 255 - N 个分割文件时，这组文件交错分为 G 组 (第 i 个在第 (i - 1) mod G 组)，\n每组 N 个恢复分卷: 每组中任意 N 个丢失的分割文件，也就是任意相连的 N x G 个，\n都能重建。\nCtrl-C 或 SIGTERM 取消任务: 删除临时文件，原来的分割文件或合并文件保持原样；\n再按一次立即停止。\n\n退出状态: 0 完成，1 任务失败 (原因写到标准错误)，2 命令行有误，\n130 被 Ctrl-C 取消，143 被 SIGTERM 取消。"));
}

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
  if (!count) return Native(qihe::TrFill("\"{text}\" 不是整数", {{"text", qihe::FromNative(text)}}));
  if (*count < std::numeric_limits<std::int32_t>::min() ||
      *count > std::numeric_limits<std::int32_t>::max()) {
    return Native(qihe::TrFill("\"{text}\" 超出范围 (最多 2147483647 个分割文件)",
                               {{"text", qihe::FromNative(text)}}));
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
    return Native(qihe::TrFill("\"{text}\" 不是整数", {{"text", qihe::FromNative(text)}}));
  }
  const double count = *ParseNumber(text);
  if (count < 1) return Native(qihe::TrFill("\"{text}\" 小于 1", {{"text", qihe::FromNative(text)}}));
  if (count > std::numeric_limits<std::int32_t>::max()) {
    return Native(qihe::TrFill("\"{text}\" 超出范围", {{"text", qihe::FromNative(text)}}));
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
    *why = Native(qihe::TrFill("\"{text}\" 不是带单位 B、KB 或 MB 的数字",
                               {{"text", qihe::FromNative(std::string(text))}}));
    return std::nullopt;
  }
  const double bytes = *value * static_cast<double>(factor);
  if (bytes >= 9.2e18 || bytes <= -9.2e18) {
    *why = Native(qihe::TrFill("\"{text}\" 超出范围", {{"text", qihe::FromNative(std::string(text))}}));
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

// What was wrong with the command line, in the program's language. Our own
// checks (ValidationError) speak it already; CLI11's own errors are put in
// our words, naming what they name.
std::string UsageError(const CLI::Error& e) {
  const std::string what = e.what();
  const auto after = [&](const std::string& mark) {
    const std::size_t at = what.find(mark);
    return qihe::FromNative(at == std::string::npos ? what : what.substr(at + mark.size()));
  };
  const auto before = [&](const std::string& mark) {
    return qihe::FromNative(what.substr(0, what.find(mark)));
  };
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    return Native(qihe::TrFill("多余的参数: {args}", {{"args", after(": ")}}));
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.find(" is required") != std::string::npos) {
    return Native(qihe::TrFill("缺少必需的参数 {name}", {{"name", before(" is required")}}));
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    return Native(qihe::TrFill("选项 {name} 缺少它的值", {{"name", before(":")}}));
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e) && what.find(" excludes ") != std::string::npos) {
    return Native(qihe::TrFill("{one} 和 {other} 不能一起使用",
                               {{"one", before(" excludes ")}, {"other", after(" excludes ")}}));
  }
  return what;
}

void DescribeProgram(CLI::App& app, Request& request) {
  auto format = app.get_formatter();
  format->label("Usage", Native(qihe::Tr("用法")));
  format->label("OPTIONS", Native(qihe::Tr("选项")));
  format->label("SUBCOMMAND", Native(qihe::Tr("命令")));
  format->label("Positionals", Native(qihe::Tr("参数")));
  format->label("REQUIRED", Native(qihe::Tr("必需")));
  format->label("Excludes", Native(qihe::Tr("不能同用")));
  app.set_help_flag("-h,--help", Native(qihe::Tr("显示这份帮助后退出")));
  app.set_version_flag("--version", "qihe-split " QIHE_VERSION, Native(qihe::Tr("显示版本后退出")));
  app.require_subcommand(0, 1);
  app.fallthrough();  // --out may also follow the command
  app.footer(std::string("\n") + UsageLines() + Footer());
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "qihe-split: " + UsageError(e) + "\n" + UsageLines();
  });
  app.add_option("--out", request.out, Native(qihe::Tr("split: 在这个文件夹下创建放分割文件的文件夹 (默认: 程序旁边的 files，程序所在的文件夹不可写时用用户的数据文件夹)；merge: 合并文件写入这个文件夹 (默认: 分割文件所在的文件夹)")))
      ->type_name("DIR");
}

// Puts the options of `app` and of its commands, and the commands, under
// headings in the program's language.
void NameGroups(CLI::App& app) {
  const std::string options = Native(qihe::Tr("选项"));
  const std::string commands = Native(qihe::Tr("命令"));
  for (CLI::Option* option : app.get_options()) {
    if (option->nonpositional()) option->group(options);
  }
  for (CLI::App* command : app.get_subcommands({})) {
    command->group(commands);
    for (CLI::Option* option : command->get_options()) {
      if (option->nonpositional()) option->group(options);
    }
  }
}

Commands DescribeCommands(CLI::App& app, Request& request) {
  Commands c{};
  c.split = app.add_subcommand("split", Native(qihe::Tr("把 FILE 分割成带编号的分割文件")));
  c.count = c.split->add_option("--count", request.countText, Native(qihe::Tr("分割文件的个数")))
                ->type_name("N")
                ->check(CLI::Validator(CheckCount, "", "count"));
  c.size = c.split->add_option("--size", request.sizeText, Native(qihe::Tr("每个分割文件的大小；最大 200MB")))
               ->type_name("N[B|KB|MB]")
               ->check(CLI::Validator(CheckSize, "", "size"));
  c.count->excludes(c.size);
  c.split->add_flag("--no-crc", request.noCrc, Native(qihe::Tr("不在分割文件旁边写这组文件的校验文件 NAME.crc")));
  c.split->add_flag("--volumes", request.volumes, Native(qihe::Tr("写分卷 NAME.EXT.001、NAME.EXT.002、… 和 NAME.EXT.crc (7-Zip 和文件管理器能合并)，代替 NAME_partN.EXT 分割文件")));
  c.split
      ->add_option("--recovery", request.recoveryText, Native(qihe::Tr("在这组文件旁边写 N 个恢复分卷 NAME.EXT.rec1、…，用它们能重建任意 N 个缺少或损坏的分割文件；N 最多等于分割文件的个数。超过 255 - N 个分割文件时，N 是每个交错分组的个数")))
      ->type_name("N")
      ->check(CLI::Validator(CheckRecoveryCount, "", "recovery"));
  c.split->add_flag("--yes", request.yes, Native(qihe::Tr("分割成超过 1000 个文件时也分割")));
  c.split->add_flag("--page", request.page, Native(qihe::Tr("同时在这组文件旁边写合并网页 qihe-join.html: 接收的人不用安装任何程序，在浏览器里打开它就能合并、检查和修复这组文件")));
  c.split->add_option("FILE", request.file, Native(qihe::Tr("要分割的文件")))->required()->type_name("");

  const std::string anyPart = Native(qihe::Tr("这组文件中的任意一个分割文件: NAME_partN.EXT 或 NAME.EXT.001"));
  c.merge = app.add_subcommand("merge", Native(qihe::Tr("合并 PART 所在的这组文件")));
  c.merge->add_flag("--overwrite", request.overwrite, Native(qihe::Tr("替换合并文件名处已有的文件 (没有这个选项时合并失败，除非那个文件已经是合并的结果)")));
  c.merge->add_option("PART", request.file, anyPart)->required()->type_name("");

  c.verify = app.add_subcommand("verify", Native(qihe::Tr("用 .crc 校验文件检查一组分割文件或一个合并文件；不写任何文件")));
  c.verify->add_option("PATH", request.file, Native(qihe::Tr("一组文件中的任意一个分割文件，或一个合并文件")))
      ->required()
      ->type_name("");

  c.repair = app.add_subcommand("repair", Native(qihe::Tr("用恢复分卷在原处重建 PART 所在这组文件中缺少或损坏的分割文件")));
  c.repair->add_option("PART", request.file, anyPart)->required()->type_name("");
  NameGroups(app);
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

  CLI::App app(Native(qihe::Tr("把一个文件分割成带编号的分割文件，也把这样的分割文件合并回去。")), "qihe-split");
  DescribeProgram(app, request);
  const Commands c = DescribeCommands(app, request);
  try {
    app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    if (!c.split->parsed() && !c.merge->parsed() && !c.verify->parsed() && !c.repair->parsed()) {
      throw CLI::ValidationError(Native(qihe::Tr("命令")), Native(qihe::Tr("没有给出 (split、merge、verify 或 repair)")));
    }
    // A check and a repair work in the set's own folder and write nowhere
    // else: an --out given to them would be silently ignored.
    if ((c.verify->parsed() || c.repair->parsed()) && !request.out.empty()) {
      throw CLI::ValidationError("--out", Native(qihe::Tr("只能用于 split 和 merge")));
    }
    if (c.split->parsed() && c.count->count() == 0 && c.size->count() == 0) {
      throw CLI::ValidationError("split", Native(qihe::Tr("需要 --count N 或 --size N[B|KB|MB]")));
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

// A number of bytes as a reader takes it in: "512 B", "9.5 KiB", "412 MiB",
// "1.0 GiB" (one decimal below ten units).
//
//   ByteSize(1536) == "1.5 KiB";  ByteSize(432013312) == "412 MiB"
std::string ByteSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

// The job, the bytes done, the total and the percentage, drawn on standard
// error while it is a terminal, in the program's language:
// "合并 412 MiB / 1.0 GiB  40%". Quiet when standard error is not a terminal.
class Progress {
 public:
  explicit Progress(Command command) : command_(command) {}

  qihe::JobProgress Report() {
    return [this](std::int64_t done, std::int64_t total) {
      if (!tty_ || total <= 0) return;
      const int percent = static_cast<int>(done * 100 / total);
      if (percent == lastPercent_) return;
      lastPercent_ = percent;
      std::string line = Native(Line(done, total, percent));
      const std::size_t width = line.size();
      if (line.size() < drawn_) line.append(drawn_ - line.size(), ' ');  // wipe a longer one
      drawn_ = width;
      qihe::Write(qihe::Stream::kErr, "\r" + line);
    };
  }
  // Wipes the line once the job has ended.
  void Clear() const {
    if (tty_ && lastPercent_ >= 0) {
      qihe::Write(qihe::Stream::kErr, "\r" + std::string(drawn_, ' ') + "\r");
    }
  }

 private:
  qihe::Text Line(std::int64_t done, std::int64_t total, int percent) const {
    const std::initializer_list<qihe::Field> fields = {{"done", ByteSize(done)},
                                                       {"total", ByteSize(total)},
                                                       {"percent", std::to_string(percent)}};
    switch (command_) {
      case Command::kSplit:
        return qihe::Fill(qihe::Tr("分割 {done} / {total}  {percent}%"), fields);
      case Command::kMerge:
        return qihe::Fill(qihe::Tr("合并 {done} / {total}  {percent}%"), fields);
      case Command::kVerify:
        return qihe::Fill(qihe::Tr("检查 {done} / {total}  {percent}%"), fields);
      case Command::kRepair:
        break;
    }
    return qihe::Fill(qihe::Tr("修复 {done} / {total}  {percent}%"), fields);
  }

  const Command command_;
  const bool tty_ = qihe::IsTerminal(qihe::Stream::kErr);
  int lastPercent_ = -1;
  std::size_t drawn_ = 0;  // the width of the line last drawn
};

// Prints the log oldest line first, but for its newest line when that is
// `last` (the line a failure or a cancel left, which goes to standard error).
void PrintLog(const qihe::Text& log, const qihe::Text& last) {
  std::vector<std::string_view> lines;
  std::string_view rest = log;
  if (!last.empty() && rest.substr(0, last.size() + 2) == last + "\r\n") {
    rest.remove_prefix(last.size() + 2);
  }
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
  const qihe::Text last = qihe::JobOutcomeLine(outcome);
  PrintLog(log, last);
  if (outcome.Ok()) return kOk;
  if (!last.empty()) qihe::Write(qihe::Stream::kErr, "qihe-split: " + qihe::ToNative(last) + "\n");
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
                "qihe-split: " +
                    Native(qihe::TrFill("程序所在的文件夹不可写；分割文件写到 {folder}", {{"folder", root}})) +
                    "\n");
  }
  return root;
}

// The folder --out names, or "" (a merge then writes beside the parts).
qihe::Text OutRoot(const Request& request) {
  return request.out.empty() ? qihe::Text() : Absolute(request.out);
}

// Copies the join page `page` into the folder of the set the split made;
// says why not on standard error.
//   WritePage(page, splitter, "/d/a.zip");  // /r/files/a/qihe-join.html
bool WritePage(const qihe::Text& page, const qihe::FileSplitter& splitter,
               const qihe::Text& source) {
  const qihe::Text target = qihe::JoinPageIn(splitter.SplitFolderOf(source));
  const qihe::FileError e = qihe::CopyJoinPage(page, target);
  if (e.Ok()) {
    qihe::Write(qihe::Stream::kOut, Native(qihe::JoinPageWrittenLine(target)) + "\n");
    return true;
  }
  qihe::Write(qihe::Stream::kErr,
              "qihe-split: " + Native(qihe::JoinPageNotWrittenLine(target, e)) + "\n");
  return false;
}

int Split(const Request& request) {
  const qihe::Text page = request.page ? qihe::FindJoinPage() : qihe::Text();
  if (request.page && page.empty()) {  // said before anything is written
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: --page: " +
                    Native(qihe::Tr("找不到合并网页 qihe-join.html：它既不在程序旁边，也不在程序的 share/qihe-splitter 文件夹里，没有写入任何文件")) +
                    "\n");
    return kFailed;
  }
  qihe::FileSplitter splitter(SplitRoot(request));
  splitter.WriteChecksums(!request.noCrc);
  splitter.WriteVolumes(request.volumes);
  if (!request.recoveryText.empty()) splitter.WriteRecovery(CountOf(request.recoveryText));
  splitter.AllowManyParts(request.yes);
  const qihe::Text source = Absolute(request.file);
  Progress progress(request.command);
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
  if (outcome && !page.empty() && !WritePage(page, splitter, source)) {
    status = kFailed;
  }
  if (outcome.failure == qihe::JobFailure::kManyParts) {
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: " +
                    Native(qihe::TrFill("分割成超过 {limit} 个文件会塞满它的文件夹；给出 --yes 仍然分割",
                                        {{"limit", qihe::Num(qihe::FileSplitter::kPartLimit)}})) +
                    "\n");
  }
  return status;
}

// Whether `part` names a member of a set; when not, says so on standard
// error, naming `given` (the path as the user gave it).
bool IsPartFile(const qihe::Text& part, const std::string& given) {
  if (!qihe::SetsOf(part).empty()) return true;
  qihe::Write(qihe::Stream::kErr,
              "qihe-split: " +
                  Native(qihe::TrFill("{name} 不是分割文件 (它的名字不含 \"_part\"，也不以 .001 这样的分卷编号结尾)",
                                      {{"name", qihe::FromNative(given)}})) +
                  "\n");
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
  Progress progress(request.command);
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
  Progress progress(request.command);
  qihe::Text log;
  const qihe::JobOutcome outcome = splitter.MergeStreamed(part, log, progress.Report(), &cancel);
  const int status = Finish(outcome, log, progress);
  if (outcome.failure == qihe::JobFailure::kOutputExists) {
    qihe::Write(qihe::Stream::kErr,
                "qihe-split: " + Native(qihe::Tr("给出 --overwrite 可以替换它")) + "\n");
  }
  if (outcome.rebuilt > 0) {
    // The engine's closing line said the set on disk is still broken; this
    // is the command that mends it.
    qihe::Write(qihe::Stream::kOut,
                Native(qihe::TrFill("用 qihe-split repair {part} 修好磁盘上的分割文件",
                                    {{"part", qihe::FromNative(request.file)}})) +
                    "\n");
  }
  return status;
}

int Verify(const Request& request) {
  const qihe::FileSplitter splitter(OutRoot(request));
  Progress progress(request.command);
  qihe::Text log;
  const qihe::JobOutcome outcome =
      splitter.Verify(Absolute(request.file), log, progress.Report(), &cancel);
  return Finish(outcome, log, progress);
}

int Repair(const Request& request) { return RunOnSet(request, &qihe::FileSplitter::Repair); }

}  // namespace

int main(int argc, char** argv) {
  qihe::AllowManyOpenFiles();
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
