#pragma once
// The Linux backend of Exchange (exchange.h): one HTTP/1.1 exchange over
// libcurl, for both request routines.
//
// libcurl's own Accept, Expect: 100-continue, Content-Type and
// Proxy-Connection lines are suppressed. Certificates are always verified
// against the system's CA bundle (or the file given to SetCaFileForTesting).
// Proxies from the environment (http_proxy, ...) are never used.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/request_limits.h"
#include "platform/types.h"

namespace qihe {

// Test-only: a PEM file of CA certificates used instead of the system bundle
// by every later exchange (empty: the system bundle again). The program never
// calls it; tests use it to trust a throwaway certificate authority.
void SetCaFileForTesting(const std::string& path);

// Turns one header line (name ":" value) into the form libcurl sends as is.
// False for a line that is not a header (no ":" or an empty name).
bool CurlHeaderLine(std::string_view line, std::string& out);

class CurlExchange final : public Exchange {
 public:
  CurlExchange() = default;
  ~CurlExchange() override;
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // libcurl is usable for http and https (global set-up done once).
  static bool PlatformReady();

  // Each setter returns false when libcurl refuses the setting. Open starts
  // the clock of the deadline and takes the calling thread's RequestLimits.
  bool Open() override;
  bool SetTimeouts(std::int64_t waitMs) override;
  // `url`: "scheme://host[:port]" plus an escaped request target.
  bool SetTarget(const std::string& url) override;
  // `proxyUrl` empty: direct connection.
  bool SetProxy(const std::string& proxyUrl) override;
  // Verb and body. `body` must stay alive until Perform returns. Content-Length
  // goes out when the body is not empty, and always for POST and PUT. Every
  // verb sends its body, HEAD too: SetMethod("HEAD", body) sends "HEAD" with
  // the body, and the answer is still read as having none.
  bool SetMethod(const std::string& verb, std::span<const std::uint8_t> body) override;
  // Basic credentials, sent with the first request.
  bool SetServerCredentials(const std::string& user, const std::string& password) override;
  bool SetProxyCredentials(const std::string& user, const std::string& password) override;
  // On: cookies set during this exchange's redirects are sent on the later hops
  // (a store that lives as long as this object). They share one Cookie line
  // with the caller's cookies, the store's first: "Cookie: hop=1; a=1". That
  // line goes right after Host (and before the caller's other lines) instead
  // of where the caller put it. Off: no cookie store at all.
  bool SetCookieStore(bool on) override;
  bool SetFollowRedirects(bool follow) override;
  bool SetUserAgent(const std::string& agent) override;
  // The header lines (IsHeaderLine), in order; each goes out in CurlHeaderLine
  // form when Perform starts (see SetCookieStore for the Cookie line).
  bool SetHeaders(const std::vector<std::string>& lines, bool viaProxy) override;

  ExchangeOutcome Perform() override;

  // After Perform: the final response's header block (status line and header
  // lines, each ending "\r\n", then an empty line), and its body (partial when
  // the body broke off). The body is held once: taking it hands it over and
  // leaves the exchange without it.
  const std::string& ResponseHeaders() const override { return headers_; }
  // The latest response's header block arrived whole.
  bool HeaderBlockArrived() const override { return blockComplete_; }
  std::string TakeBodyText() override;
  Bytes TakeBodyBytes() override;

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  bool FinalBlockComplete() const;
  // How the transfer loop ended.
  enum class LoopEnd { kDone, kFailed, kStalled, kStopped };
  // Drives the transfer until libcurl is done with it, the answer to a HEAD
  // with a body is in, no byte moves for the wait time, it fails, or the
  // request's limits stop it.
  LoopEnd RunTransfer(CURLM* multi);
  // libcurl's result for the transfer, from how the loop ended.
  CURLcode ResultOf(CURLM* multi, LoopEnd end);
  // What the exchange came to, from how the loop ended and what arrived.
  ExchangeOutcome OutcomeOf(LoopEnd end);
  // Hands the header lines to libcurl, the caller's cookies to the store's
  // line when there is a store. False when libcurl refuses them.
  bool ApplyHeaders();
  // Puts the caller's "a=1; b=2" into the cookie store for the target's host.
  bool StoreCallerCookies(std::string_view cookies);
  // Appends to the body, or cuts the exchange off (false) past the byte cap.
  bool AppendBody(const char* data, std::size_t n);
  bool OverCap(std::uint64_t bytes) const;

  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::vector<std::string> headerLines_;  // in CurlHeaderLine form
  bool headersSet_ = false;
  bool cookieStore_ = false;
  std::string target_;  // the first request's URL
  std::int64_t waitMs_ = 30000;
  bool follow_ = true;
  bool headWithBody_ = false;  // HEAD sent with a body: its answer is read without one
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
  Blocks<std::string> text_;
  Blocks<Bytes> bytes_;
  std::uint64_t received_ = 0;  // response bytes seen (headers and body)
  RequestLimits limits_;
  std::chrono::steady_clock::time_point started_;
  bool cutOff_ = false;  // a byte cap was passed
  CURLcode code_ = CURLE_OK;
};

}  // namespace qihe
