// The loopback sockets of the HTTP test servers over Winsock, and the
// order of the lines that WinHTTP and WinINet add by themselves.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "http/support/loopback_socket.h"
#include "http/support/test_server.h"

namespace qihe::testing {
namespace {

// Winsock is started once for the test program and stays up until it ends.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

SOCKET Raw(SocketHandle s) { return static_cast<SOCKET>(s); }

}  // namespace

SocketHandle ListenLoopback(int& port) {
  if (!WinsockReady()) return kNoSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Without SO_REUSEADDR: on Windows it would let two sockets share a port.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in addr = Loopback(0);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return static_cast<SocketHandle>(s);
}

int WaitReadable(SocketHandle s, int ms) {
  WSAPOLLFD p{};
  p.fd = Raw(s);
  p.events = POLLRDNORM;
  const int ready = ::WSAPoll(&p, 1, ms);
  return ready < 0 ? -1 : ready;
}

SocketHandle AcceptLoopback(SocketHandle listening) {
  const SOCKET s = ::accept(Raw(listening), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<SocketHandle>(s);
}

long ReceiveSome(SocketHandle s, char* buffer, std::size_t size) {
  return ::recv(Raw(s), buffer, static_cast<int>(size), 0);
}

bool SendAll(SocketHandle s, const char* data, std::size_t size) {
  while (size > 0) {
    const int n = ::send(Raw(s), data, static_cast<int>(size), 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void ShutdownWrite(SocketHandle s) { ::shutdown(Raw(s), SD_SEND); }

void CloseSocket(SocketHandle s) {
  if (s != kNoSocket) ::closesocket(Raw(s));
}

bool CanConnect(int port) {
  if (!WinsockReady()) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in addr = Loopback(port);
  const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::closesocket(s);
  return up;
}

std::string InClientOrder(const std::string& head) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  if (lines.empty()) return head;
  std::string host, length;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, ": ") == 0) line.pop_back();
    if (line.rfind("Host:", 0) == 0) {
      host = line;
    } else if (line.rfind("Content-Length:", 0) == 0) {
      length = line;
    } else if (line != "Connection: Keep-Alive") {
      rest.push_back(line);
    }
  }
  std::string out = lines[0] + "\r\n";
  if (!host.empty()) out += host + "\r\n";
  for (const std::string& line : rest) out += line + "\r\n";
  if (!length.empty()) out += length + "\r\n";
  return out + "\r\n";
}

}  // namespace qihe::testing
