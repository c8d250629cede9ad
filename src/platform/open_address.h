#pragma once
// Opening an address with the desktop's default handler (xdg-open on
// Linux; the shell on Windows, which opens only http and https addresses).

#include "platform/types.h"

namespace qihe {

// Starts the default handler for `address` (a program text) and returns at
// once; true when the handler could be started. The address is passed as one
// argument, never through a shell.
bool OpenAddress(const Text& address);

}  // namespace qihe
