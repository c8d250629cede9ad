// The join page is copied into a set's folder, where anything may already
// stand at its name, a link that came with a received set among them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"
#include "engine/job/join_page.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing page fails the comparisons below
// instead of matching.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each case puts one kind of thing at the target name, copies the page over it, then checks the
// result, the file outside and what the set's folder holds.
TEST(JoinPageTest, ReplacesWhatStandsAtItsNameButNeverWritesThroughALinkOrOverAFolder) {
  enum class There { kNothing, kFile, kLinkToOutside, kFolder };
  struct Case {
    const char* name;
    There there;
    bool written;
  } cases[] = {
      {"nothing", There::kNothing, true},
      {"an older page", There::kFile, true},
      {"a link to a file outside the set", There::kLinkToOutside, true},
      {"a folder", There::kFolder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the target left by one case can't stand in the way of the
    // next.
    testing::TempDir dir;
    const fs::path root(dir.path());
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // copy reads them.
    std::ofstream(root / "page.html", std::ios::binary) << "<!doctype html><p>page";
    std::ofstream(root / "outside.txt", std::ios::binary) << "not the set's own";
    fs::create_directory(root / "set");
    const fs::path target = root / "set" / "qihe-join.html";
    if (c.there == There::kFile) std::ofstream(target, std::ios::binary) << "old";
    if (c.there == There::kLinkToOutside) fs::create_symlink(root / "outside.txt", target);
    if (c.there == There::kFolder) fs::create_directory(target);

    const FileError e =
        CopyJoinPage(FromNative((root / "page.html").string()), FromNative(target.string()));

    EXPECT_EQ(e.Ok(), c.written) << e.message;
    EXPECT_EQ(Contents(root / "outside.txt"), "not the set's own");
    if (c.written) {
      // Reading the target follows a link, so the contents alone would also match if the page had
      // been written through it.
      EXPECT_FALSE(fs::is_symlink(target));
      EXPECT_EQ(Contents(target), "<!doctype html><p>page");
    } else {
      EXPECT_TRUE(fs::is_directory(target));
    }
    // No temporary is left behind either way.
    int files = 0;
    // The one entry is the target itself, page or folder; page.html and outside.txt lie a level
    // up.
    for (const auto& entry : fs::directory_iterator(root / "set")) files += entry.exists() ? 1 : 0;
    EXPECT_EQ(files, 1);
  }
}

}  // namespace
}  // namespace qihe
