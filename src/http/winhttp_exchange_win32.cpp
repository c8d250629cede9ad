// HttpRequest's exchange on Windows: WinHTTP in synchronous mode, each
// setter one WinHTTP call, so that a refusal is the failure point of that
// call. Certificates are checked by WinHTTP as for any request: no option
// that ignores a certificate problem is ever set.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "http/windows_exchange.h"
#include "platform/wide_win32.h"

namespace qihe {
namespace {

class WinHttpExchange final : public WindowsExchange {
 public:
  ~WinHttpExchange() override {
    StopWatcher();
    CloseRequest();
    if (connection_ != nullptr) ::WinHttpCloseHandle(connection_);
    if (session_ != nullptr) ::WinHttpCloseHandle(session_);
  }

  // WinHttpOpen: no agent, the proxy by name or none, synchronous.
  bool SetProxy(const std::string& proxyUrl) override {
    if (session_ != nullptr) return false;
    const std::wstring proxy = Wide(proxyUrl, WideFrom::kUtf8);
    session_ = ::WinHttpOpen(
        nullptr, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
    return session_ != nullptr;
  }

  // WinHttpSetTimeouts: resolve, connect, send and receive all `waitMs`.
  bool SetTimeouts(std::int64_t waitMs) override {
    if (!EnsureSession() || waitMs < 1) return false;
    const int t = static_cast<int>(std::min<std::int64_t>(WaitWithinDeadline(waitMs), 0x7FFFFFFF));
    return ::WinHttpSetTimeouts(session_, t, t, t, t) != FALSE;
  }

  // WinHttpConnect to the address's host and port.
  bool SetTarget(const std::string& url) override {
    TargetParts parts;
    if (!EnsureSession() || !SplitTarget(url, parts)) return false;
    secure_ = parts.secure;
    object_ = Wide(parts.target, WideFrom::kUtf8);
    connection_ = ::WinHttpConnect(session_, Wide(BareHost(parts.host), WideFrom::kUtf8).c_str(),
                                   static_cast<INTERNET_PORT>(parts.port), 0);
    return connection_ != nullptr;
  }

  // WinHttpOpenRequest with the verb and the target; secure for https.
  bool SetMethod(const std::string& verb, std::span<const std::uint8_t> body) override {
    if (connection_ == nullptr) return false;
    head_ = verb == "HEAD";
    sendBody_ = body;
    request_ = ::WinHttpOpenRequest(
        connection_, Wide(verb, WideFrom::kUtf8).c_str(), object_.c_str(), nullptr,
        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure_ ? WINHTTP_FLAG_SECURE : 0);
    return request_ != nullptr;
  }

  bool SetServerCredentials(const std::string& user, const std::string& password) override {
    return SetCredentials(WINHTTP_AUTH_TARGET_SERVER, user, password);
  }

  bool SetProxyCredentials(const std::string& user, const std::string& password) override {
    return SetCredentials(WINHTTP_AUTH_TARGET_PROXY, user, password);
  }

  // Off: WINHTTP_DISABLE_COOKIES. On: WinHTTP's own cookie handling, which
  // lives as long as this exchange's session.
  bool SetCookieStore(bool on) override { return KeepFeature(on, WINHTTP_DISABLE_COOKIES); }

  bool SetFollowRedirects(bool follow) override {
    return KeepFeature(follow, WINHTTP_DISABLE_REDIRECTS);
  }

  // HttpRequest sends no agent of its own beyond its header block.
  bool SetUserAgent(const std::string&) override { return true; }

  // WinHttpAddRequestHeaders with the whole block (nothing to add when empty).
  bool SetHeaders(const std::vector<std::string>& lines, bool) override {
    if (request_ == nullptr) return false;
    if (lines.empty()) return true;
    const std::wstring wide = Wide(JoinHeaderLines(lines), WideFrom::kGbk);
    return ::WinHttpAddRequestHeaders(request_, wide.c_str(), static_cast<DWORD>(wide.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD) != FALSE;
  }

  // WinHttpSendRequest, WinHttpReceiveResponse, WinHttpQueryHeaders, then
  // WinHttpQueryDataAvailable and WinHttpReadData until the body ends.
  ExchangeOutcome Perform() override {
    if (request_ == nullptr) return ExchangeOutcome::kNotSent;
    if (LimitReached()) return ExchangeOutcome::kCutOff;  // nothing goes out
    StartWatcher([this] { CloseRequestLocked(); });
    void* data =
        sendBody_.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<std::uint8_t*>(sendBody_.data());
    const auto size = static_cast<DWORD>(sendBody_.size());
    if (!::WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0)) {
      return EarlyOutcome(ExchangeOutcome::kNotSent);
    }
    if (!::WinHttpReceiveResponse(request_, nullptr)) {
      return EarlyOutcome(ExchangeOutcome::kNoResponse);
    }
    const auto outcome = ReceiveHeaders(
        [this](wchar_t* buffer, DWORD* bytes) {
          return ::WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                       WINHTTP_HEADER_NAME_BY_INDEX, buffer, bytes,
                                       WINHTTP_NO_HEADER_INDEX) != FALSE;
        },
        head_);
    if (outcome) return *outcome;
    return ReceiveBody([this](std::string& chunk) { return ReadChunk(chunk); });
  }

 private:
  // WinHttpQueryDataAvailable, then WinHttpReadData of what is there.
  bool ReadChunk(std::string& chunk) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request_, &available)) return false;
    chunk.assign(available, '\0');
    if (available < 1) return true;
    DWORD read = 0;
    if (!::WinHttpReadData(request_, chunk.data(), available, &read)) return false;
    chunk.resize(read);
    return true;
  }

  // Leaves a feature of the request on, or switches it off
  // (WINHTTP_OPTION_DISABLE_FEATURE with `disable`).
  bool KeepFeature(bool keep, DWORD disable) {
    if (request_ == nullptr) return false;
    if (keep) return true;
    return ::WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable) !=
           FALSE;
  }

  bool EnsureSession() { return session_ != nullptr || SetProxy(""); }

  bool SetCredentials(DWORD target, const std::string& user, const std::string& password) {
    if (request_ == nullptr) return false;
    return ::WinHttpSetCredentials(request_, target, WINHTTP_AUTH_SCHEME_BASIC,
                                   Wide(user, WideFrom::kGbk).c_str(),
                                   Wide(password, WideFrom::kGbk).c_str(), nullptr) != FALSE;
  }

  void CloseRequestLocked() {
    if (request_ != nullptr) ::WinHttpCloseHandle(std::exchange(request_, nullptr));
  }
  void CloseRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseRequestLocked();
  }

  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
  bool secure_ = false;
  bool head_ = false;
  std::wstring object_;
  std::span<const std::uint8_t> sendBody_;
};

}  // namespace

std::unique_ptr<Exchange> NewWinHttpExchange() { return std::make_unique<WinHttpExchange>(); }

bool WinHttpReady() { return ::WinHttpCheckPlatform() != FALSE; }

}  // namespace qihe
