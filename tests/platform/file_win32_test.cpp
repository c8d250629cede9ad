// The file layer's Windows backend: share modes, set locks, copies and
// renames, with names outside ASCII.
#include <gtest/gtest.h>
#include <windows.h>
#undef ReplaceFile  // the file layer's own ReplaceFile is tested here, not the Win32 macro

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

// Runs the file layer against real files in a scratch folder that each FileWin32Test case gets for
// itself. SetUp keeps that folder in two forms: dir_ for std::filesystem and direct Win32 calls,
// and root_ as the Text the file layer takes, from which Path builds names. Going in by one form
// and checking by the other lets a test judge the layer from outside. Handles have to be closed
// before a test ends, because an open one can keep TearDown from removing the folder. The path
// root table touches no files and needs no fixture.
class FileWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps overlapping runs, or a folder an earlier run left behind, from
    // mixing files with this one, since create_directories accepts a folder that exists.
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("qihe-test-" + std::to_string(seed()));
    fs::create_directories(dir_);
    // The generic form has "/" between folders, which Path and the rfind('/') calls below rely on.
    // A char8_t string doesn't convert to std::string, hence the copy through iterators.
    const std::u8string utf8 = dir_.generic_u8string();
    root_ = FromNative(std::string(utf8.begin(), utf8.end()));
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Text Path(const char* utf8Name) const { return root_ + "/" + Gbk(utf8Name); }

  fs::path dir_;
  Text root_;
};

Bytes Pattern(std::size_t size) {
  Bytes data(size);
  // 31 is odd, so 256 bytes in a row all differ and then repeat: byte 0 is 7, byte 1 is 38, byte 9
  // is 286 - 256 = 30. Data taken from a wrong offset shows up unless it is off by a multiple of
  // 256.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return data;
}

