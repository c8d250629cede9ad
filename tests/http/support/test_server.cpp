/*
 * Runs a scripted HTTP/1.1 server inside the test process, next to small port and file helpers.
 * The constructor listens and starts an accept thread, which gives each connection its own worker
 * thread. A worker buffers bytes until a head is complete, collects the body, records the request
 * and sends what the script returns, then reads on or closes. mutex_ guards stopping_,
 * connections_, requests_ and workers_. Threads poll in short slices or wait on stopCv_, so the
 * destructor can set stopping_ and then join them.
 */
#include "http/support/test_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "http/support/loopback_socket.h"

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

// The head with its Cookie lines moved after the other header lines (before a
// final Content-Length line). A client that keeps a cookie store writes its
// Cookie line where it builds that line (libcurl: right after Host), not
// where the caller put it; tests compare the lines with the Cookie line in
// one place.
std::string CookieLinesLast(const std::string& head) {
  const std::vector<std::string> lines = HeadLines(head);
  std::vector<std::string> cookies;
  if (lines.empty()) return head;
  std::string out = lines[0] + "\r\n";
  std::string length;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // A line without a colon gives npos here, so the whole line is taken as the name.
    const std::string name = Lower(lines[i].substr(0, lines[i].find(':')));
    if (name == "cookie") {
      cookies.push_back(lines[i]);
    } else if (name == "content-length" && i + 1 == lines.size()) {
      // Only a Content-Length on the last line is held back: Host, Cookie, Accept, Content-Length
      // becomes Host, Accept, Cookie, Content-Length.
      length = lines[i];
    } else {
      out += lines[i] + "\r\n";
    }
  }
  for (const std::string& line : cookies) out += line + "\r\n";
  if (!length.empty()) out += length + "\r\n";
  return out + "\r\n";
}

}  // namespace

std::string RecordedRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RecordedRequest::HeaderLines() const {
  std::vector<std::string> lines;
  std::size_t at = head.find("\r\n");
  // `at` sits on the "\r\n" that ends the previous line. For "GET / HTTP/1.1\r\nA: 1\r\n\r\n" it
  // starts at 14, `next` is 20 and the line is the 4 characters from 16; then `next` is 22, equal
  // to at + 2, which marks the empty line.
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
  // A header with an empty value gives "" as well; HasHeader tells the two cases apart.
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
  // Without a framing line the body "hi" gets Content-Length: 2. With one, the body goes out as
  // given, so a chunked body must already be encoded.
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
  listenFd_ = ListenLoopback(port_);
  if (listenFd_ == kNoSocket) return;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RecordingServer::~RecordingServer() {
  {
    // Set under the lock so that a worker between testing stopping_ and falling asleep in WaitStop
    // can't miss the notify.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept thread has ended, so no worker is added any more. The workers are joined without
  // the lock, because they need mutex_ to see stopping_ and finish.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  CloseSocket(listenFd_);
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
    if (WaitReadable(listenFd_, 50) <= 0) continue;
    const SocketHandle fd = AcceptLoopback(listenFd_);
    if (fd == kNoSocket) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RecordingServer::Serve(SocketHandle fd) {
  // Bytes received but not yet used; what follows one request stays here as the start of the next.
  std::string pending;
  // Reads more bytes; false at the end of the stream, on an error or when stopping.
  auto readMore = [&]() {
    char buffer[65536];
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
      }
      const int ready = WaitReadable(fd, 50);
      if (ready < 0) return false;
      if (ready == 0) continue;
      const long n = ReceiveSome(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  };
  for (;;) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore()) {
        CloseSocket(fd);
        return;
      }
    }
    RecordedRequest request;
    request.head = CookieLinesLast(InClientOrder(pending.substr(0, end + 4)));
    pending.erase(0, end + 4);
    const std::string length = request.Header("Content-Length");
    const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
    while (pending.size() < bodySize) {
      // When the stream ends early the request is still recorded and answered, with the shorter
      // body: 6 of 10 announced bytes give a body of 6.
      if (!readMore()) break;
    }
    request.body = pending.substr(0, std::min(bodySize, pending.size()));
    pending.erase(0, request.body.size());
    int number;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Number and push share one lock, so the number is the request's index in Requests() even
      // with several connections.
      number = static_cast<int>(requests_.size());
      requests_.push_back(request);
    }
    // Called without mutex_, so the script may use Requests(). Several workers can call it at the
    // same time, so state it changes needs its own lock.
    const Reply reply = script_(request, number);
    if (reply.hang) {
      while (!WaitStop(1000)) {
      }
      CloseSocket(fd);
      return;
    }
    if (reply.silent) {
      CloseSocket(fd);
      return;
    }
    if (reply.delayMs > 0 && WaitStop(reply.delayMs)) {
      CloseSocket(fd);
      return;
    }
    // With the default pauseAfter, `first` is the full size and the pause is skipped. With 10
    // bytes and pauseAfter 4, 4 go out at once and 6 after pauseMs.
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
      ShutdownWrite(fd);
      // Let the client read everything before the socket goes away.
      char sink[4096];
      // Closing with unread input can make TCP reset the connection and drop reply bytes the
      // client has not read. The loop ends at the client's close, an error or 200 ms of silence.
      while (WaitReadable(fd, 200) > 0 && ReceiveSome(fd, sink, sizeof sink) > 0) {
      }
      CloseSocket(fd);
      return;
    }
  }
}

int FreePort() {
  int port = 0;
  // port stays 0 when listening fails, so a result of 0 means that no port was found.
  CloseSocket(ListenLoopback(port));
  return port;
}

bool WaitForPort(int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CanConnect(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  // The temporary stream closes at the end of the statement, so the data is written out before a
  // process that reads the file is started.
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace qihe::testing
