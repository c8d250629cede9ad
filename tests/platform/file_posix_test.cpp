// The file layer against the POSIX calls it stands on: messages, modes,
// holes, pipes and links.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/file_bytes.h"
#include "common/temp_dir.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one works in a temporary folder of its
// own and the names passed to the helpers are relative to it.
class FileTest : public ::testing::Test {
 protected:
  Text Path(const std::string& name) const { return FromNative(dir_.path() + "/" + name); }
  Text Write(const std::string& name, const std::string& content) {
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // a test opens the path.
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << content;
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    return testing::ReadBytes(dir_.path() + "/" + name);
  }
  testing::TempDir dir_;
};

TEST_F(FileTest, DefaultOpenNeedsAnExistingWritableFileAndCreatesNothing) {
  const FileResult<FileHandle> missing = FileOpen(Path("missing"));
  EXPECT_EQ(missing.value, kInvalidHandle);
  EXPECT_EQ(missing.error.code, FileErrorCode::kNotFound);
  EXPECT_EQ(missing.error.message, "No such file or directory");
  EXPECT_FALSE(fs::exists(dir_.path() + "/missing"));
  // An invalid handle reads as an empty file here, so a caller has to look at the open's result to
  // tell a failure from an empty file.
  EXPECT_EQ(FileSize(kInvalidHandle), 0);
  EXPECT_TRUE(FileRead(kInvalidHandle, 4).empty());
}

TEST_F(FileTest, DefaultOpenAsksForWriteAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write to read-only files; nothing to show";
  const Text path = Write("ro", "abc");
  // With the write bits gone only a read-only open can succeed, so the failure of the plain open
  // shows that it asks for more than reading.
  ASSERT_EQ(::chmod((dir_.path() + "/ro").c_str(), 0444), 0);
  EXPECT_EQ(FileOpen(path).value, kInvalidHandle);
  FileHandle h = FileOpen(path, kGenericRead, kShareRead).value;
  EXPECT_NE(h, kInvalidHandle);
  FileClose(h);
}

