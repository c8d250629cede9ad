// HTTP client benchmark: sequential GETs of a 1 KB and of a 10 MB body from a
// loopback server, each on a new connection, with HttpRequest, with
// InetRequest and with the curl command line (one process fetching the same
// number of addresses), and the ratio of each routine's time to curl's
// (HttpRequest's 10 MB ratio should stay within 1.5).
//
// Then memory: the peak growth of the process's resident memory during one
// 10 MB download, as a multiple of the body (HttpRequest should hold it about
// once, at most twice), and during downloads of an endless chunked body cut
// off by the vendor requests' caps (64 KB answer, 8 MB picture).
//
//   http_bench [count]     count defaults to 1000
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "http/http_request.h"
#include "http/inet_request.h"
#include "http/request_limits.h"

namespace {

// Answers every request with the body its path names ("/1k" or "/10m"), then
// closes the connection, one connection after the other.
class LoopbackServer {
 public:
  LoopbackServer() : small_(1024, 's'), large_(10 * 1024 * 1024, 'L') {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 128) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string request;
      char buffer[8192];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (request.find(" /endless") != std::string::npos) {
        SendEndless(c);
        ::close(c);
        continue;
      }
      const std::string& body = request.find(" /10m") != std::string::npos ? large_ : small_;
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n";
      Send(c, head);
      Send(c, body);
      ::shutdown(c, SHUT_WR);
      while (::recv(c, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(c);
    }
  }
  // A chunked body that goes on until the client goes away.
  static void SendEndless(int c) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'e') + "\r\n";
    if (!SendAll(c, head)) return;
    while (SendAll(c, chunk)) {
    }
  }
  static bool SendAll(int c, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  static void Send(int c, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::string small_, large_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's resident memory, in bytes.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  double resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// How far the resident memory rose above where it stood while `f` ran,
// sampled every 100 microseconds on a thread of its own.
template <typename F>
double PeakGrowth(F&& f) {
  ::malloc_trim(0);
  const double before = ResidentBytes();
  std::atomic<bool> done = false;
  double peak = before;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, ResidentBytes());
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  f();
  done = true;
  sampler.join();
  return std::max(peak, ResidentBytes()) - before;
}

void Memory(const LoopbackServer& server) {
  // Blocks of 1 MB and more come from the system and go back to it when
  // freed, so that resident memory shows what is held; otherwise the heap
  // keeps the blocks of the timed downloads above and hands them out again.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
  const std::string url = server.Url("/10m");
  const double body = 10 << 20;
  qihe::Bytes bytes;
  std::printf("\npeak memory growth during one download, as a multiple of the body\n");
  const double http = PeakGrowth([&] { qihe::HttpRequest(url); });
  const double httpBytes = PeakGrowth([&] {
    qihe::HttpRequest(url, {}, {}, nullptr, nullptr, {}, nullptr, {}, {}, {}, {}, {}, {}, {},
                      nullptr, nullptr, &bytes);
  });
  bytes = {};
  const double inet = PeakGrowth([&] { qihe::InetRequest(url); });
  std::printf("%-40s %6.2f\n", "HttpRequest, 10 MB", http / body);
  std::printf("%-40s %6.2f\n", "HttpRequest, 10 MB, with responseBytes", httpBytes / body);
  std::printf("%-40s %6.2f\n", "InetRequest, 10 MB", inet / body);

  std::printf("\nan endless chunked body under the vendor caps\n");
  const std::string endless = server.Url("/endless");
  for (const auto& [name, cap, inetCall] :
       {std::tuple{"HttpRequest, 64 KB cap", std::int64_t{64} << 10, false},
        std::tuple{"InetRequest, 8 MB cap", std::int64_t{8} << 20, true}}) {
    qihe::ScopedRequestLimits limits({.deadlineMs = 10000, .maxResponseBytes = cap});
    double seconds = 0;
    const double growth = PeakGrowth([&, inetCall = inetCall] {
      seconds = Seconds([&] {
        if (inetCall) {
          qihe::InetRequest(endless);
        } else {
          qihe::HttpRequest(endless);
        }
      });
    });
    std::printf("%-40s peak growth %6.1f MB, cut off after %.3f s\n", name, growth / (1 << 20),
                seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (count < 1) return 1;
  LoopbackServer server;
  std::printf("%d sequential GETs from 127.0.0.1, a new connection each\n", count);
  std::printf("%-8s %14s %14s %14s %12s %12s\n", "body", "HttpRequest s", "InetRequest s", "curl s",
              "Http/curl", "Inet/curl");
  for (const auto& [name, path, size] : {std::tuple{"1 KB", "/1k", std::size_t{1024}},
                                         std::tuple{"10 MB", "/10m", std::size_t{10} << 20}}) {
    const std::string url = server.Url(path);
    std::size_t bad = 0;
    const double http = Seconds([&] {
      for (int i = 0; i < count; ++i) bad += qihe::HttpRequest(url).size() != size;
    });
    const double inet = Seconds([&] {
      for (int i = 0; i < count; ++i) bad += qihe::InetRequest(url).size() != size;
    });
    const std::string command =
        "curl -s --fail \"" + url + "?[1-" + std::to_string(count) + "]\" >/dev/null";
    int rc = 0;
    const double curl = Seconds([&] { rc = std::system(command.c_str()); });
    if (bad != 0 || rc != 0) std::printf("(%zu short bodies, curl exit %d)\n", bad, rc);
    std::printf("%-8s %14.3f %14.3f %14.3f %12.2f %12.2f\n", name, http, inet, curl, http / curl,
                inet / curl);
  }
  Memory(server);
  return 0;
}
