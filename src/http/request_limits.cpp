/*
 * Keeps one set of limits per thread; nested scopes unwind correctly because each one restores the
 * set it replaced.
 */
#include "http/request_limits.h"

namespace qihe {
namespace {
thread_local RequestLimits current;
}  // namespace

const RequestLimits& CurrentRequestLimits() { return current; }

ScopedRequestLimits::ScopedRequestLimits(const RequestLimits& limits) : previous_(current) {
  current = limits;
}

ScopedRequestLimits::~ScopedRequestLimits() { current = previous_; }

}  // namespace qihe
