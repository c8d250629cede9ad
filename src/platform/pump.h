#pragma once
// "Let the window process its pending messages": long loops on the window's
// thread call PumpMessages() after each step. The window installs a hook that
// processes its pending events; without a window the call does nothing.
//
// The hook belongs to the thread that installed it; on any other thread (a
// worker making requests) PumpMessages does nothing. A hook that processes
// events is wrapped in Throttled, so that calling PumpMessages after every
// element of a loop costs a countdown, not an event loop pass:
//
//   SetPumpHook(Throttled([] { QCoreApplication::processEvents(); }));
//   for (...) { Step(); PumpMessages(); }

#include <chrono>
#include <functional>

namespace qihe {

inline constexpr std::chrono::milliseconds kPumpInterval{10};

// Installs `hook` for the calling thread (nullptr: none).
void SetPumpHook(std::function<void()> hook);
void PumpMessages();

// `hook` run at most once every `interval` (measured from the end of its last
// run), however often the result is called; the calls in between return at
// once, most of them without reading the clock. The first call runs it. The
// result is for one thread.
std::function<void()> Throttled(std::function<void()> hook,
                                std::chrono::milliseconds interval = kPumpInterval);

}  // namespace qihe
