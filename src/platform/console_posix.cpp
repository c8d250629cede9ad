#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "platform/console.h"

namespace qihe {

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(4096, '\0');
  if (!::getcwd(cwd.data(), cwd.size())) return path;
  return std::string(cwd.c_str()) + "/" + path;
}

bool IsTerminal(Stream stream) {
  return ::isatty(stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

void Write(Stream stream, std::string_view native) {
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  std::fwrite(native.data(), 1, native.size(), file);
  std::fflush(file);
}

void OnInterrupt(std::function<void(Interrupt)> handler) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Blocked here, so in every thread started later: the signals stay pending
  // until the watcher takes them with sigwait, in an ordinary thread where
  // the handler may lock, allocate and log.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops, handler = std::move(handler)] {
    int signal = 0;
    if (sigwait(&stops, &signal) != 0) return;
    handler(signal == SIGINT ? Interrupt::kInterrupt : Interrupt::kTerminate);
    // The second request: the signal's own default action, which ends the
    // process with the status a shell expects.
    if (sigwait(&stops, &signal) != 0) return;
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
  }).detach();
}

int InterruptExitStatus(Interrupt why) {
  return 128 + (why == Interrupt::kInterrupt ? SIGINT : SIGTERM);
}

}  // namespace qihe
