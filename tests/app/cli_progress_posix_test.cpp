// qihe-split's progress on a terminal: what it is doing, the bytes done and
// the total, and the percentage, in the program's language. The terminal is
// the pseudo-terminal `script` gives the program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/support/cli.h"
#include "common/temp_dir.h"

namespace qihe::testing {
namespace {

TEST(CliProgressTest, NamesTheJobTheBytesAndThePercentage) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TempDir dir;
  WriteFile(dir.path() + "/big.bin", Pattern(24 << 20, 3));
  struct Case {
    const char* language;
    const char* args;
    const char* last;  // the line as it stands at the end
  } cases[] = {
      {"zh", "--out o split --count 3 big.bin", "分割 24 MiB / 24 MiB  100%"},
      {"en", "--out o split --count 3 big.bin", "Splitting 24 MiB / 24 MiB  100%"},
      // A merge learns its total part by part: only its name and unit are sure.
      {"en", "merge o/big/big_part1.bin", "Merging "},
      {"zh", "merge --overwrite o/big/big_part1.bin", "合并 "},
  };
  for (const Case& c : cases) {
    const std::string out = dir.path() + "/terminal.txt";
    const std::string command = std::string("cd '") + dir.path() + "' && QIHE_LANG=" + c.language +
                                " script -qec \"'" + QIHE_SPLIT_BIN + "' " + c.args + "\" '" +
                                out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << c.args;
    const std::string terminal = ReadFile(out);
    EXPECT_NE(terminal.find(std::string("\r") + c.last), std::string::npos) << terminal;
  }
}

}  // namespace
}  // namespace qihe::testing
