// InetRequest's exchange on Windows: WinINet in synchronous mode. The
// settings are kept and Perform makes the WinINet calls in one go
// (InetRequest reports no failure point). Certificates are checked by WinINet
// as for any request: no security flag that ignores a certificate problem is
// ever set.

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "http/windows_exchange.h"
#include "platform/wide_win32.h"

namespace qihe {
namespace {

// The three handles nest: request_ is opened from connection_, and that from session_. Once
// opened, connection_ and session_ stay open until the destructor. The watcher touches request_
// alone, so mutex_ guards that one and the other two belong to the calling thread.
class WinInetExchange final : public WindowsExchange {
 public:
  ~WinInetExchange() override {
    // The watcher's lambda uses members of this class, so the thread has to be joined here; the
    // base destructor would do it after they are gone.
    StopWatcher();
    CloseAll();
  }

  bool SetProxy(const std::string& proxyUrl) override {
    proxy_ = proxyUrl;
    return true;
  }
  bool SetTimeouts(std::int64_t waitMs) override {
    // The share of the deadline is worked out now and not again in Perform. With 5000 ms left,
    // 60000 becomes 5000; a wait of 0 becomes 1.
    waitMs_ =
        static_cast<DWORD>(std::clamp<std::int64_t>(WaitWithinDeadline(waitMs), 1, 0x7FFFFFFF));
    return true;
  }
  bool SetTarget(const std::string& url) override { return SplitTarget(url, target_); }
  bool SetMethod(const std::string& verb, std::span<const std::uint8_t> body) override {
    verb_ = verb;
    // Only a view is kept: the caller's bytes must stay in place until Perform has returned.
    sendBody_ = body;
    return true;
  }
  // This backend takes no credentials, and false tells the caller so.
  bool SetServerCredentials(const std::string&, const std::string&) override { return false; }
  bool SetProxyCredentials(const std::string&, const std::string&) override { return false; }
  bool SetCookieStore(bool on) override {
    cookies_ = on;
    return true;
  }
  bool SetFollowRedirects(bool follow) override {
    follow_ = follow;
    return true;
  }
  bool SetUserAgent(const std::string& agent) override {
    agent_ = agent;
    return true;
  }
  bool SetHeaders(const std::vector<std::string>& lines, bool) override {
    block_ = JoinHeaderLines(lines);
    return true;
  }

  // InternetOpenW, InternetConnectW, HttpOpenRequestW, InternetSetOptionW,
  // HttpSendRequestW, HttpQueryInfoW, then InternetReadFile until it reads 0.
  ExchangeOutcome Perform() override {
    if (target_.host.empty() || verb_.empty()) return ExchangeOutcome::kNotSent;
    if (LimitReached()) return ExchangeOutcome::kCutOff;
    const std::wstring proxy = Wide(proxy_, WideFrom::kUtf8);
    session_ = ::InternetOpenW(Wide(agent_, WideFrom::kGbk).c_str(),
                               proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
                               proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0);
    if (session_ == nullptr) return ExchangeOutcome::kNotSent;
    // Handles opened from a session inherit its options, so the timeouts are set before
    // connecting. A refusal is ignored and leaves the system's own value.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
      ::InternetSetOptionW(session_, option, &waitMs_, sizeof waitMs_);
    }
    connection_ = ::InternetConnectW(
        session_, Wide(BareHost(target_.host), WideFrom::kUtf8).c_str(),
        static_cast<INTERNET_PORT>(target_.port), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (connection_ == nullptr) return ExchangeOutcome::kNotSent;
    // Always from the network.
    DWORD flags = INTERNET_FLAG_RELOAD;
    // With this flag WinINet neither adds stored cookies nor saves received ones; a Cookie line in
    // block_ still goes out.
    if (!cookies_) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!follow_) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    flags |= target_.secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = ::HttpOpenRequestW(connection_, Wide(verb_, WideFrom::kUtf8).c_str(),
                                    Wide(target_.target, WideFrom::kUtf8).c_str(), L"HTTP/1.1",
                                    nullptr, nullptr, flags, 0);
    }
    if (request_ == nullptr) return ExchangeOutcome::kNotSent;
    // A redirect between http and https is followed without complaint; the
    // certificate checks stay as they are.
    DWORD security = 0;
    DWORD securitySize = sizeof security;
    // The flags are read first so that the bits already set survive the write; if the read fails,
    // nothing is written.
    if (::InternetQueryOptionW(request_, INTERNET_OPTION_SECURITY_FLAGS, &security,
                               &securitySize)) {
      security |= SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP | SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS;
      ::InternetSetOptionW(request_, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
    }

    // The watcher starts once request_ exists and before the first call that waits on the network.
    // It uses the Locked form because it already holds mutex_, which cannot be locked twice.
    StartWatcher([this] { CloseRequestLocked(); });
    const std::wstring block = Wide(block_, WideFrom::kGbk);
    void* data = sendBody_.empty() ? nullptr : const_cast<std::uint8_t*>(sendBody_.data());
    // The header length counts wide characters, while the body length counts bytes.
    if (!::HttpSendRequestW(request_, block.empty() ? nullptr : block.c_str(),
                            static_cast<DWORD>(block.size()), data,
                            static_cast<DWORD>(sendBody_.size()))) {
      return EarlyOutcome(ExchangeOutcome::kNotSent);
    }
    const auto outcome = ReceiveHeaders(
        [this](wchar_t* buffer, DWORD* bytes) {
          return ::HttpQueryInfoW(request_, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, bytes, nullptr) !=
                 FALSE;
        },
        verb_ == "HEAD");
    if (outcome) return *outcome;
    return ReceiveBody([this](std::string& chunk) {
      // A short read is not the end: 500 bytes shrink the chunk to 500 and the loop goes on. At
      // the end the call succeeds with 0 bytes, and the empty chunk stops ReceiveBody.
      chunk.resize(kChunkBytes);
      DWORD read = 0;
      if (!::InternetReadFile(request_, chunk.data(), kChunkBytes, &read)) return false;
      chunk.resize(read);
      return true;
    });
  }

 private:
  void CloseRequestLocked() {
    // request_ is nulled as it is closed, so whichever of the watcher and the destructor comes
    // second finds nothing to close.
    if (request_ != nullptr) ::InternetCloseHandle(std::exchange(request_, nullptr));
  }
  void CloseAll() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      CloseRequestLocked();
    }
    if (connection_ != nullptr) ::InternetCloseHandle(connection_);
    if (session_ != nullptr) ::InternetCloseHandle(session_);
  }

  static constexpr DWORD kChunkBytes = 16 << 10;

  std::string proxy_;
  DWORD waitMs_ = 60000;
  TargetParts target_;
  std::string verb_;
  std::span<const std::uint8_t> sendBody_;
  bool cookies_ = true;
  bool follow_ = true;
  std::string agent_;
  std::string block_;
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
};

}  // namespace

std::unique_ptr<Exchange> NewWinInetExchange() { return std::make_unique<WinInetExchange>(); }

std::unique_ptr<Exchange> NewExchange(ExchangeApi api) {
  if (api == ExchangeApi::kInet) return NewWinInetExchange();
  return NewWinHttpExchange();
}

// WinINet is taken as present; the system is asked only about WinHTTP.
bool ExchangePlatformReady(ExchangeApi api) { return api == ExchangeApi::kInet || WinHttpReady(); }

}  // namespace qihe
