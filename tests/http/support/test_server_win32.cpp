// The loopback sockets of the HTTP test servers over Winsock.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "http/support/loopback_socket.h"

namespace qihe::testing {
namespace {

// Winsock is started once for the test program and stays up until it ends.
bool WinsockReady() {
  // A function static is initialised once even when threads arrive together; later calls get the
  // stored result, a failure included.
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

// SOCKET is an unsigned integer of pointer size, so casts to and from SocketHandle keep its value,
// and INVALID_SOCKET, with all bits set, matches kNoSocket.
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
  // Port 0 asks for a free port, which getsockname reads back below; on failure `port` keeps its
  // old value.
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
  // A closed or failed connection also counts as ready, and the recv that follows tells which it
  // was.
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
  // Winsock takes the length as an int; Serve asks for at most 65536 bytes at a time.
  return ::recv(Raw(s), buffer, static_cast<int>(size), 0);
}

bool SendAll(SocketHandle s, const char* data, std::size_t size) {
  while (size > 0) {
    // Needs no counterpart to MSG_NOSIGNAL, since Windows reports a closed connection by the
    // return value alone. A short send loops with the rest.
    const int n = ::send(Raw(s), data, static_cast<int>(size), 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void ShutdownWrite(SocketHandle s) { ::shutdown(Raw(s), SD_SEND); }

void CloseSocket(SocketHandle s) {
  // A SOCKET is not a C runtime file descriptor, so it needs closesocket and not close.
  if (s != kNoSocket) ::closesocket(Raw(s));
}

bool CanConnect(int port) {
  // A test may call this before any ListenLoopback, so it starts Winsock too. Functions that are
  // handed a socket can rely on that having happened.
  if (!WinsockReady()) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in addr = Loopback(port);
  const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::closesocket(s);
  return up;
}

}  // namespace qihe::testing
