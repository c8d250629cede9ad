#pragma once
// Opening an address with the desktop's default handler (xdg-open on
// Linux; the shell on Windows, which opens only http and https addresses).

#include "platform/types.h"

namespace qihe {

// Starts the default handler for `address` (a program text) and returns at
// once; true when the handler could be started. The address is passed as one
// argument, never through a shell.
bool OpenAddress(const Text& address);

// Opens the local folder `folder` (a program text) in the file manager and
// returns at once; false, opening nothing, when it is no folder.
//   OpenFolder("/home/ann/.local/share/qihe-splitter/files/backup");
bool OpenFolder(const Text& folder);

}  // namespace qihe
