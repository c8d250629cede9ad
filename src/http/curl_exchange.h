#pragma once
// One HTTP/1.1 exchange over libcurl, set up step by step so that each
// request routine can tell which step refused (and report it in its own way).
//
// What goes on the wire is what the caller sets: the request line, Host,
// the caller's header lines in their order, Content-Length when a body is
// sent, plus Authorization/Proxy-Authorization for credentials and
// User-Agent when one is set. libcurl's own Accept, Expect: 100-continue,
// Content-Type and Proxy-Connection lines are suppressed.
//
// Certificates are always verified against the system's CA bundle (or the
// file given to SetCaFileForTesting); nothing here switches verification off.
// Proxies from the environment (http_proxy, ...) are never used.
//
// Timeouts: `waitMs` bounds resolving plus connecting (with TLS and a proxy
// tunnel) and every wait in which neither a byte of the request goes out nor
// a byte of the response comes in. A transfer that keeps moving is never cut
// by them; the RequestLimits in force when Open is called (request_limits.h)
// add a deadline for the whole exchange and a cap on the bytes received.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "http/request_limits.h"
#include "platform/types.h"

namespace qihe {

// Test-only: a PEM file of CA certificates used instead of the system bundle
// by every later exchange (empty: the system bundle again). The program never
// calls it; tests use it to trust a throwaway certificate authority.
void SetCaFileForTesting(const std::string& path);

// Where an exchange ended.
enum class ExchangeOutcome {
  kComplete,    // the final response arrived whole
  kNotSent,     // resolving, connecting, TLS or sending the request failed
  kNoResponse,  // the server closed or fell silent before a response header block
  kBodyBroken,  // the final response's header block arrived, its body broke off
  kCutOff,      // a RequestLimits deadline, byte cap or stop flag ended it
};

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

// Turns one header line (name ":" value) into the form libcurl sends as is.
// False for a line that is not a header (no ":" or an empty name).
bool CurlHeaderLine(std::string_view line, std::string& out);

class CurlExchange {
 public:
  CurlExchange() = default;
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // libcurl is usable for http and https (global set-up done once).
  static bool PlatformReady();

  // Each setter returns false when libcurl refuses the setting. Open starts
  // the clock of the deadline and takes the calling thread's RequestLimits.
  bool Open();
  bool SetTimeouts(std::int64_t waitMs);
  // `url`: "scheme://host[:port]" plus an escaped request target.
  bool SetTarget(const std::string& url);
  // `proxyUrl` empty: direct connection.
  bool SetProxy(const std::string& proxyUrl);
  // Verb and body. `body` must stay alive until Perform returns. Content-Length
  // goes out when the body is not empty, and always for POST and PUT.
  bool SetMethod(const std::string& verb, std::span<const std::uint8_t> body);
  // Basic credentials, sent with the first request.
  bool SetServerCredentials(const std::string& user, const std::string& password);
  bool SetProxyCredentials(const std::string& user, const std::string& password);
  // On: cookies set during this exchange's redirects are sent on the later hops
  // (a store that lives as long as this object), in a Cookie line of libcurl's
  // own beside the caller's Cookie line. Off: no cookie store at all.
  bool SetCookieStore(bool on);
  bool SetFollowRedirects(bool follow);
  bool SetUserAgent(const std::string& agent);
  // The header lines, each already in CurlHeaderLine form, in order.
  bool SetHeaders(const std::vector<std::string>& lines, bool viaProxy);

  ExchangeOutcome Perform();

  // Whether the body will be taken as bytes (TakeBodyBytes) rather than as
  // text (TakeBodyText, the default); set before Perform, so the body is
  // received straight into the kind of buffer that is handed over.
  void KeepBodyAsBytes(bool asBytes) { asBytes_ = asBytes; }

  // After Perform: the final response's header block (status line and header
  // lines, each ending "\r\n", then an empty line), and its body (partial when
  // the body broke off). The body is held once: taking it hands it over and
  // leaves the exchange without it. The CURLcode is kept for diagnostics.
  const std::string& ResponseHeaders() const { return headers_; }
  // The latest response's header block arrived whole.
  bool HeaderBlockArrived() const { return blockComplete_; }
  std::string TakeBodyText();
  Bytes TakeBodyBytes();
  CURLcode Code() const { return code_; }

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  bool FinalBlockComplete() const;
  // Appends to the body, or cuts the exchange off (false) past the byte cap.
  bool AppendBody(const char* data, std::size_t n);
  bool OverCap(std::uint64_t bytes) const;

  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::int64_t waitMs_ = 30000;
  bool follow_ = true;
  std::string headers_;
  bool blockComplete_ = false;
  // The body in blocks: one block of the declared length, or blocks of 1 MB
  // when no length is declared, joined when taken. So the body is never
  // copied while it grows, and a body of one block is handed over as it is.
  template <typename Buffer>
  struct Blocks {
    std::vector<Buffer> blocks;
    std::size_t size = 0;
    void Append(const char* data, std::size_t n, std::size_t firstCapacity);
    Buffer Take();
    void Clear() {
      blocks.clear();
      size = 0;
    }
  };
  bool asBytes_ = false;
  Blocks<std::string> text_;
  Blocks<Bytes> bytes_;
  std::uint64_t received_ = 0;  // response bytes seen (headers and body)
  RequestLimits limits_;
  std::chrono::steady_clock::time_point started_;
  bool cutOff_ = false;  // a byte cap was passed
  CURLcode code_ = CURLE_OK;
};

}  // namespace qihe
