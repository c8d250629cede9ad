/*
 * Runs the part of an exchange that the Windows backends share, from the limits taken at Open to
 * the final outcome. Open has to come first, since the waits and the watcher work from the limits
 * and start time it records. A backend then starts the watcher, sends, and passes its system calls
 * to ReceiveHeaders and ReceiveBody, which gather the reply in headers_ and body_. The watcher
 * reports through cutOff_, which takes precedence over a failed send or read.
 */
#include <algorithm>
#include <string_view>
#include <utility>

#include "http/windows_exchange.h"
#include "platform/wide_win32.h"

namespace qihe {
namespace {

// The value of a Content-Length line of a header block; -1 when there is none.
std::int64_t DeclaredLength(const std::string& headers) {
  std::size_t at = 0;
  // The search begins at a line break, so the status line is skipped. "Content-Length: 1500" gives
  // 1500; a value without digits gives -1, the same as no such line.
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
      // Stopping just past 2^50 keeps the next multiplication by ten from overflowing, and the
      // result is still a huge length.
      if (value > (std::int64_t{1} << 50)) break;
    }
    return value;
  }
  return -1;
}

}  // namespace

std::string JoinHeaderLines(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& line : lines) {
    if (!block.empty()) block += "\r\n";
    block += line;
  }
  return block;
}

std::string BareHost(const std::string& host) {
  if (host.size() > 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

WindowsExchange::~WindowsExchange() { StopWatcher(); }

bool WindowsExchange::Open() {
  limits_ = CurrentRequestLimits();
  started_ = std::chrono::steady_clock::now();
  return true;
}

std::string WindowsExchange::TakeBodyText() { return std::exchange(body_, {}); }

Bytes WindowsExchange::TakeBodyBytes() {
  Bytes bytes(body_.begin(), body_.end());
  body_.clear();
  return bytes;
}

bool WindowsExchange::LimitReached() const {
  return (limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed)) ||
         (limits_.deadlineMs > 0 && std::chrono::steady_clock::now() >=
                                        started_ + std::chrono::milliseconds(limits_.deadlineMs));
}

std::int64_t WindowsExchange::WaitWithinDeadline(std::int64_t waitMs) const {
  if (limits_.deadlineMs <= 0) return waitMs;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      started_ + std::chrono::milliseconds(limits_.deadlineMs) - std::chrono::steady_clock::now());
  // With 200 ms left, a wait of 60000 becomes 200. Past the deadline the difference is negative
  // and becomes 1, because WinHTTP takes 0 as no timeout.
  return std::max<std::int64_t>(1, std::min<std::int64_t>(waitMs, left.count()));
}

bool WindowsExchange::OverCap(std::uint64_t bytes) const {
  return limits_.maxResponseBytes > 0 &&
         bytes > static_cast<std::uint64_t>(limits_.maxResponseBytes);
}

void WindowsExchange::StartWatcher(std::function<void()> close) {
  if (limits_.stop == nullptr && limits_.deadlineMs <= 0) return;
  watcher_ = std::thread([this, close = std::move(close)] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (LimitReached()) {
        cutOff_ = true;
        // This runs with mutex_ held, so close must not lock it again.
        close();
        return;
      }
      doneCv_.wait_for(lock, kCheckInterval);
    }
  });
}

void WindowsExchange::StopWatcher() {
  {
    // Setting done_ under the lock keeps the watcher from missing the wake-up between its test and
    // its wait. The caller must not hold mutex_ here, or the join could never end.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  doneCv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

std::optional<ExchangeOutcome> WindowsExchange::ReceiveHeaders(const HeaderQuery& query,
                                                               bool headRequest) {
  DWORD bytes = 0;
  // The first query is expected to fail and only report the size. A size of 40 bytes gives 21 wide
  // characters, the spare one a terminator for the search below.
  query(nullptr, &bytes);
  std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
  if (bytes == 0 || !query(raw.data(), &bytes)) return EarlyOutcome(ExchangeOutcome::kNoResponse);
  raw.resize(std::min<std::size_t>(raw.find(L'\0'), bytes / sizeof(wchar_t)));
  if (!TakeHeaders(Narrow(raw, WideFrom::kGbk), headRequest)) return BodyOutcome(false);
  return std::nullopt;
}

// Takes the response's header block; false (and the exchange cut off) when
// it, or the body its Content-Length declares, lies beyond the byte cap.
bool WindowsExchange::TakeHeaders(std::string headers, bool headRequest) {
  headers_ = std::move(headers);
  headerBlock_ = true;
  received_ = headers_.size();
  // A HEAD reply may declare the length of a body it does not send; counting it could trip the cap
  // or make the empty body look broken.
  const std::int64_t declared = headRequest ? -1 : DeclaredLength(headers_);
  declared_ = declared;
  if (OverCap(received_) ||
      (declared > 0 && OverCap(received_ + static_cast<std::uint64_t>(declared)))) {
    cutOff_ = true;
    return false;
  }
  return true;
}

ExchangeOutcome WindowsExchange::ReceiveBody(const ChunkRead& read) {
  bool readFailed = false;
  std::string chunk;
  for (;;) {
    if (!read(chunk)) {
      readFailed = true;
      break;
    }
    if (chunk.empty()) break;
    if (!AppendBody(chunk.data(), chunk.size())) break;
  }
  return BodyOutcome(readFailed);
}

// Appends a chunk of the body; false (and the exchange cut off) past the
// cap, the deadline or the stop flag.
bool WindowsExchange::AppendBody(const char* data, std::size_t n) {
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
ExchangeOutcome WindowsExchange::BodyOutcome(bool readFailed) {
  // Joining first makes cutOff_ final. It is tested before readFailed because a handle closed by
  // the watcher also makes the read fail.
  StopWatcher();
  if (cutOff_) {
    body_.clear();
    return ExchangeOutcome::kCutOff;
  }
  if (readFailed) return ExchangeOutcome::kBodyBroken;
  // 800 bytes of a declared 1000 count as broken, though body_ keeps them.
  if (declared_ >= 0 && body_.size() < static_cast<std::uint64_t>(declared_)) {
    return ExchangeOutcome::kBodyBroken;
  }
  return ExchangeOutcome::kComplete;
}

ExchangeOutcome WindowsExchange::EarlyOutcome(ExchangeOutcome failure) {
  StopWatcher();
  return cutOff_ ? ExchangeOutcome::kCutOff : failure;
}

}  // namespace qihe
