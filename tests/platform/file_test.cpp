#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  Text Path(const std::string& name) const { return FromNative(dir_.path() + "/" + name); }
  Text Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << content;
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_.path() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing::TempDir dir_;
};

TEST_F(FileTest, DefaultOpenNeedsAnExistingWritableFileAndCreatesNothing) {
  EXPECT_EQ(FileOpen(Path("missing")), kInvalidHandle);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir_.path() + "/missing"));
  EXPECT_EQ(FileSize(kInvalidHandle), 0);
  EXPECT_TRUE(FileRead(kInvalidHandle, 4).empty());
}

TEST_F(FileTest, DefaultOpenAsksForWriteAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write to read-only files; nothing to show";
  const Text path = Write("ro", "abc");
  ASSERT_EQ(::chmod((dir_.path() + "/ro").c_str(), 0444), 0);
  EXPECT_EQ(FileOpen(path), kInvalidHandle);
  FileHandle h = FileOpen(path, kGenericRead, kShareRead);
  EXPECT_NE(h, kInvalidHandle);
  FileClose(h);
}

TEST_F(FileTest, ExclusiveOpensConflictAndSharedReadsDoNot) {
  const Text path = Write("held", "abc");
  FileHandle first = FileOpen(path);
  ASSERT_NE(first, kInvalidHandle);
  EXPECT_EQ(FileOpen(path), kInvalidHandle) << "a second exclusive open must fail";
  EXPECT_EQ(FileOpen(path, kGenericRead, kShareRead), kInvalidHandle);
  FileClose(first);

  FileHandle reader1 = FileOpen(path, kGenericRead, kShareRead);
  FileHandle reader2 = FileOpen(path, kGenericRead, kShareRead);
  EXPECT_NE(reader1, kInvalidHandle);
  EXPECT_NE(reader2, kInvalidHandle);
  EXPECT_EQ(FileOpen(path), kInvalidHandle) << "readers hold the file against a writer";
  FileClose(reader1);
  FileClose(reader2);
  FileHandle again = FileOpen(path);
  EXPECT_NE(again, kInvalidHandle);
  FileClose(again);
}

TEST_F(FileTest, GivenArgumentsTakeEffectEvenWhenZero) {
  const Text path = Write("f", "abc");
  // Share given as 0 is exclusive even for a read-only open.
  FileHandle h = FileOpen(path, kGenericRead, 0u);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileOpen(path, kGenericRead, kShareRead), kInvalidHandle);
  EXPECT_NE(FileWrite(h, ToBytes("x")), 0u) << "read access alone must not write";
  FileClose(h);
  EXPECT_EQ(Read("f"), "abc");

  // Disposition given: create a new file, truncate one.
  FileHandle created = FileOpen(Path("new"), kGenericWrite, 0u, kCreateNew);
  ASSERT_NE(created, kInvalidHandle);
  FileClose(created);
  EXPECT_EQ(FileOpen(Path("new"), kGenericWrite, 0u, kCreateNew), kInvalidHandle);
  FileHandle truncated = FileOpen(path, kGenericWrite, 0u, kCreateAlways, 0u);
  ASSERT_NE(truncated, kInvalidHandle);
  FileClose(truncated);
  EXPECT_EQ(Read("f"), "");
}

TEST_F(FileTest, ReadAtCountsFromOneAndStopsAtTheEnd) {
  const Text path = Write("data", "0123456789");
  FileHandle h = FileOpen(path);
  ASSERT_NE(h, kInvalidHandle);
  struct Case {
    std::int64_t position, count;
    std::string expected;
  } cases[] = {
      {1, 3, "012"}, {8, 100, "789"}, {10, 1, "9"}, {11, 5, ""}, {100, 5, ""}, {0, 5, ""},
      {1, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToText(FileReadAt(h, c.position, c.count)), c.expected)
        << "position " << c.position << " count " << c.count;
  }
  EXPECT_EQ(FileSize(h), 10);
  EXPECT_EQ(FileSeek(h, 4), 4);
  EXPECT_EQ(ToText(FileRead(h, 2)), "45");
  FileClose(h);
}

