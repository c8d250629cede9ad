/*
 * Defines the shell's shared globals with their empty starting values.
 */
#include "shell/globals.h"

namespace qihe {

std::int32_t split_mode = 0;
Text drop_path;
JobLog job_log;
std::unique_ptr<FileSplitter> splitter;

}  // namespace qihe
