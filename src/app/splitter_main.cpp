// qihe-splitter: the desktop window. `qihe-splitter [--split | --merge] [FILE]`.
#include "platform/file.h"
#include "shell/run_app.h"

int main(int argc, char** argv) {
  qihe::AllowManyOpenFiles();
  return qihe::RunSplitterApp(argc, argv);
}
