#pragma once
// Servers and tools the HTTP tests start on 127.0.0.1 and stop again.
//
// RecordingServer: a plain HTTP/1.1 server on a free port that records the
// exact bytes of every request (request line and header block as received,
// then the body) and answers each from a script: any bytes, after a delay,
// with a pause part-way, or not at all.
//
// ChildProcess and the helpers below run tinyproxy and `openssl s_server`
// with files made at test time in a temporary folder (Linux only:
// test_server_posix.cpp).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/client_order.h"
#include "http/support/loopback_socket.h"

namespace qihe::testing {

struct RecordedRequest {
  // Request line and header lines, each ending "\r\n", then "\r\n"; in the
  // client order of client_order.h, and Cookie lines after the other lines
  // (before Content-Length), wherever the client wrote them.
  std::string head;
  std::string body;

  std::string RequestLine() const;
  // The header lines between the request line and the empty line, in order.
  std::vector<std::string> HeaderLines() const;
  // The header block without the request line and the final empty line,
  // lines joined by "\r\n".
  std::string HeaderBlock() const;
  // Value of the first header of that name (letter case ignored), "" if none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct Reply {
  std::string bytes = {};  // sent back as they are
  int delayMs = 0;         // wait before the first byte
  // After `pauseAfter` bytes, wait `pauseMs` before the rest.
  std::size_t pauseAfter = std::numeric_limits<std::size_t>::max();
  int pauseMs = 0;
  // Sent after `bytes`, each piece after its wait in milliseconds.
  std::vector<std::pair<int, std::string>> more = {};
  bool close = true;    // close the connection after the reply
  bool silent = false;  // close without sending anything
  bool hang = false;    // send nothing and keep the connection open until the server stops
};

// "HTTP/1.1 <status>\r\n" + header lines + Content-Length (unless a
// Content-Length or Transfer-Encoding line is among them) + "\r\n" + body.
std::string Response(const std::string& status, const std::vector<std::string>& headers = {},
                     const std::string& body = "");

class RecordingServer {
 public:
  // The script gets each request and its 0-based number on this server.
  using Script = std::function<Reply(const RecordedRequest&, int)>;
  explicit RecordingServer(Script script);
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path = "/") const;
  std::vector<RecordedRequest> Requests() const;
  // Connections accepted so far (also those that sent no complete request).
  int Connections() const;

 private:
  void AcceptLoop();
  void Serve(SocketHandle fd);
  bool WaitStop(int ms);  // true when stopping

  Script script_;
  SocketHandle listenFd_ = kNoSocket;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  int connections_ = 0;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptThread_;
};

// A free TCP port on 127.0.0.1 (bound and released; someone may take it
// before it is used, so starters retry).
int FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs = 10000);
// Runs a shell command line; true when it exits with 0.
bool RunCommand(const std::string& command);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// A child process, killed and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is looked up in PATH; output goes to `logPath`; runs in `folder`.
  bool Start(const std::vector<std::string>& argv, const std::string& folder,
             const std::string& logPath);
  bool Running();
  void Stop();

 private:
  int pid_ = -1;
};

// tinyproxy on a free port of 127.0.0.1, optionally with Basic authentication.
class Tinyproxy {
 public:
  Tinyproxy(const std::string& folder, const std::string& user = "",
            const std::string& password = "");
  bool Ok() const { return port_ != 0; }
  int Port() const { return port_; }
  std::string Log() const;

 private:
  std::string folder_;
  int port_ = 0;
  ChildProcess process_;
};

// A throwaway certificate for 127.0.0.1 (or for `ip`), self-signed, made with
// the openssl command in `folder`: <name>.pem and <name>.key.
bool MakeCertificate(const std::string& folder, const std::string& name,
                     const std::string& ip = "127.0.0.1");

// `openssl s_server -WWW` on a free port of 127.0.0.1 serving the files of
// `folder` with the certificate <name>.pem/.key from that folder.
class TlsServer {
 public:
  TlsServer(const std::string& folder, const std::string& name);
  bool Ok() const { return port_ != 0; }
  int Port() const { return port_; }

 private:
  int port_ = 0;
  ChildProcess process_;
};

}  // namespace qihe::testing
