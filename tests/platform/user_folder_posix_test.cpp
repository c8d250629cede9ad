#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/user_folder.h"

namespace qihe {
namespace {

// Sets or clears an environment variable for one scope, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
