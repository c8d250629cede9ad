#pragma once
// The program's four globals.
//
// Who touches what (the handover between the window's thread and the
// workers):
//   split_mode, drop_path  the window's thread only. A button press copies
//                          them, with the input boxes' texts, into the job it
//                          starts, so a drop or a mode change during a job
//                          never reaches the running job.
//   job_log                any thread; guarded by its own lock (job_log.h).
//   splitter               made before the window, destroyed after it; each
//                          job works on its own Clone(), made on the window's
//                          thread when the job starts.

#include <cstdint>
#include <memory>

#include "engine/job/file_splitter.h"
#include "platform/types.h"
#include "shell/job_log.h"

namespace qihe {

inline constexpr std::int32_t kSplitByCount = 1;
inline constexpr std::int32_t kSplitBySize = 2;

extern std::int32_t split_mode;  // 1 by count (dxk_1), 2 by size (dxk_2)
extern Text drop_path;           // the last dropped file; "" before the first drop
extern JobLog job_log;           // the running or last job's log, newest line first
extern std::unique_ptr<FileSplitter> splitter;

}  // namespace qihe
