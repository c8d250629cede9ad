#pragma once
// One HTTP/1.1 exchange, set up step by step so that each request routine can
// tell which step refused (and report it in its own way). Each system has its
// backend behind this interface:
//
//   Linux     both routines over libcurl (curl_exchange.cpp)
//   Windows   HttpRequest over WinHTTP, InetRequest over WinINet
//             (winhttp_exchange_win32.cpp, wininet_exchange_win32.cpp)
//
// What goes on the wire is what the caller sets: the request line, Host, the
// caller's header lines in their order, Content-Length when a body is sent,
// plus Authorization/Proxy-Authorization for credentials and User-Agent when
// one is set. Certificates are always verified by the system's own rules;
// nothing here switches verification off. Proxies from the environment or
// the system settings are never used.
//
// Timeouts: `waitMs` bounds resolving plus connecting and every wait on the
// peer; a transfer that keeps moving is never cut by it. The RequestLimits in
// force when Open is called (request_limits.h) add a deadline for the whole
// exchange, a cap on the bytes received and a stop flag.
//
//   std::unique_ptr<Exchange> exchange = NewExchange(ExchangeApi::kHttp);
//   if (exchange->Open() && exchange->SetProxy("") && ... &&
//       exchange->Perform() == ExchangeOutcome::kComplete) { ... }

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace qihe {

// Where an exchange ended.
enum class ExchangeOutcome {
  kComplete,    // the final response arrived whole
  kNotSent,     // resolving, connecting, TLS or sending the request failed
  kNoResponse,  // the server closed or fell silent before a response header block
  kBodyBroken,  // the final response's header block arrived, its body broke off
  kCutOff,      // a RequestLimits deadline, byte cap or stop flag ended it
};

// The system interface an exchange stands for: HttpRequest's (WinHTTP on
// Windows) or InetRequest's (WinINet on Windows). Linux has one for both.
enum class ExchangeApi { kHttp, kInet };

class Exchange {
 public:
  virtual ~Exchange() = default;

  // Each setter returns false when the system refuses the setting. HttpRequest
  // calls them in this order, each refusal its own failure point: Open,
  // SetProxy, SetTimeouts, SetTarget, SetMethod, SetServerCredentials,
  // SetProxyCredentials, SetCookieStore, SetFollowRedirects, SetHeaders, then
  // Perform. (An InetRequest exchange takes them in any order before Perform.)
  // Open starts the clock of the deadline and takes the calling thread's
  // RequestLimits.
  virtual bool Open() = 0;
  // `proxyUrl` "http://host:port" (PickProxy), or empty: direct connection.
  virtual bool SetProxy(const std::string& proxyUrl) = 0;
  virtual bool SetTimeouts(std::int64_t waitMs) = 0;
  // `url`: "scheme://host[:port]" plus an escaped request target.
  virtual bool SetTarget(const std::string& url) = 0;
  // Verb and body. `body` must stay alive until Perform returns. Content-Length
  // goes out when the body is not empty, and always for POST and PUT. Every
  // verb sends its body, HEAD too; the answer to a HEAD is read as bodiless.
  virtual bool SetMethod(const std::string& verb, std::span<const std::uint8_t> body) = 0;
  // Basic credentials, sent with the first request.
  virtual bool SetServerCredentials(const std::string& user, const std::string& password) = 0;
  virtual bool SetProxyCredentials(const std::string& user, const std::string& password) = 0;
  // On: cookies set during this exchange's redirects are sent on the later
  // hops, on the request's one Cookie line together with the caller's
  // cookies. Off: the exchange neither sends nor keeps cookies of its own.
  virtual bool SetCookieStore(bool on) = 0;
  virtual bool SetFollowRedirects(bool follow) = 0;
  virtual bool SetUserAgent(const std::string& agent) = 0;
  // The header lines (each IsHeaderLine), in order.
  virtual bool SetHeaders(const std::vector<std::string>& lines, bool viaProxy) = 0;

  virtual ExchangeOutcome Perform() = 0;

  // Whether the body will be taken as bytes (TakeBodyBytes) rather than as
  // text (TakeBodyText, the default); set before Perform.
  void KeepBodyAsBytes(bool asBytes) { asBytes_ = asBytes; }

  // After Perform: the final response's header block (status line and header
  // lines, each ending "\r\n", then an empty line), and its body (partial when
  // the body broke off). Taking the body hands it over.
  virtual const std::string& ResponseHeaders() const = 0;
  // The latest response's header block arrived whole.
  virtual bool HeaderBlockArrived() const = 0;
  virtual std::string TakeBodyText() = 0;
  virtual Bytes TakeBodyBytes() = 0;

 protected:
  bool asBytes_ = false;
};

// A fresh exchange of that kind.
std::unique_ptr<Exchange> NewExchange(ExchangeApi api);

// The system's HTTP interface of that kind is usable for http and https
// (WinHttpCheckPlatform; libcurl's global set-up done once).
bool ExchangePlatformReady(ExchangeApi api);

// A proxy entry picked from a proxy list ("host[:port]", "http=host:port;https=...",
// entries separated by ";" or white space). `secure` picks the entry for https
// requests. Sets `proxyUrl` to "http://host:port" or to empty (direct
// connection: no entry applies). False when the applicable entry is not a
// usable host[:port].
bool PickProxy(std::string_view list, bool secure, std::string& proxyUrl);

// Percent-escapes control bytes, space, bytes >= 0x7F and "\"<>\\^`{|}" of a
// request target; "%" and everything else stays.
std::string EscapeRequestTarget(std::string_view target);

// A host name, an IPv4 address or a bracketed IPv6 address: letters, digits,
// ".", "-", "_" and bytes beyond ASCII (international names). Anything else
// is not resolved at all; it fails like a name that cannot be resolved.
bool UsableHostName(std::string_view host);

// A line that can go out as a header: a non-empty name, ":", and no line
// break or zero byte. IsHeaderLine("A: 1") is true, IsHeaderLine("bad") false.
bool IsHeaderLine(std::string_view line);

// The scheme, host, port and request target of an address made as for
// SetTarget ("http://127.0.0.1:8080/p?q" gives false, "127.0.0.1", 8080,
// "/p?q"). False when it is not of that form.
struct TargetParts {
  bool secure = false;
  std::string host;  // an IPv6 address keeps its brackets
  int port = 0;
  std::string target;
};
bool SplitTarget(std::string_view url, TargetParts& out);

}  // namespace qihe
