#include "http/support/test_server.h"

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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qihe::testing {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string RecordedRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RecordedRequest::HeaderLines() const {
  std::vector<std::string> lines;
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    if (next == std::string::npos || next == at + 2) break;
    lines.push_back(head.substr(at + 2, next - at - 2));
    at = next;
  }
  return lines;
}

std::string RecordedRequest::HeaderBlock() const {
  std::string block;
  for (const std::string& line : HeaderLines()) block += (block.empty() ? "" : "\r\n") + line;
  return block;
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (const std::string& line : HeaderLines()) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(line.substr(0, colon)) == Lower(name)) {
      return Trim(line.substr(colon + 1));
    }
  }
  return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const std::string& line : HeaderLines()) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(line.substr(0, colon)) == Lower(name)) return true;
  }
  return false;
}

std::string Response(const std::string& status, const std::vector<std::string>& headers,
                     const std::string& body) {
  std::string out = "HTTP/1.1 " + status + "\r\n";
  bool framed = false;
  for (const std::string& h : headers) {
    const std::string name = Lower(h.substr(0, h.find(':')));
    if (name == "content-length" || name == "transfer-encoding") framed = true;
    out += h + "\r\n";
  }
  if (!framed) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "\r\n" + body;
}

RecordingServer::RecordingServer(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(0);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RecordingServer::~RecordingServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::string RecordingServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int RecordingServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool RecordingServer::WaitStop(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void RecordingServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RecordingServer::Serve(int fd) {
  std::string pending;
  // Reads more bytes; false at the end of the stream, on an error or when stopping.
  auto readMore = [&]() {
    char buffer[65536];
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  };
  for (;;) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore()) {
        ::close(fd);
        return;
      }
    }
    RecordedRequest request;
    request.head = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    const std::string length = request.Header("Content-Length");
    const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
    while (pending.size() < bodySize) {
      if (!readMore()) break;
    }
    request.body = pending.substr(0, std::min(bodySize, pending.size()));
    pending.erase(0, request.body.size());
    int number;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      number = static_cast<int>(requests_.size());
      requests_.push_back(request);
    }
    const Reply reply = script_(request, number);
    if (reply.hang) {
      while (!WaitStop(1000)) {
      }
      ::close(fd);
      return;
    }
    if (reply.silent) {
      ::close(fd);
      return;
    }
    if (reply.delayMs > 0 && WaitStop(reply.delayMs)) {
      ::close(fd);
      return;
    }
    const std::size_t first = std::min(reply.pauseAfter, reply.bytes.size());
    bool ok = SendAll(fd, reply.bytes.data(), first);
    if (ok && first < reply.bytes.size()) {
      if (reply.pauseMs > 0 && WaitStop(reply.pauseMs)) ok = false;
      if (ok) ok = SendAll(fd, reply.bytes.data() + first, reply.bytes.size() - first);
    }
    for (const auto& [waitMs, piece] : reply.more) {
      if (!ok) break;
      if (waitMs > 0 && WaitStop(waitMs)) ok = false;
      if (ok) ok = SendAll(fd, piece.data(), piece.size());
    }
    if (!ok || reply.close) {
      ::shutdown(fd, SHUT_WR);
      // Let the client read everything before the socket goes away.
      char sink[4096];
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 200) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      ::close(fd);
      return;
    }
  }
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool WaitForPort(int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(port);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& folder,
                         const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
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
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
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
    WriteFile(folder_ + "/tinyproxy.conf", config);
    if (!process_.Start({"tinyproxy", "-d", "-c", folder_ + "/tinyproxy.conf"}, folder_,
                        folder_ + "/tinyproxy.log")) {
      return;
    }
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
