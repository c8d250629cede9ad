// Windows has no descriptor an event loop watches for readability: Handle()
// stays -1 and the owner posts its wake-up to the loop itself.

#include "platform/wake.h"

namespace qihe {

WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;
void WakeSignal::Raise() {}
void WakeSignal::Clear() {}

}  // namespace qihe
