#pragma once
// TCP sockets on 127.0.0.1 for the test servers, over POSIX calls
// (test_server_posix.cpp) or Winsock (test_server_win32.cpp).
//
//   int port = 0;
//   SocketHandle listening = ListenLoopback(port);  // port: the one it got
//   if (WaitReadable(listening, 50) > 0) SocketHandle s = AcceptLoopback(listening);

#include <cstddef>
#include <cstdint>

namespace qihe::testing {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// A listening socket on a free port of 127.0.0.1; kNoSocket on failure.
SocketHandle ListenLoopback(int& port);
// 1 when `s` has something to read (or a connection to accept), 0 when
// `ms` passed first, -1 on an error.
int WaitReadable(SocketHandle s, int ms);
// The next connection, with Nagle's delay off; kNoSocket on failure.
SocketHandle AcceptLoopback(SocketHandle listening);
// Bytes read (0 at the end of the stream, negative on an error).
long ReceiveSome(SocketHandle s, char* buffer, std::size_t size);
bool SendAll(SocketHandle s, const char* data, std::size_t size);
void ShutdownWrite(SocketHandle s);
void CloseSocket(SocketHandle s);
// Something accepts connections on 127.0.0.1:port.
bool CanConnect(int port);

}  // namespace qihe::testing