// A set's member opens only as the file itself: a symbolic link (a reparse
// point) is refused with a reason, never followed; a plain file opens.
TEST_F(FileWin32Test, OpeningWithoutFollowingRefusesLinks) {
  ASSERT_TRUE(WriteWholeFile(Path("real.bin"), Pattern(10)).Ok());
  FileHandle real = OpenRegularFileNoFollow(Path("real.bin")).value;
  ASSERT_NE(real, kInvalidHandle);
  EXPECT_EQ(FileSize(real), 10);
  FileClose(real);
  // The link's own path comes first, its target second. Making links can need a right this account
  // lacks, so a failure skips the test.
  if (!::CreateSymbolicLinkW((dir_ / "link.bin").c_str(), (dir_ / "real.bin").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic links here: error " << ::GetLastError();
  }
  // Following the link must work first; otherwise the refusal below could come from a broken link.
  FileHandle followed = OpenRegularFile(Path("link.bin")).value;
  if (followed == kInvalidHandle) GTEST_SKIP() << "this system's links lead nowhere";
  FileClose(followed);
  const FileResult<FileHandle> link = OpenRegularFileNoFollow(Path("link.bin"));
  EXPECT_EQ(link.value, kInvalidHandle);
  EXPECT_EQ(link.error.code, FileErrorCode::kLink);
  EXPECT_EQ(link.error.message, "is a link or junction, which is not followed");
}

TEST_F(FileWin32Test, ShareModesAsGiven) {
  const Text name = Path("分割.bin");
  ASSERT_TRUE(WriteWholeFile(name, Pattern(100)).Ok());
  FileHandle exclusive = FileOpen(name).value;  // read/write, shares nothing
  ASSERT_NE(exclusive, kInvalidHandle);
  // Windows checks both sides: this open offers to share reading, but the first handle shares
  // nothing.
  const FileResult<FileHandle> shared = FileOpen(name, kGenericRead, kShareRead);
  EXPECT_EQ(shared.value, kInvalidHandle);
  EXPECT_EQ(shared.error.code, FileErrorCode::kBusy);
  EXPECT_EQ(OpenRegularFile(name).value, kInvalidHandle);
  FileClose(exclusive);

  FileHandle reader = OpenRegularFile(name).value;  // shares reading only
  ASSERT_NE(reader, kInvalidHandle);
  FileHandle second = FileOpen(name, kGenericRead, kShareRead).value;
  EXPECT_NE(second, kInvalidHandle);
  // What the writer offers to share doesn't help, as the handles already open don't allow writing.
  EXPECT_EQ(FileOpen(name, kGenericWrite, kShareRead | kShareWrite).value, kInvalidHandle);
  FileClose(second);
  FileClose(reader);

  const FileResult<FileHandle> missing = FileOpen(Path("没有.bin"));
  EXPECT_EQ(missing.value, kInvalidHandle);
  EXPECT_EQ(missing.error.code, FileErrorCode::kNotFound);
  EXPECT_FALSE(missing.error.message.empty());
  const FileResult<FileHandle> folder = OpenRegularFile(root_);
  EXPECT_EQ(folder.value, kInvalidHandle);
  EXPECT_EQ(folder.error.code, FileErrorCode::kIsFolder);
}

TEST_F(FileWin32Test, CopyRangeIntoATemporaryThenReplace) {
  const Bytes data = Pattern(3 * 1024 * 1024 + 7);
  const Text source = Path("源文件.zip");
  const Text part = Path("源文件_part1.zip");
  ASSERT_TRUE(WriteWholeFile(source, data).Ok());
  ASSERT_TRUE(WriteWholeFile(part, {1, 2, 3}).Ok());  // replaced below

  FileHandle in = OpenRegularFile(source).value;
  ASSERT_NE(in, kInvalidHandle);
  Text temp;
  // The temporary is made in the target's folder, so the later replace stays on one volume.
  FileHandle out = CreateTempBeside(part, &temp).value;
  ASSERT_NE(out, kInvalidHandle);
  EXPECT_TRUE(IsTempOf(temp.substr(temp.rfind('/') + 1), Gbk("源文件_part1.zip")))
      << ToNative(temp);
  std::int64_t progress = 0;
  const std::int64_t length = 2 * 1024 * 1024 + 3;
  // The callback gets a running total counted from the start of the range, not of the file, so its
  // last value is length.
  EXPECT_TRUE(FileCopyRange(in, 1000, out, length, [&](std::int64_t done) {
                progress = done;
                return true;
              }).Ok());
  EXPECT_EQ(progress, length);
  // A source shorter than asked is told apart from a failing target.
  CopySide side = CopySide::kTarget;
  // Ten bytes are left from this offset and 20 are asked for.
  EXPECT_EQ(FileCopyRange(in, static_cast<std::int64_t>(data.size()) - 10, out, 20, {}, &side).code,
            FileErrorCode::kSourceChanged);
  EXPECT_EQ(side, CopySide::kSource);
  // Stopping a copy.
  EXPECT_EQ(FileCopyRange(in, 0, out, 10, [](std::int64_t) { return false; }).code,
            FileErrorCode::kCancelled);
  EXPECT_TRUE(SyncFile(out).Ok());
  // Closed before the replace, since Windows refuses to rename a file held open without delete
  // sharing.
  FileClose(out);
  FileClose(in);

  ASSERT_TRUE(ReplaceFile(temp, part).Ok());
  Bytes copy = ReadWholeFile(part);
  // The two failed copies may have written bytes after the first range, so the comparison covers
  // the first length bytes.
  copy.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(copy, Bytes(data.begin() + 1000, data.begin() + 1000 + length));
  EXPECT_FALSE(FileExists(temp));

  FileHandle r = FileOpen(source, kGenericRead, kShareRead).value;
  // The position counts from 1, unlike FileCopyRange's offset: 5 and 3 give data[4] to data[6].
  EXPECT_EQ(FileReadAt(r, 5, 3), Bytes(data.begin() + 4, data.begin() + 7));
  FileClose(r);
}

TEST_F(FileWin32Test, OneLockPerSet) {
  const Text lock = Path(".备份.lock");
  FileHandle first = LockFile(lock).value;
  ASSERT_NE(first, kInvalidHandle);
  // Refused even within one process, so the lock belongs to the handle.
  const FileResult<FileHandle> busy = LockFile(lock);
  EXPECT_EQ(busy.value, kInvalidHandle);
  EXPECT_EQ(busy.error.code, FileErrorCode::kBusy);
  UnlockFile(first, lock);
  EXPECT_FALSE(FileExists(lock));
  FileHandle again = LockFile(lock).value;
  EXPECT_NE(again, kInvalidHandle);
  UnlockFile(again, lock);
}

TEST_F(FileWin32Test, NamesKindsAndFolders) {
  const Text name = Path("备份.2024.zip");
  ASSERT_TRUE(WriteWholeFile(name, Pattern(10)).Ok());
  EXPECT_EQ(KindOf(name).value, PathKind::kFile);
  EXPECT_EQ(KindOf(root_).value, PathKind::kFolder);
  EXPECT_EQ(KindOf(Path("无")).value, PathKind::kMissing);
  EXPECT_TRUE(CreateFolder(Path("子")).Ok());
  EXPECT_TRUE(FolderExists(Path("子")));
  Text aside;
  ASSERT_TRUE(SetAside(name, &aside).Ok());
  std::vector<Text> names = ListFolder(root_).value;
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], aside.substr(aside.rfind('/') + 1));
  EXPECT_TRUE(RemoveFile(aside).Ok());
  EXPECT_TRUE(RemoveFolder(Path("子")).Ok());
  // The executable's folder, with "/" between folders.
  const Text program = ProgramFolder();
  EXPECT_TRUE(FolderExists(program)) << ToNative(program);
  EXPECT_EQ(program.find('\\'), Text::npos) << ToNative(program);
}

// Absolute paths on Windows start at a drive or a share; folders are made
// below that root, never at it.
TEST(PathRootWin32Test, DrivesAndSharesAreRoots) {
  struct Case {
    const char* path;
    // Counts the leading characters that form the root, with the slash after it if there is one:
    // "//srv/share/x" gives 2 + 3 + 1 + 5 + 1 = 12. 0 means no absolute root, as for "C:a", which
    // depends on the drive's current folder.
    std::size_t root;
  } cases[] = {
      {"C:/a/b", 3},         {"c:\\a", 3},        {"C:", 0},    {"C:a", 0}, {"/a", 1},
      {"//srv/share/x", 12}, {"//srv/share", 11}, {"//srv", 0}, {"a/b", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PathRootSize(c.path), c.root) << c.path;
}

TEST_F(FileWin32Test, MakeFoldersStartsBelowTheDrive) {
  // The test needs a temporary folder on a drive letter, where "C:/" makes 3.
  ASSERT_EQ(PathRootSize(root_), 3u) << ToNative(root_);
  EXPECT_TRUE(MakeFolders(Path("新/a/")).Ok());
  // The u8 literal is read as UTF-8 whatever the system's code page.
  EXPECT_TRUE(fs::is_directory(dir_ / fs::path(u8"新") / "a"));
  EXPECT_TRUE(FolderIsWritable(Path("新")));
  EXPECT_FALSE(FolderIsWritable(Path("missing")));
}

}  // namespace
}  // namespace qihe
