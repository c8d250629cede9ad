#include "platform/pump.h"

#include <utility>

namespace qihe {
namespace {
// Installed once by the window before any work starts, called on the window's
// thread only; no locking is needed.
std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void SetPumpHook(std::function<void()> hook) { Hook() = std::move(hook); }

void PumpMessages() {
  if (Hook()) Hook()();
}

}  // namespace qihe
