#pragma once
// Environment variables for a test's scope; programs the test starts inherit
// them.

#include <cstdlib>
#include <optional>
#include <string>

namespace qihe::testing {

// Sets `name` to `value`, or removes it when `value` is null.
inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value : "");  // "" removes it
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// Sets or clears an environment variable for one scope, restoring it after.
//
//   { ScopedEnv lang("LANG", "en_US.UTF-8"); RunCli(dir, "--help"); }
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    SetEnv(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { SetEnv(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qihe::testing
