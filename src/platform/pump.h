#pragma once
// "Let the window process its pending messages": long loops on the window's
// thread call PumpMessages() after each step. The window installs a hook that
// processes its pending events; without a window the call does nothing.

#include <functional>

namespace qihe {

void SetPumpHook(std::function<void()> hook);
void PumpMessages();

}  // namespace qihe
