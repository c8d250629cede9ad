#pragma once
// Running qihe-split as a user would: in a folder, with a command line, with
// its output caught; started in the background to be signalled or killed.

#include <cstdint>
#include <string>
#include <vector>

namespace qihe::testing {

struct CliRun {
  int status = -1;  // exit status; 128 + n when ended by signal n
  std::string out;
  std::string err;
};

// Runs `qihe-split <args>` through the shell in `dir` (args are shell words),
// with no input. A run that takes over 20 seconds is stopped and gives 124
// (or 137 when it ignored the polite stop).
CliRun RunCli(const std::string& dir, const std::string& args);

// A qihe-split started in the background. On Windows Signal ends it at
// once, whatever the signal (as kill -9 would).
class CliProcess {
 public:
  CliProcess(const std::string& dir, const std::vector<std::string>& args);
  ~CliProcess();
  bool Running();
  void Signal(int signal);
  CliRun Wait();

 private:
  std::intptr_t process_ = -1;  // the process id; on Windows its handle
  std::string outFile_;
  std::string errFile_;
  int status_ = -1;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// `size` bytes made from `seed`, different for different seeds.
std::string Pattern(std::size_t size, unsigned seed);

// Entries of `folder` that a job left behind: hidden names, except a lock
// file (a name holding "lock").
std::vector<std::string> Temporaries(const std::string& folder);
// The part files <base>_part<n><ext> in `folder`, n = 1, 2, ... while they exist.
std::vector<std::string> PartsOf(const std::string& folder, const std::string& base,
                                 const std::string& ext);

// A small tmpfs mounted on a fresh folder for one test. Needs root; `why`
// says why there is none. POSIX systems only.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size);
  ~SmallTmpfs();
  bool ok() const { return !path_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  // Mounts it again read-only: nothing in it can be changed, even by root.
  bool MakeReadOnly();

 private:
  std::string path_;
  std::string why_;
};

}  // namespace qihe::testing
