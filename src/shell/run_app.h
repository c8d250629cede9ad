#pragma once
// The window program's entry, the same on every system.

namespace qihe {

// `qihe-splitter [--split | --merge] [--] [FILE]`: opens the window, FILE
// taken as if it had been dropped. Returns 0 when the window was closed (or
// help or the version was printed) and 2 when the command line was not
// understood.
//
//   int main(int argc, char** argv) { return qihe::RunSplitterApp(argc, argv); }
int RunSplitterApp(int argc, char** argv);

}  // namespace qihe
