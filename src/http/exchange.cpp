/*
 * Checks and takes apart the addresses an exchange is given, by text work alone. PickProxy reduces
 * a proxy list to one URL and leaves the host check to UsableHostName, while SplitTarget divides
 * an address into its parts without that check. In both, IsDigits and a limit of five digits come
 * before std::stoi, so the conversion can neither throw nor overflow. The functions share no state
 * and need no order of calls.
 */
#include "http/exchange.h"

#include <algorithm>
#include <cstring>

#include "http/headers.h"

namespace qihe {
namespace {

// An empty text is not a number here, so "host:" with nothing after the colon is refused.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool PickProxy(std::string_view list, bool secure, std::string& proxyUrl) {
  proxyUrl.clear();
  std::vector<std::string> entries;
  std::string current;
  for (char c : list) {
    if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) entries.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) entries.push_back(current);

  // The first entry that applies decides: if it is unusable the result is false and later entries
  // are not tried. `proxyUrl` is empty then too, so only the return value tells a refusal from a
  // direct connection.
  for (const std::string& entry : entries) {
    std::string_view server = entry;
    const std::size_t eq = entry.find('=');
    const std::size_t scheme = entry.find("://");
    if (eq != std::string::npos && (scheme == std::string::npos || eq < scheme)) {
      const std::string forScheme = LowerAscii(entry.substr(0, eq));
      if (forScheme != (secure ? "https" : "http")) continue;
      server = server.substr(eq + 1);
    }
    const std::size_t sep = server.find("://");
    if (sep != std::string_view::npos) {
      if (LowerAscii(server.substr(0, sep)) != "http") return false;
      server = server.substr(sep + 3);
    }
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    std::string_view host = server;
    std::string_view port = "80";
    const std::size_t colon = server.rfind(':');
    // A last colon with "]" after it lies inside an IPv6 address: "[::1]" keeps port 80, while
    // "[::1]:3128" is split before 3128.
    if (colon != std::string_view::npos && server.find(']', colon) == std::string_view::npos) {
      host = server.substr(0, colon);
      port = server.substr(colon + 1);
    }
    if (host.empty() || !IsDigits(port) || port.size() > 5) return false;
    const int portNumber = std::stoi(std::string(port));
    if (portNumber < 1 || portNumber > 65535) return false;
    if (!UsableHostName(host)) return false;
    proxyUrl = "http://" + std::string(host) + ":" + std::to_string(portNumber);
    return true;
  }
  return true;  // no entry applies: direct connection
}

bool UsableHostName(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // The first character outside the address set must be the final bracket, so "[::1]x]" is
    // refused. Only the characters are checked, not the structure of the address.
    return host.size() > 2 && host.back() == ']' &&
           host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
  }
  for (char ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

std::string EscapeRequestTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (char ch : target) {
    const auto c = static_cast<unsigned char>(ch);
    // "%" is not in the set, so a target that is already escaped is not escaped twice. A space
    // (0x20) becomes "%20".
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", ch) != nullptr) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

bool IsHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  // The explicit length 3 keeps the zero byte in the set; a view made from the bare literal would
  // end before it.
  return colon != std::string_view::npos && colon != 0 &&
         line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool SplitTarget(std::string_view url, TargetParts& out) {
  TargetParts parts;
  if (url.starts_with("https://")) {
    parts.secure = true;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return false;
  }
  const std::size_t slash = std::min(url.find('/'), url.size());
  std::string_view authority = url.substr(0, slash);
  parts.target = std::string(slash < url.size() ? url.substr(slash) : "/");
  parts.port = parts.secure ? 443 : 80;
  const std::size_t close = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    const std::string_view digits = authority.substr(colon + 1);
    if (!IsDigits(digits) || digits.size() > 5) return false;
    parts.port = std::stoi(std::string(digits));
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || parts.port < 1 || parts.port > 65535) return false;
  parts.host = std::string(authority);
  // Written only on success; a refused address leaves `out` as it was.
  out = std::move(parts);
  return true;
}

}  // namespace qihe
