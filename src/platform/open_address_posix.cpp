#include "platform/open_address.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/file.h"

extern char** environ;

namespace qihe {

bool OpenAddress(const Text& address) {
  std::string native = ToNative(address);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), native.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Reap the handler when it ends, without making the caller wait.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

bool OpenFolder(const Text& folder) {
  // xdg-open hands a folder to the file manager.
  return FolderExists(folder) && OpenAddress(folder);
}

}  // namespace qihe
