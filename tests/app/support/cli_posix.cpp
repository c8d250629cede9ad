// Running qihe-split on POSIX systems, and the small tmpfs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/support/cli.h"

// Handed to posix_spawn, so a background run inherits the variables a test has set.
extern char** environ;

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

// Turns a wait status into the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives
// 137.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

CliRun RunCli(const std::string& dir, const std::string& args) {
  const std::string errFile = dir + "/.stderr.txt";
  // The error file is opened after the cd, so `dir` must be absolute; it stands in single quotes,
  // so it can't hold one itself. `args` goes in unquoted for the shell to split.
  const std::string cmd = "cd '" + dir + "' && timeout -k 5 20 " QIHE_SPLIT_BIN " " + args +
                          " 2>'" + errFile + "' </dev/null";
  CliRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  // Reached only at the end of the output: pclose then waits for the shell, which passes on the
  // status of timeout.
  run.status = StatusOf(::pclose(pipe));
  run.err = ReadFile(errFile);
  // Its name starts with a dot, so Temporaries(dir) would list it if it stayed.
  fs::remove(errFile);
  return run;
}

CliProcess::CliProcess(const std::string& dir, const std::vector<std::string>& args) {
  // Output goes beside `dir`, not into it, so a test that lists the folder doesn't find it there.
  outFile_ = dir + "/../" + fs::path(dir).filename().string() + ".out";
  errFile_ = dir + "/../" + fs::path(dir).filename().string() + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Actions run in the order added: the output files are opened before the folder changes, so
  // their paths mean the same here as in Wait.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> all = {QIHE_SPLIT_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, which must not change or go away before the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  process_ = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
  posix_spawn_file_actions_destroy(&actions);
}

CliProcess::~CliProcess() {
  // A negative status_ means the process hasn't been reaped, so its id can't have passed to
  // another process yet.
  if (process_ > 0 && status_ < 0) {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    Wait();
  }
  fs::remove(outFile_);
  fs::remove(errFile_);
}

bool CliProcess::Running() {
  if (process_ <= 0 || status_ >= 0) return false;
  int raw = 0;
  // waitpid gives 0 while the process runs. A status can be collected only once, so it is kept for
  // Wait.
  if (::waitpid(static_cast<pid_t>(process_), &raw, WNOHANG) == process_) {
    status_ = StatusOf(raw);
    return false;
  }
  return true;
}

void CliProcess::Signal(int signal) {
  if (process_ > 0 && status_ < 0) ::kill(static_cast<pid_t>(process_), signal);
}

CliRun CliProcess::Wait() {
  if (process_ > 0 && status_ < 0) {
    int raw = 0;
    if (::waitpid(static_cast<pid_t>(process_), &raw, 0) == process_) status_ = StatusOf(raw);
  }
  return CliRun{status_, ReadFile(outFile_), ReadFile(errFile_)};
}

SmallTmpfs::SmallTmpfs(const std::string& size) {
  if (::geteuid() != 0) {
    why_ = "needs root to mount a small tmpfs";
    return;
  }
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so afterwards `templ` holds the real name.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/qihe-tmpfs-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    why_ = "cannot make a folder to mount on";
    return;
  }
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("qihe-test", templ.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = "cannot mount a tmpfs here (no CAP_SYS_ADMIN?)";
    ::rmdir(templ.c_str());
    return;
  }
  path_ = templ;
}

bool SmallTmpfs::MakeReadOnly() {
  return ::mount("qihe-test", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  if (path_.empty()) return;
  ::umount2(path_.c_str(), MNT_DETACH);
  ::rmdir(path_.c_str());
  std::error_code ec;
  // A CliProcess run in this folder writes its output beside it, outside the mount, so unmounting
  // doesn't remove these files.
  fs::remove(path_ + ".out", ec);
  fs::remove(path_ + ".err", ec);
}

}  // namespace qihe::testing
