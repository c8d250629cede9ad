#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/scoped_env.h"
#include "platform/user_folder.h"

namespace qihe {
namespace {

using testing::ScopedEnv;

TEST(UserDataFolder, FollowsXdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {"/x/data", "/home/ann", "/x/data"},
      {nullptr, "/home/ann", "/home/ann/.local/share"},
      {"", "/home/ann/", "/home/ann/.local/share"},
      // A relative XDG_DATA_HOME counts as unset.
      {"rel/data", "/home/ann", "/home/ann/.local/share"},
      {nullptr, "/", "/.local/share"},
      // No usable home: no folder rather than one below the current folder.
      {nullptr, nullptr, ""},
      {nullptr, "ann", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserDataFolder(), c.want) << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)")
                                        << " HOME=" << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace qihe
