#pragma once
// What the Windows backends of Exchange share (exchange_win32 files only):
// the caller's RequestLimits and the watcher thread that keeps them, the
// response as it arrives, and the steps that read it. Each backend brings
// its system calls as small steps: a raw header query and a chunk read.
//
// The watcher closes the request handle once the deadline passes or the stop
// flag is set: a blocking WinHTTP or WinINet call on a handle that is closed
// returns at once with a failure, which Perform then reports as kCutOff. The
// byte cap is checked against the declared Content-Length before the body is
// read and against every chunk read.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/exchange.h"
#include "http/request_limits.h"

namespace qihe {

// The caller's header lines as one block, "\r\n" between the lines.
//   JoinHeaderLines({"A: 1", "B: 2"}) == "A: 1\r\nB: 2"
std::string JoinHeaderLines(const std::vector<std::string>& lines);

// A host as the system's connect call takes it: an IPv6 address without its
// brackets, any other host as it is.
//   BareHost("[::1]") == "::1"
std::string BareHost(const std::string& host);

class WindowsExchange : public Exchange {
 public:
  // How often the watcher looks at the deadline and the stop flag.
  static constexpr std::chrono::milliseconds kCheckInterval{50};

  ~WindowsExchange() override;

  // Starts the clock of the deadline; nothing of the system is touched yet.
  bool Open() final;

  const std::string& ResponseHeaders() const override { return headers_; }
  bool HeaderBlockArrived() const override { return headerBlock_; }
  std::string TakeBodyText() override;
  Bytes TakeBodyBytes() override;

 protected:
  // The system's raw header query (the header block, "\r\n"-separated, in
  // UTF-16): with a null buffer it sets `bytes` to the size it needs; false
  // when it refuses.
  using HeaderQuery = std::function<bool(wchar_t* buffer, DWORD* bytes)>;
  // Reads one chunk of the body into `chunk` (empty at the end of the body);
  // false when the system refuses the read.
  using ChunkRead = std::function<bool(std::string& chunk)>;

  bool LimitReached() const;

  // `waitMs`, or less when the deadline comes sooner (at least 1 ms): the
  // system's own timeouts then end a wait that the watcher could not cut.
  std::int64_t WaitWithinDeadline(std::int64_t waitMs) const;

  // Runs `close` (which closes the request handle) on the watcher thread once
  // a limit is reached, unless StopWatcher comes first.
  void StartWatcher(std::function<void()> close);
  void StopWatcher();

  // Takes the response's header block through `query` (code page 936). Its
  // outcome when the exchange ends here: no block (kNoResponse, or kCutOff
  // when the watcher closed the request), or a block or declared body beyond
  // the byte cap (kCutOff). Nothing when the body is to be read.
  std::optional<ExchangeOutcome> ReceiveHeaders(const HeaderQuery& query, bool headRequest);

  // Reads the body chunk by chunk until it ends, a read is refused or a
  // limit is reached; the exchange's outcome.
  ExchangeOutcome ReceiveBody(const ChunkRead& read);

  // The outcome of a step before the header block arrived.
  ExchangeOutcome EarlyOutcome(ExchangeOutcome failure);

  std::mutex mutex_;  // guards the request handle against the watcher

 private:
  bool OverCap(std::uint64_t bytes) const;
  bool TakeHeaders(std::string headers, bool headRequest);
  bool AppendBody(const char* data, std::size_t n);
  ExchangeOutcome BodyOutcome(bool readFailed);

  RequestLimits limits_;
  std::chrono::steady_clock::time_point started_;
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
