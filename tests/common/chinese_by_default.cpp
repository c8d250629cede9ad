// Linked into every test program: the tests expect the program's own
// language, Chinese, whatever language the person running them uses. Tests
// of another language set QIHE_LANG (or the language itself) for their scope;
// programs the tests start inherit the setting.
#include "common/scoped_env.h"

namespace {

const bool kChinese = [] {
  qihe::testing::SetEnv("QIHE_LANG", "zh");
  return true;
}();

}  // namespace
