#pragma once
// The program's start and exit: makes `splitter`, shows the window, runs its
// created handler and the message loop, and releases the globals at the end.

namespace qihe {

// `qihe-splitter [FILE]`: FILE, when given, is taken as if it had been dropped.
int RunSplitterApp(int argc, char** argv);

}  // namespace qihe
