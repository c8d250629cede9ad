#pragma once
// Limits a caller puts on top of a request routine's own arguments: a
// deadline for the whole exchange, a cap on the bytes received and a flag
// that abandons the exchange from another thread. They apply to every
// HttpRequest and InetRequest that the calling thread makes while a
// ScopedRequestLimits is alive, so the routines keep their argument lists.
//
//   std::atomic<bool> stop{false};
//   ScopedRequestLimits limits({.deadlineMs = 5000, .maxResponseBytes = 64 << 10,
//                               .stop = &stop});
//   Text answer = HttpRequest(address);  // "" when a limit cut it off
//
// An exchange that runs into a limit is cut off at once and fails: no body
// comes back, not even the part that had arrived.

#include <atomic>
#include <cstdint>

namespace qihe {

struct RequestLimits {
  // The whole exchange (resolving, connecting, sending, waiting and reading
  // together) ends this many milliseconds after it started, however the data
  // trickles in. 0: no deadline beyond the routine's own timeout.
  std::int64_t deadlineMs = 0;
  // Bytes received at most, header blocks and body of every hop together.
  // A declared Content-Length beyond it cuts the exchange before the body is
  // read. 0: no cap.
  std::int64_t maxResponseBytes = 0;
  // Once set (from any thread), the exchange in progress ends within about
  // 50 ms and later ones end before they send anything. nullptr: none.
  const std::atomic<bool>* stop = nullptr;
};

// The limits in force on the calling thread (all off unless a
// ScopedRequestLimits says otherwise).
const RequestLimits& CurrentRequestLimits();

// Puts `limits` in force on the calling thread for its own lifetime, then
// restores what was in force before.
class ScopedRequestLimits {
 public:
  explicit ScopedRequestLimits(const RequestLimits& limits);
  ~ScopedRequestLimits();
  ScopedRequestLimits(const ScopedRequestLimits&) = delete;
  ScopedRequestLimits& operator=(const ScopedRequestLimits&) = delete;

 private:
  RequestLimits previous_;
};

}  // namespace qihe
