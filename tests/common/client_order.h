#pragma once
// A request head with the lines the system's HTTP client adds by itself put
// where the Linux client puts them, so that one expected head serves both
// systems: Host right after the request line, Content-Length last, and no
// "Connection: Keep-Alive" of the client's own. WinHTTP and WinINet append
// Host and that Connection line after the caller's lines and write an empty
// value as "Name: ". On Linux the head stays as received.

#include <string>
#include <vector>

namespace qihe::testing {

// The lines of a request head, the request line first, up to its empty line.
inline std::vector<std::string> HeadLines(const std::string& head) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

inline std::string InClientOrder(const std::string& head) {
#ifndef _WIN32
  return head;
#else
  std::vector<std::string> lines = HeadLines(head);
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
#endif
}

}  // namespace qihe::testing
