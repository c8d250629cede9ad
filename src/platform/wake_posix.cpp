/*
 * Keeps the wake-up in one eventfd counter, so several raises before a Clear are seen as one.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/wake.h"

namespace qihe {

WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void WakeSignal::Raise() {
  if (handle_ < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(static_cast<int>(handle_), &one, sizeof one);
}

void WakeSignal::Clear() {
  if (handle_ < 0) return;
  std::uint64_t count = 0;
  // One read takes the whole count; at zero it fails at once instead of blocking.
  [[maybe_unused]] ssize_t n = ::read(static_cast<int>(handle_), &count, sizeof count);
}

}  // namespace qihe
