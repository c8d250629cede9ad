// qihe-splitter: the desktop window. `qihe-splitter [--split | --merge] [FILE]`.
#include "shell/run_app.h"

int main(int argc, char** argv) { return qihe::RunSplitterApp(argc, argv); }