TEST_F(FileTest, CopyRangeKeepsHolesAndRefusesShortSources) {
  // 3 MiB with data only at the start and in the middle.
  const std::string native = dir_.path() + "/sparse";
  int fd = ::open(native.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  // The data lies at 0 and at 1572864; ftruncate then extends the file to 3145728 bytes. What was
  // never written reads as zeros.
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(::pwrite(fd, "mid", 3, 1536 * 1024), 3);
  ASSERT_EQ(::ftruncate(fd, 3 * 1024 * 1024), 0);
  ::close(fd);

  FileHandle in = FileOpen(FromNative(native), kGenericRead, kShareRead).value;
  FileHandle out = FileOpen(Path("copy"), kGenericWrite, kShareRead, kCreateAlways).value;
  ASSERT_NE(in, kInvalidHandle);
  ASSERT_NE(out, kInvalidHandle);
  std::int64_t last = 0;
  // The offset counts from zero, so 2 starts the copy at the "ad" of "head". The callback gets the
  // bytes copied so far, returns true to go on, and its last call must report the whole length.
  EXPECT_EQ(FileCopyRange(in, 2, out, 3 * 1024 * 1024 - 2,
                          [&](std::int64_t d) {
                            last = d;
                            return true;
                          })
                .code,
            FileErrorCode::kNone);
  EXPECT_EQ(last, 3 * 1024 * 1024 - 2);
  // Starts as the wrong answer, so that kSource below can only come from the call. From offset 1
  // the source has 3145727 bytes left, one fewer than asked for.
  CopySide side = CopySide::kTarget;
  EXPECT_EQ(FileCopyRange(in, 1, out, 3 * 1024 * 1024, {}, &side).code,
            FileErrorCode::kSourceChanged);
  EXPECT_EQ(side, CopySide::kSource);
  FileClose(out);
  FileClose(in);
  const std::string copy = Read("copy");
  // Read after the refused copy as well: that attempt must not have changed the target's length.
  ASSERT_EQ(copy.size(), 3u * 1024 * 1024 - 2);
  EXPECT_EQ(copy.substr(0, 2), "ad");
  // Everything moved forward by the two bytes skipped, so "mid" now stands at 1572862. The search
  // below finds no other byte than zero between "ad" and it.
  EXPECT_EQ(copy.substr(1536 * 1024 - 2, 3), "mid");
  EXPECT_EQ(copy.find_first_not_of('\0', 2), 1536u * 1024 - 2);
}

TEST_F(FileTest, OnlyRegularFilesOpenAsSourcesAndNothingWaits) {
  // A plain blocking open for reading waits until a pipe gets a writer. None ever comes here, so
  // an open that waits would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir_.path() + "/fifo").c_str(), 0644), 0);
  fs::create_directory(dir_.path() + "/dir");
  ::symlink((dir_.path() + "/real").c_str(), (dir_.path() + "/link").c_str());
  // Written after the link that names it, which works because symlink does not check its target.
  Write("real", "abc");
  struct Case {
    Text path;
    FileErrorCode code;
    const char* reason;
  } cases[] = {
      {Path("fifo"), FileErrorCode::kNotAFile, "is a pipe, not a regular file"},
      {"/dev/null", FileErrorCode::kNotAFile, "is a device, not a regular file"},
      {Path("dir"), FileErrorCode::kIsFolder, "Is a directory"},
      {Path("missing"), FileErrorCode::kNotFound, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const FileResult<FileHandle> opened = OpenRegularFile(c.path);
    EXPECT_EQ(opened.value, kInvalidHandle) << c.path;
    EXPECT_EQ(opened.error.code, c.code) << c.path;
    EXPECT_EQ(opened.error.message, c.reason) << c.path;
  }
  // What stands at a name says why it is no file, without opening it.
  const FileResult<PathKind> pipeKind = KindOf(Path("fifo"));
  // KindOf can give a kind and a reason together: the pipe exists, and the message tells why it is
  // no file. For a link it reports the link itself, and without an error.
  EXPECT_EQ(pipeKind.value, PathKind::kOther);
  EXPECT_EQ(pipeKind.error.message, "is a pipe, not a regular file");
  EXPECT_EQ(KindOf(Path("link")).value, PathKind::kLink);
  EXPECT_TRUE(KindOf(Path("link")).Ok());
  // The general open does not wait on a pipe without a writer either.
  FileHandle pipe = FileOpen(Path("fifo"), kGenericRead, kShareRead).value;
  // Nothing is expected of the handle; that the open came back at all is the check.
  FileClose(pipe);
  FileHandle linked = OpenRegularFile(Path("link")).value;
  ASSERT_NE(linked, kInvalidHandle) << "a link to a regular file is that file";
  EXPECT_EQ(FileSize(linked), 3);
  FileClose(linked);
}

// A set's members open only as the regular files themselves: a link, to a
// file or to a folder, is refused with a reason, never followed.
TEST_F(FileTest, OpeningWithoutFollowingRefusesLinks) {
  Write("real", "abc");
  fs::create_directory(dir_.path() + "/dir");
  ::symlink((dir_.path() + "/real").c_str(), (dir_.path() + "/link").c_str());
  ::symlink((dir_.path() + "/dir").c_str(), (dir_.path() + "/dirlink").c_str());
  ::symlink((dir_.path() + "/nowhere").c_str(), (dir_.path() + "/dangling").c_str());
  // The dangling link must give kLink and not kNotFound, and the link to a folder must not give
  // kIsFolder: the name itself is judged, not what it leads to.
  for (const char* name : {"link", "dirlink", "dangling"}) {
    const FileResult<FileHandle> opened = OpenRegularFileNoFollow(Path(name));
    EXPECT_EQ(opened.value, kInvalidHandle) << name;
    EXPECT_EQ(opened.error.code, FileErrorCode::kLink) << name;
    EXPECT_EQ(opened.error.message, "is a symbolic link, which is not followed") << name;
  }
  EXPECT_EQ(OpenRegularFileNoFollow(Path("dir")).error.code, FileErrorCode::kIsFolder);
  FileHandle real = OpenRegularFileNoFollow(Path("real")).value;
  ASSERT_NE(real, kInvalidHandle);
  EXPECT_EQ(FileSize(real), 3);
  FileClose(real);
}

// Temporaries are private until their writer sets the mode a new file gets:
// 0666 less the umask.
TEST_F(FileTest, TemporariesArePrivateAndNewFilesFollowTheUmask) {
  for (const mode_t mask : {022, 027, 077, 0}) {
    // The umask belongs to the whole process. It is put back before the first ASSERT, so that a
    // failure cannot leave it changed for later tests. The masks 022, 027, 077 and 0 give 0644,
    // 0640, 0600 and 0666.
    const mode_t before = ::umask(mask);
    EXPECT_EQ(NewFileMode(), 0666u & ~static_cast<unsigned>(mask)) << std::oct << mask;
    Text temp;
    FileHandle h = CreateTempBeside(Path("out.bin"), &temp).value;
    ::umask(before);
    ASSERT_NE(h, kInvalidHandle);
    // Under mask 0 nothing is taken away from the requested mode, so 0600 there shows that the
    // temporary itself asks for private access.
    EXPECT_EQ(FileMode(h), 0600u) << std::oct << mask;
    FileClose(h);
    ASSERT_TRUE(RemoveFile(temp).Ok());
  }
}

TEST_F(FileTest, TemporariesAreNewFilesNamedAfterTheirTarget) {
  Text temp;
  FileHandle h = CreateTempBeside(Path("out.zip"), &temp).value;
  ASSERT_NE(h, kInvalidHandle);
  FileClose(h);
  const std::string name = fs::path(ToNative(temp)).filename().string();
  EXPECT_TRUE(IsTempOf(FromNative(name), "out.zip")) << name;
  // A target whose name is only the beginning of the real one must not claim the temporary. The
  // three names after it are near misses: a tail of three characters, a tail with '!' in it, and
  // no leading dot.
  EXPECT_FALSE(IsTempOf(FromNative(name), "out.zi"));
  EXPECT_FALSE(IsTempOf(".out.zip.part-abc", "out.zip"));
  EXPECT_FALSE(IsTempOf(".out.zip.part-abc!ef", "out.zip"));
  EXPECT_FALSE(IsTempOf("out.zip.part-abcdef", "out.zip"));

  // Set aside and put back: a second name for the same file, links kept as links.
  Write("keep", "old");
  ::symlink("keep", (dir_.path() + "/ln").c_str());
  // Each pass sets the name aside, puts a new file in its place, then moves the old one back. The
  // "ln" pass must replace the link and not write through it, or "keep" would no longer hold "old"
  // at the end.
  for (const char* n : {"keep", "ln"}) {
    Text aside;
    ASSERT_TRUE(SetAside(Path(n), &aside).Ok()) << n;
    EXPECT_TRUE(IsTempOf(FromNative(fs::path(ToNative(aside)).filename().string()), n));
    ASSERT_TRUE(WriteWholeFile(temp, ToBytes("new")).Ok());
    ASSERT_TRUE(ReplaceFile(temp, Path(n)).Ok());
    EXPECT_TRUE(ReplaceFile(aside, Path(n)).Ok());
    EXPECT_FALSE(fs::exists(ToNative(aside)));
    // ReplaceFile takes its source name away, as the check above shows for aside, so the next pass
    // gets a new temporary.
    h = CreateTempBeside(Path("out.zip"), &temp).value;
    FileClose(h);
  }
  EXPECT_TRUE(fs::is_symlink(dir_.path() + "/ln"));
  EXPECT_EQ(Read("keep"), "old");
}

TEST_F(FileTest, NativeNamesThatAreNotUtf8KeepEveryByte) {
  // Each name differs from the others in its bytes, though a lenient decoder could merge some. F4
  // 90 80 80 would stand for U+110000, past the last Unicode code point.
  const std::string names[] = {
      "caf\xe9.bin",           // Latin-1
      "caf\xef\xbf\xbd.bin",   // the replacement letter itself, a different file
      "\xef\x9f\xa9",          // a genuine letter of the escape range
      "\xc0\x80\xed\xa0\x80",  // overlong and surrogate forms
      "\xf4\x90\x80\x80x\xff", "plain ascii", "备份",
  };
  std::vector<Text> texts;
  for (const std::string& n : names) {
    const Text t = FromNative(n);
    EXPECT_EQ(ToNative(t), n);
    for (const Text& other : texts) EXPECT_NE(t, other) << "two names, one text";
    texts.push_back(t);
    // The file is created through the program text and read back through the native bytes, so the
    // name on disk has to match exactly. Its own name as content shows up any two names that share
    // a file.
    ASSERT_TRUE(WriteWholeFile(FromNative(dir_.path() + "/" + n), ToBytes(n)).Ok());
    EXPECT_EQ(Read(n), n);
  }
  // A name that is valid GBK gets its ordinary bytes, so it equals the same text written in the
  // program.
  EXPECT_EQ(FromNative("备份"), Gbk("备份"));
}

TEST(PathRootPosixTest, OnlyASlashIsARoot) {
  // The result is the length of the root, so 0 marks a relative path, and the empty path counts as
  // one.
  EXPECT_EQ(PathRootSize("/a/b"), 1u);
  EXPECT_EQ(PathRootSize("C:/a"), 0u) << "a drive letter is a relative name here";
  EXPECT_EQ(PathRootSize("a/b"), 0u);
  EXPECT_EQ(PathRootSize(""), 0u);
}

}  // namespace
}  // namespace qihe
