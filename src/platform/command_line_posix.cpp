/*
 * Answers from argv, getcwd and isatty; the functions share no state.
 */
#include <unistd.h>

#include "platform/command_line.h"

namespace qihe {

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  // A current folder over 4095 bytes makes getcwd fail, so `path` comes back as given.
  std::string cwd(4096, '\0');
  if (!::getcwd(cwd.data(), cwd.size())) return path;
  return std::string(cwd.c_str()) + "/" + path;
}

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

}  // namespace qihe
