// Copies of one expression share its compiled form; each thread works on its
// own copy at the same time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "text/encoding.h"
#include "text/regex_pattern.h"
#include "text/regex_search.h"

namespace qihe {
namespace {

TEST(RegexThreads, CopiesRunConcurrently) {
  RegexPattern shared;
  ASSERT_TRUE(shared.Create("(\\d+) (\\w+)"));
  const Text subject = Gbk("1 个 apple, 22 pears; 333 kiwis");
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives the threads, as they are joined before the function ends.
    threads.emplace_back([&, t] {
      RegexPattern mine = shared;
      for (int round = 0; round < 200; ++round) {
        // "1" gives no match, since the character after its space is not an ASCII word character.
        const bool good = mine.Execute(subject) == 2 && mine.SubMatchText(2, 2) == "kiwis" &&
                          mine.Replace(subject, "[$2]") == Gbk("1 个 apple, [pears]; [kiwis]") &&
                          Utf8ToGbk(ToNative(subject)) == subject;
        RegexSearch search;
        const bool found = search.Create("(\\w+)s\\b", subject) && search.MatchCount() == 2;
        // Each thread writes only its own element of a vector that is already full size, so no
        // lock is needed.
        if (good && found) ++ok[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 200) << t;
}

}  // namespace
}  // namespace qihe
