#pragma once
// What the Windows backends of Exchange share (exchange_win32 files only):
// the caller's RequestLimits and the watcher thread that keeps them, the
// response as it arrives, and the outcome of reading the body.
//
// The watcher closes the request handle once the deadline passes or the stop
// flag is set: a blocking WinHTTP or WinINet call on a handle that is closed
// returns at once with a failure, which Perform then reports as kCutOff. The
// byte cap is checked against the declared Content-Length before the body is
// read and against every chunk read.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "http/exchange.h"
#include "http/request_limits.h"

namespace qihe {

// The value of a Content-Length line of a header block; -1 when there is none.
inline std::int64_t DeclaredLength(const std::string& headers) {
  std::size_t at = 0;
  while ((at = headers.find("\r\n", at)) != std::string::npos) {
    at += 2;
    static constexpr std::string_view kName = "content-length:";
    if (headers.size() - at < kName.size()) break;
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i) {
      same = static_cast<char>(headers[at + i] >= 'A' && headers[at + i] <= 'Z'
                                   ? headers[at + i] + 32
                                   : headers[at + i]) == kName[i];
    }
    if (!same) continue;
    std::size_t i = at + kName.size();
    while (i < headers.size() && headers[i] == ' ') ++i;
    std::int64_t value = -1;
    for (; i < headers.size() && headers[i] >= '0' && headers[i] <= '9'; ++i) {
      value = (value < 0 ? 0 : value) * 10 + (headers[i] - '0');
      if (value > (std::int64_t{1} << 50)) break;
    }
    return value;
  }
  return -1;
}

class WindowsExchange : public Exchange {
 public:
  // How often the watcher looks at the deadline and the stop flag.
  static constexpr std::chrono::milliseconds kCheckInterval{50};

  ~WindowsExchange() override { StopWatcher(); }

  const std::string& ResponseHeaders() const override { return headers_; }
  bool HeaderBlockArrived() const override { return headerBlock_; }
  std::string TakeBodyText() override { return std::exchange(body_, {}); }
  Bytes TakeBodyBytes() override {
    Bytes bytes(body_.begin(), body_.end());
    body_.clear();
    return bytes;
  }

 protected:
  void StartClock() {
    limits_ = CurrentRequestLimits();
    started_ = std::chrono::steady_clock::now();
  }

  bool LimitReached() const {
    return (limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed)) ||
           (limits_.deadlineMs > 0 && std::chrono::steady_clock::now() >=
                                          started_ + std::chrono::milliseconds(limits_.deadlineMs));
  }

  // `waitMs`, or less when the deadline comes sooner (at least 1 ms): the
  // system's own timeouts then end a wait that the watcher could not cut.
  std::int64_t WaitWithinDeadline(std::int64_t waitMs) const {
    if (limits_.deadlineMs <= 0) return waitMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        started_ + std::chrono::milliseconds(limits_.deadlineMs) -
        std::chrono::steady_clock::now());
    return std::max<std::int64_t>(1, std::min<std::int64_t>(waitMs, left.count()));
  }

  bool OverCap(std::uint64_t bytes) const {
    return limits_.maxResponseBytes > 0 &&
           bytes > static_cast<std::uint64_t>(limits_.maxResponseBytes);
  }

  // Runs `close` (which closes the request handle) on the watcher thread once
  // a limit is reached, unless StopWatcher comes first.
  void StartWatcher(std::function<void()> close) {
    if (limits_.stop == nullptr && limits_.deadlineMs <= 0) return;
    watcher_ = std::thread([this, close = std::move(close)] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        if (LimitReached()) {
          cutOff_ = true;
          close();
          return;
        }
        doneCv_.wait_for(lock, kCheckInterval);
      }
    });
  }

  void StopWatcher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    doneCv_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }

  // Takes the response's header block; false (and the exchange cut off) when
  // it, or the body its Content-Length declares, lies beyond the byte cap.
  bool TakeHeaders(std::string headers, bool headRequest) {
    headers_ = std::move(headers);
    headerBlock_ = true;
    received_ = headers_.size();
    const std::int64_t declared = headRequest ? -1 : DeclaredLength(headers_);
    declared_ = declared;
    if (OverCap(received_) ||
        (declared > 0 && OverCap(received_ + static_cast<std::uint64_t>(declared)))) {
      cutOff_ = true;
      return false;
    }
    return true;
  }

  // Appends a chunk of the body; false (and the exchange cut off) past the
  // cap, the deadline or the stop flag.
  bool AppendBody(const char* data, std::size_t n) {
    received_ += n;
    if (OverCap(received_) || LimitReached()) {
      cutOff_ = true;
      return false;
    }
    if (body_.empty() && declared_ > 0 && declared_ < (std::int64_t{1} << 30)) {
      body_.reserve(static_cast<std::size_t>(declared_));
    }
    body_.append(data, n);
    return true;
  }

  // The outcome once the body loop has ended (`readFailed`: a read refused).
  ExchangeOutcome BodyOutcome(bool readFailed) {
    StopWatcher();
    if (cutOff_) {
      body_.clear();
      return ExchangeOutcome::kCutOff;
    }
    if (readFailed) return ExchangeOutcome::kBodyBroken;
    if (declared_ >= 0 && body_.size() < static_cast<std::uint64_t>(declared_)) {
      return ExchangeOutcome::kBodyBroken;
    }
    return ExchangeOutcome::kComplete;
  }

  // The outcome of a step before the header block arrived.
  ExchangeOutcome EarlyOutcome(ExchangeOutcome failure) {
    StopWatcher();
    return cutOff_ ? ExchangeOutcome::kCutOff : failure;
  }

  RequestLimits limits_;
  std::chrono::steady_clock::time_point started_;
  std::mutex mutex_;  // guards the request handle against the watcher
  std::condition_variable doneCv_;
  bool done_ = false;
  std::atomic<bool> cutOff_ = false;
  std::thread watcher_;

  std::string headers_;
  bool headerBlock_ = false;
  std::string body_;
  std::uint64_t received_ = 0;
  std::int64_t declared_ = -1;
};

// The WinHTTP exchange and its platform check (winhttp_exchange_win32.cpp).
std::unique_ptr<Exchange> NewWinHttpExchange();
bool WinHttpReady();

}  // namespace qihe
