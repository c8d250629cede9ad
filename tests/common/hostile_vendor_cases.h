#pragma once
// The hostile vendor services every face of the window is tried against: one
// table of modes of the stand-in service (vendor_service.py) and what the
// window must show after each. A face's test starts its window against each
// case with HostileLimits in force and checks that the window answers a click
// at once, that every request ends by its deadline, that memory stays low and
// that the advertisement shows exactly where the table says.

#include <string>
#include <vector>

#include "vendor/vendor.h"

namespace qihe::testing {

struct HostileCase {
  const char* name;
  std::vector<std::string> modes;  // lines for VendorService::SetModes
  bool advertisement;              // widened and titled
  bool picture;                    // the picture shows
  bool slowStart;                  // requests are still running when the window takes a click
};

// Deadlines short enough for a table, long enough for a sanitizer build.
inline VendorLimits HostileLimits() {
  VendorLimits limits;
  limits.noticeDeadlineMs = 1000;
  limits.answerDeadlineMs = 1000;
  limits.pictureDeadlineMs = 1500;
  return limits;
}

// The deadline of the request for `path` under `limits`, in seconds.
inline double DeadlineSeconds(const std::string& path, const VendorLimits& limits) {
  if (path.starts_with("/api-index-get_notice_alert")) return limits.noticeDeadlineMs / 1000.0;
  if (path.starts_with("/api-index-get_ad")) return limits.answerDeadlineMs / 1000.0;
  return limits.pictureDeadlineMs / 1000.0;
}

inline const std::vector<HostileCase>& HostileCases() {
  static const std::vector<HostileCase> cases = {
      {"well-behaved", {}, true, true, false},
      {"silent notice", {"notice silent"}, true, true, true},
      {"trickling notice", {"notice trickle"}, true, true, true},
      {"endless notice", {"notice endless"}, true, true, false},
      {"silent answer", {"ad silent"}, false, false, true},
      {"trickling answer", {"ad trickle"}, false, false, true},
      {"endless chunked answer", {"ad endless"}, false, false, false},
      {"oversized answer", {"ad oversized"}, false, false, false},
      {"silent service", {"notice silent", "ad silent", "img silent"}, false, false, true},
      {"deep answer", {"ad deep"}, true, true, false},
      {"long title", {"ad longtitle"}, true, true, false},
      {"silent picture", {"img silent"}, true, false, false},
      {"trickling picture", {"img trickle"}, true, false, false},
      {"endless chunked picture", {"img endless"}, true, false, false},
      {"oversized picture", {"img oversized"}, true, false, false},
  };
  return cases;
}

}  // namespace qihe::testing
