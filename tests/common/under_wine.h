#pragma once
// Skips a test that Wine can't answer the way Windows does, saying why.
// cmake/wine-run.sh marks the programs it runs; on Linux and on a real
// Windows the test runs.
//
//   TEST(HttpRequest, PostAnswered302IsFollowed) {
//     QIHE_SKIP_UNDER_WINE("Wine's WinHTTP does not follow a 302 after a POST");
//     ...
//   }

#include <gtest/gtest.h>

#include <cstdlib>

namespace qihe {

inline bool UnderWine() { return std::getenv("QIHE_UNDER_WINE") != nullptr; }

}  // namespace qihe

#define QIHE_SKIP_UNDER_WINE(why) \
  if (::qihe::UnderWine()) GTEST_SKIP() << "under Wine: " << (why)
