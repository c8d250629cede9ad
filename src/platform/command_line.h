#pragma once
// What a command-line program gets from the system: its arguments, the
// current folder and whether a terminal is watching.

#include <string>
#include <vector>

namespace qihe {

// The program's arguments, without its own name, as native strings (UTF-8;
// what FromNative takes). On Windows they come from the wide command line,
// so names outside the ANSI code page arrive intact.
//   int main(int argc, char** argv) { auto args = CommandLineArgs(argc, argv); }
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// `path` (native) made absolute against the current folder; unchanged when
// it is absolute already or the current folder can't be read.
//   AbsolutePath("a.zip") == "/home/me/a.zip"   (Windows: "C:/Users/me/a.zip")
std::string AbsolutePath(const std::string& path);

// Whether standard error goes to a terminal (a console on Windows).
bool ErrorIsTerminal();

}  // namespace qihe
