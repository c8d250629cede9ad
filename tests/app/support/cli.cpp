#include "app/support/cli.h"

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

extern char** environ;

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

CliRun RunCli(const std::string& dir, const std::string& args) {
  const std::string errFile = dir + "/.stderr.txt";
  const std::string cmd = "cd '" + dir + "' && timeout -k 5 20 " QIHE_SPLIT_BIN " " + args + " 2>'" +
                          errFile + "' </dev/null";
  CliRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  run.status = StatusOf(::pclose(pipe));
  run.err = ReadFile(errFile);
  fs::remove(errFile);
  return run;
}

CliProcess::CliProcess(const std::string& dir, const std::vector<std::string>& args) {
  outFile_ = dir + "/../" + fs::path(dir).filename().string() + ".out";
  errFile_ = dir + "/../" + fs::path(dir).filename().string() + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> all = {QIHE_SPLIT_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

CliProcess::~CliProcess() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  fs::remove(outFile_);
  fs::remove(errFile_);
}

bool CliProcess::Running() {
  if (pid_ <= 0 || status_ >= 0) return false;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = StatusOf(raw);
    return false;
  }
  return true;
}

void CliProcess::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, signal);
}

CliRun CliProcess::Wait() {
  if (pid_ > 0 && status_ < 0) {
    int raw = 0;
    if (::waitpid(pid_, &raw, 0) == pid_) status_ = StatusOf(raw);
  }
  return CliRun{status_, ReadFile(outFile_), ReadFile(errFile_)};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string block(1 << 16, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : block) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(block, 0, std::min(block.size(), size - out.size()));
  return out;
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' && name.find("lock") == std::string::npos) found.push_back(name);
  }
  return found;
}

std::vector<std::string> PartsOf(const std::string& folder, const std::string& base,
                                 const std::string& ext) {
  std::vector<std::string> parts;
  for (int n = 1;; ++n) {
    const std::string part = folder + "/" + base + "_part" + std::to_string(n) + ext;
    if (!fs::is_regular_file(fs::symlink_status(part))) break;
    parts.push_back(part);
  }
  return parts;
}

SmallTmpfs::SmallTmpfs(const std::string& size) {
  if (::geteuid() != 0) {
    why_ = "needs root to mount a small tmpfs";
    return;
  }
  const char* base = std::getenv("TMPDIR");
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

SmallTmpfs::~SmallTmpfs() {
  if (path_.empty()) return;
  ::umount2(path_.c_str(), MNT_DETACH);
  ::rmdir(path_.c_str());
  std::error_code ec;
  fs::remove(path_ + ".out", ec);
  fs::remove(path_ + ".err", ec);
}

}  // namespace qihe::testing
