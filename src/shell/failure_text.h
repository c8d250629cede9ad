#pragma once
// The text a face shows for a job that did not succeed.

#include "engine/job_outcome.h"
#include "platform/types.h"

namespace qihe {

// The line the engine left for `outcome` in `log` (which was `before` when
// the job started); "" when the job left none.
//
//   JobOutcome r = splitter.SplitByCount("/d/a.zip", 3, log);
//   FailureText(r, log, "")  // "无法打开文件 /d/a.zip (No such file ...)" (GBK)
inline Text FailureText(const JobOutcome& outcome, const Text& log, const Text& before) {
  // Until the engine names the line itself (JobOutcomeLine), it is the newest
  // line the job added.
  (void)outcome;
  if (log == before) return {};
  return log.substr(0, log.find("\r\n"));
}

}  // namespace qihe
