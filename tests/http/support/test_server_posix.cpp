// The parts of the HTTP test servers that only Linux has: child processes
// (tinyproxy, openssl s_server) and the loopback sockets over POSIX calls.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "http/support/loopback_socket.h"
#include "http/support/test_server.h"

// POSIX leaves this declaration to the program. Start passes it on, so the child gets this
// process's environment.
extern char** environ;

namespace qihe::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

SocketHandle ListenLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Port 0 lets the kernel pick a free one; getsockname below reads which it was. `port` is
  // written on success only.
  sockaddr_in addr = Loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

int WaitReadable(SocketHandle s, int ms) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  // A hang-up or a socket error also counts as ready, though only POLLIN is asked for; the recv
  // that follows then reports the end or the error.
  const int ready = ::poll(&p, 1, ms);
  // A signal cut the wait short. It is reported as a timeout, so callers that poll in a loop just
  // ask again.
  if (ready < 0 && errno == EINTR) return 0;
  return ready;
}

SocketHandle AcceptLoopback(SocketHandle listening) {
  const int fd = ::accept4(static_cast<int>(listening), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

long ReceiveSome(SocketHandle s, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(static_cast<int>(s), buffer, size, 0));
}

bool SendAll(SocketHandle s, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return; the
    // default SIGPIPE would end the test program. A short send moves `data` on and loops.
    const ssize_t n = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void ShutdownWrite(SocketHandle s) { ::shutdown(static_cast<int>(s), SHUT_WR); }

void CloseSocket(SocketHandle s) {
  if (s != kNoSocket) ::close(static_cast<int>(s));
}

bool CanConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(port);
  const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return up;
}

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& folder,
                         const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child carries out these actions in order. The log is opened before the change of folder,
  // so a relative logPath counts from the parent's folder. O_APPEND keeps what earlier attempts
  // wrote.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The list must end with a null pointer. The other entries point into the strings of `argv`,
  // which outlive the spawn call.
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG gives 0 while the child runs and its pid once it has ended, which also reaps it. pid_
  // is then cleared, because the system may reuse the number and Stop would signal a stranger.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // 100 polls of 20 ms give the child about 2 seconds to end after SIGTERM. After that SIGKILL and
  // a blocking wait make sure it is reaped.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

Tinyproxy::Tinyproxy(const std::string& folder, const std::string& user,
                     const std::string& password)
    : folder_(folder) {
  // Another process can take the port between FreePort and the child's bind, so each attempt picks
  // a new one. port_ is set on success only, which is what Ok() tests.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = FreePort();
    std::string config = "Port " + std::to_string(port) +
                         "\n"
                         "Listen 127.0.0.1\n"
                         "Timeout 30\n"
                         "MaxClients 20\n"
                         "LogLevel Info\n"
                         "Allow 127.0.0.1\n";
    if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
    // `folder` should be an absolute path: this write resolves it from the parent's folder, but
    // the child looks the file up after changing into `folder`.
    WriteFile(folder_ + "/tinyproxy.conf", config);
    // -d keeps tinyproxy in the foreground, so pid_ is the server itself. When it can't be spawned
    // at all, another port would not help.
    if (!process_.Start({"tinyproxy", "-d", "-c", folder_ + "/tinyproxy.conf"}, folder_,
                        folder_ + "/tinyproxy.log")) {
      return;
    }
    // The answer may come from another program that took the port first. tinyproxy then fails to
    // bind and exits, which Running shows.
    if (WaitForPort(port) && process_.Running()) {
      port_ = port;
      return;
    }
    process_.Stop();
  }
}

std::string Tinyproxy::Log() const { return ReadFile(folder_ + "/tinyproxy.log"); }

bool MakeCertificate(const std::string& folder, const std::string& name, const std::string& ip) {
  const std::string base = folder + "/" + name;
  // -nodes leaves the key without a passphrase, so s_server can load it unattended. The address is
  // in subjectAltName because clients check an IP there. The single quotes keep paths with spaces
  // whole, so no argument may contain one.
  return RunCommand(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout '" +
      base + ".key' -out '" + base +
      ".pem' -days 2"
      " -subj '/CN=" +
      ip + "' -addext 'subjectAltName=IP:" + ip +
      "'"
      " >'" +
      base + ".log' 2>&1");
}

TlsServer::TlsServer(const std::string& folder, const std::string& name) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = FreePort();
    // The certificate must exist by now: without it s_server exits, and each of the five attempts
    // still waits out WaitForPort's 10 seconds.
    if (!process_.Start(
            {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
             folder + "/" + name + ".pem", "-key", folder + "/" + name + ".key", "-WWW", "-quiet"},
            folder, folder + "/s_server.log")) {
      return;
    }
    if (WaitForPort(port) && process_.Running()) {
      port_ = port;
      return;
    }
    process_.Stop();
  }
}

}  // namespace qihe::testing