TEST_F(FileTest, WriteReportsSuccessAndEmptyWritesNothing) {
  const Text path = Write("out", "keep");
  FileHandle h = FileOpen(path);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileWrite(h, {}), 0u);
  EXPECT_EQ(Read("out"), "keep");
  FileSeek(h, 0, kFileEnd);
  EXPECT_EQ(FileWrite(h, ToBytes("!")), 0u);
  FileClose(h);
  EXPECT_EQ(Read("out"), "keep!");
  EXPECT_NE(FileWrite(kInvalidHandle, ToBytes("x")), 0u);
}

TEST_F(FileTest, MakeFoldersCreatesUpToTheLastSlash) {
  EXPECT_TRUE(MakeFolders(Path("a/b/")));
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/a/b"));
  EXPECT_TRUE(MakeFolders(Path("c/d")));
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/c"));
  EXPECT_FALSE(fs::exists(dir_.path() + "/c/d"));
  EXPECT_TRUE(MakeFolders(Path("a/b/")));  // existing folders are fine

  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  EXPECT_FALSE(MakeFolders("rel/x/"));
  EXPECT_FALSE(fs::exists(dir_.path() + "/rel"));
  fs::current_path(cwd);
}

TEST_F(FileTest, WholeFileOperations) {
  EXPECT_TRUE(ReadWholeFile(Path("none")).empty());
  EXPECT_TRUE(WriteWholeFile(Path("w"), ToBytes(std::string("a\0b", 3))));
  EXPECT_EQ(ToText(ReadWholeFile(Path("w"))), std::string("a\0b", 3));
  EXPECT_TRUE(WriteWholeFile(Path("w"), {}));
  EXPECT_TRUE(FileExists(Path("w")));
  EXPECT_EQ(Read("w"), "");
  CreateFolder(Path("sub"));
  EXPECT_FALSE(FileExists(Path("sub"))) << "a folder is not a file";
  EXPECT_TRUE(FolderExists(Path("sub")));
  EXPECT_FALSE(WriteWholeFile(Path("sub"), ToBytes("x")));
  EXPECT_FALSE(ProgramFolder().empty());
  EXPECT_NE(ProgramFolder().back(), '/');
  EXPECT_TRUE(fs::is_directory(ToNative(ProgramFolder())));
}

TEST_F(FileTest, NamesOutsideGbkRoundTripThroughProgramTexts) {
  for (const char* name : {"Übersicht.zip", "보고서.zip", "备份.zip", "emoji-😀.bin"}) {
    const Text path = FromNative(dir_.path() + "/" + name);
    ASSERT_TRUE(WriteWholeFile(path, ToBytes("x"))) << name;
    EXPECT_TRUE(fs::exists(dir_.path() + "/" + name)) << name;
    EXPECT_EQ(ToNative(path), dir_.path() + "/" + name);
  }
  // GBK letters are stored as their GBK bytes.
  EXPECT_EQ(Gbk("备份"), "\xB1\xB8\xB7\xDD");
}

TEST_F(FileTest, CopyRangeKeepsHolesAndRefusesShortSources) {
  // 3 MiB with data only at the start and in the middle.
  const std::string native = dir_.path() + "/sparse";
  int fd = ::open(native.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(::pwrite(fd, "mid", 3, 1536 * 1024), 3);
  ASSERT_EQ(::ftruncate(fd, 3 * 1024 * 1024), 0);
  ::close(fd);

  FileHandle in = FileOpen(FromNative(native), kGenericRead, kShareRead);
  FileHandle out = FileOpen(Path("copy"), kGenericWrite, kShareRead, kCreateAlways);
  ASSERT_NE(in, kInvalidHandle);
  ASSERT_NE(out, kInvalidHandle);
  std::int64_t last = 0;
  EXPECT_EQ(FileCopyRange(in, 2, out, 3 * 1024 * 1024 - 2, [&](std::int64_t d) { last = d; }), 0u);
  EXPECT_EQ(last, 3 * 1024 * 1024 - 2);
  EXPECT_EQ(FileCopyRange(in, 1, out, 3 * 1024 * 1024, {}), static_cast<std::uint32_t>(ENODATA));
  FileClose(out);
  FileClose(in);
  const std::string copy = Read("copy");
  ASSERT_EQ(copy.size(), 3u * 1024 * 1024 - 2);
  EXPECT_EQ(copy.substr(0, 2), "ad");
  EXPECT_EQ(copy.substr(1536 * 1024 - 2, 3), "mid");
  EXPECT_EQ(copy.find_first_not_of('\0', 2), 1536u * 1024 - 2);
}

}  // namespace
}  // namespace qihe
