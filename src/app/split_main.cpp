// qihe-split: the splitter's engine from the command line.
//
//   qihe-split split --count N FILE
//   qihe-split split --size N[B|KB|MB] FILE
//   qihe-split merge PART
//   --out DIR   folder under which part folders are made (default: beside the program)

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_splitter.h"
#include "platform/codepage.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "qihe-split: %s\n", why);
  std::fputs(
      "usage: qihe-split [--out DIR] split --count N FILE\n"
      "       qihe-split [--out DIR] split --size N[B|KB|MB] FILE\n"
      "       qihe-split [--out DIR] merge PART\n",
      stderr);
  return kUsage;
}

// A whole number, or a decimal number truncated toward zero ("1.5" gives 1).
bool ParseNumber(std::string_view text, double* value) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  if (s.find_first_of("xXpPeEnNiI") != std::string::npos) return false;  // plain decimals only
  *value = std::trunc(v);
  return true;
}

bool ParseSize(std::string_view text, std::int64_t* bytes) {
  std::int64_t factor = 1;
  auto ends = [&](std::string_view unit) {
    if (text.size() > unit.size()) {
      std::string_view tail = text.substr(text.size() - unit.size());
      bool same = true;
      for (std::size_t i = 0; i < unit.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(tail[i])) != unit[i]) same = false;
      }
      if (same) {
        text.remove_suffix(unit.size());
        return true;
      }
    }
    return false;
  };
  if (ends("MB")) {
    factor = 1048576;
  } else if (ends("KB")) {
    factor = 1024;
  } else {
    ends("B");
  }
  double number = 0;
  if (!ParseNumber(text, &number)) return false;
  // The number is truncated before the unit is applied, and products beyond
  // 64 bits are held at the largest value (the engine lowers them anyway).
  const double product = number * static_cast<double>(factor);
  *bytes = product >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(product);
  return true;
}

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
    std::printf("%s\n", qihe::ToNative(*it).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qihe::Text root;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out") {
      if (i + 1 >= args.size()) return Usage("--out needs a folder");
      std::string dir = args[++i];
      if (dir.empty()) return Usage("--out needs a folder");
      if (dir[0] != '/') {
        std::string cwd(4096, '\0');
        if (!::getcwd(cwd.data(), cwd.size())) return Usage("cannot read the current folder");
        dir = std::string(cwd.c_str()) + "/" + dir;
      }
      root = qihe::FromNative(dir);
    } else if (args[i] == "-h" || args[i] == "--help") {
      Usage(nullptr);
      return kOk;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.empty()) return Usage("no command given");

  const bool tty = ::isatty(STDERR_FILENO) != 0;
  int lastPercent = -1;
  qihe::JobProgress progress = [&](std::int64_t done, std::int64_t total) {
    if (!tty || total <= 0) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent) return;
    lastPercent = percent;
    std::fprintf(stderr, "\r%3d%%", percent);
    std::fflush(stderr);
  };

  auto absolute = [](const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(4096, '\0');
    if (!::getcwd(cwd.data(), cwd.size())) return path;
    return std::string(cwd.c_str()) + "/" + path;
  };

  qihe::FileSplitter splitter(root);
  qihe::Text log;
  bool ok = false;
  const std::string& command = rest[0];
  if (command == "split") {
    if (rest.size() != 4) return Usage("split takes --count N or --size N[B|KB|MB], then FILE");
    const qihe::Text file = qihe::FromNative(absolute(rest[3]));
    if (rest[1] == "--count") {
      double count = 0;
      if (!ParseNumber(rest[2], &count) || count < INT32_MIN || count > INT32_MAX) {
        return Usage("--count needs a whole number");
      }
      ok = splitter.SplitByCount(file, static_cast<std::int32_t>(count), log, progress);
    } else if (rest[1] == "--size") {
      std::int64_t size = 0;
      if (!ParseSize(rest[2], &size)) return Usage("--size needs a number with B, KB or MB");
      ok = splitter.SplitBySize(file, size, log, progress);
    } else {
      return Usage("split takes --count or --size");
    }
  } else if (command == "merge") {
    if (rest.size() != 2) return Usage("merge takes one part file");
    const qihe::Text file = qihe::FromNative(absolute(rest[1]));
    const qihe::Text base = splitter.PathPart(file, 1);
    if (base.find("_part") == qihe::Text::npos) {
      std::fprintf(stderr, "qihe-split: %s is not a part file (its name holds no \"_part\")\n",
                   rest[1].c_str());
      return kFailed;
    }
    ok = splitter.MergeStreamed(file, log, progress);
  } else {
    return Usage("unknown command");
  }
  if (tty && lastPercent >= 0) std::fputs("\r     \r", stderr);

  PrintLog(log);
  if (!ok) {
    const std::size_t end = log.find("\r\n");
    std::fprintf(stderr, "qihe-split: failed: %s\n", qihe::ToNative(log.substr(0, end)).c_str());
    return kFailed;
  }
  return kOk;
}
