/*
 * Checks the file layer's opens, reads, mapped windows, writes, folders, copies, locks and
 * identities, with each test in a temporary folder of its own. The fixture gives a name in two
 * forms: a program text for the layer's calls and a native path for the standard library, which
 * prepares files and looks at results independently. An exclusive handle keeps other opens out, so
 * tests close it before they reopen the file or read it by name. Failures are checked by their
 * code or message as well as by the value returned with them.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/file_bytes.h"
#include "common/code_pages.h"
#include "common/temp_dir.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  Text Path(const std::string& name) const { return FromNative(dir_.path() + "/" + name); }
  // The same place as Path, for std::filesystem and the streams. An empty name gives the test's
  // folder itself.
  fs::path Native(const std::string& name) const {
    return testing::FsPath(dir_.path() + "/" + name);
  }
  Text Write(const std::string& name, const std::string& content) {
    // The unnamed stream is closed at the end of the statement; were it still open, it could stand
    // in the way of an exclusive open. Binary mode keeps line ends untranslated on Windows.
    std::ofstream(Native(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    return testing::ReadBytes(Native(name));
  }
  testing::TempDir dir_;
};

TEST_F(FileTest, ExclusiveOpensConflictAndSharedReadsDoNot) {
  const Text path = Write("held", "abc");
  FileHandle first = FileOpen(path).value;
  ASSERT_NE(first, kInvalidHandle);
  EXPECT_EQ(FileOpen(path).value, kInvalidHandle) << "a second exclusive open must fail";
  // Offering to share reads does not help the newcomer: the first handle shares nothing, and both
  // sides have to agree.
  EXPECT_EQ(FileOpen(path, kGenericRead, kShareRead).value, kInvalidHandle);
  FileClose(first);

  FileHandle reader1 = FileOpen(path, kGenericRead, kShareRead).value;
  FileHandle reader2 = FileOpen(path, kGenericRead, kShareRead).value;
  EXPECT_NE(reader1, kInvalidHandle);
  EXPECT_NE(reader2, kInvalidHandle);
  EXPECT_EQ(FileOpen(path).value, kInvalidHandle) << "readers hold the file against a writer";
  FileClose(reader1);
  FileClose(reader2);
  FileHandle again = FileOpen(path).value;
  EXPECT_NE(again, kInvalidHandle);
  FileClose(again);
}

TEST_F(FileTest, GivenArgumentsTakeEffectEvenWhenZero) {
  const Text path = Write("f", "abc");
  // Share given as 0 is exclusive even for a read-only open.
  FileHandle h = FileOpen(path, kGenericRead, 0u).value;
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileOpen(path, kGenericRead, kShareRead).value, kInvalidHandle);
  EXPECT_FALSE(FileWrite(h, ToBytes("x")).Ok()) << "read access alone must not write";
  FileClose(h);
  EXPECT_EQ(Read("f"), "abc");

  // Disposition given: create a new file, truncate one.
  FileHandle created = FileOpen(Path("new"), kGenericWrite, 0u, kCreateNew).value;
  ASSERT_NE(created, kInvalidHandle);
  FileClose(created);
  // kCreateNew refuses a name that exists, even though the earlier handle is closed, while
  // kCreateAlways below accepts one and empties it.
  EXPECT_EQ(FileOpen(Path("new"), kGenericWrite, 0u, kCreateNew).value, kInvalidHandle);
  FileHandle truncated = FileOpen(path, kGenericWrite, 0u, kCreateAlways, 0u).value;
  ASSERT_NE(truncated, kInvalidHandle);
  FileClose(truncated);
  EXPECT_EQ(Read("f"), "");
}

TEST_F(FileTest, ReadAtCountsFromOneAndStopsAtTheEnd) {
  const Text path = Write("data", "0123456789");
  FileHandle h = FileOpen(path).value;
  ASSERT_NE(h, kInvalidHandle);
  struct Case {
    std::int64_t position, count;
    std::string expected;
  } cases[] = {
      {1, 3, "012"}, {8, 100, "789"}, {10, 1, "9"}, {11, 5, ""},
      {100, 5, ""},  {0, 5, ""},      {1, 0, ""},
  };
  // Position 8 with count 100 gives the bytes at offsets 7 to 9, "789". Position 11 is just past
  // the end and 0 lies before the first byte; both give nothing rather than a shifted range.
  for (const Case& c : cases) {
    EXPECT_EQ(ToText(FileReadAt(h, c.position, c.count)), c.expected)
        << "position " << c.position << " count " << c.count;
  }
  EXPECT_EQ(FileSize(h), 10);
  // Unlike FileReadAt, FileSeek counts from zero: after a seek to 4 the next two bytes are "45".
  // It returns the new position.
  EXPECT_EQ(FileSeek(h, 4), 4);
  EXPECT_EQ(ToText(FileRead(h, 2)), "45");
  FileClose(h);
}

TEST_F(FileTest, AMappedWindowHoldsTheBytesFromAnyOffset) {
  std::string content(300 * 1024 + 7, '\0');
  // i * 7 alone repeats every 256 bytes and would look the same on each page. With i / 251 added,
  // bytes 4096 apart differ by 16 or 17, so a window mapped one page off is noticed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  const Text path = Write("data", content);
  const ScopedFile h(OpenRegularFile(path).value);
  ASSERT_TRUE(h.Valid());
  const std::int64_t size = static_cast<std::int64_t>(content.size());
  // Systems map only from multiples of a page or a larger unit, so the other offsets need rounding
  // down and a skip. {4095, 2} crosses a 4 KiB boundary; {65535, 65538} starts one byte before 64
  // KiB and ends one byte after 128 KiB. An empty window is allowed, even at the very end.
  struct Case {
    std::int64_t offset, length;
  } cases[] = {
      {0, size}, {1, 10}, {4095, 2}, {65535, 65538}, {size - 1, 1}, {size, 0}, {200000, 0},
  };
  for (const Case& c : cases) {
    FileResult<MappedView> view = MapFileWindow(h.Get(), c.offset, c.length);
    ASSERT_TRUE(view.Ok()) << c.offset << " " << view.error.message;
    const std::span<const std::uint8_t> bytes = view.value.Bytes();
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.end()),
        content.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.length)))
        << "offset " << c.offset << " length " << c.length;
  }
  // A window past the end (a file that became shorter) is refused, never mapped.
  for (const Case& c : {Case{0, size + 1}, Case{size, 1}, Case{size + 4096, 10}}) {
    // On POSIX, touching a mapped page that lies wholly past the end raises SIGBUS, so the call
    // itself has to report this. {size, 1} is one byte too far, while {size, 0} was accepted
    // above.
    const FileResult<MappedView> view = MapFileWindow(h.Get(), c.offset, c.length);
    EXPECT_EQ(view.error.code, FileErrorCode::kSourceChanged) << c.offset << " " << c.length;
    EXPECT_TRUE(view.value.Bytes().empty());
  }
  EXPECT_FALSE(MapFileWindow(kInvalidHandle, 0, 1).Ok());
  EXPECT_FALSE(MapFileWindow(h.Get(), -1, 1).Ok());
  // A view moved on keeps its bytes; the one it left is empty.
  MappedView first = std::move(MapFileWindow(h.Get(), 3, 4).value);
  MappedView second = std::move(first);
  EXPECT_TRUE(first.Bytes().empty());
  EXPECT_EQ(std::string(second.Bytes().begin(), second.Bytes().end()), content.substr(3, 4));
}

TEST_F(FileTest, WriteReportsSuccessAndEmptyWritesNothing) {
  const Text path = Write("out", "keep");
  FileHandle h = FileOpen(path).value;
  ASSERT_NE(h, kInvalidHandle);
  // The plain open has not truncated the file, and an empty write counts as a success that changes
  // nothing: "keep" is still there.
  EXPECT_TRUE(FileWrite(h, {}).Ok());
  // Read through the handle: the open shares nothing, which on Windows keeps
  // every other open out.
  EXPECT_EQ(ToText(FileReadAt(h, 1, 10)), "keep");
  // The read above may have moved the position, so the write is placed at the end explicitly.
  // Elsewhere "!" could overwrite part of "keep".
  FileSeek(h, 0, kFileEnd);
  EXPECT_TRUE(FileWrite(h, ToBytes("!")).Ok());
  FileClose(h);
  EXPECT_EQ(Read("out"), "keep!");
  EXPECT_FALSE(FileWrite(kInvalidHandle, ToBytes("x")).Ok());
}

TEST_F(FileTest, MakeFoldersCreatesUpToTheLastSlash) {
  EXPECT_TRUE(MakeFolders(Path("a/b/")).Ok());
  EXPECT_TRUE(fs::is_directory(Native("a/b")));
  // Without a slash at the end the last part is taken for a file name: "c/d" creates "c" and
  // leaves "d" to the caller.
  EXPECT_TRUE(MakeFolders(Path("c/d")).Ok());
  EXPECT_TRUE(fs::is_directory(Native("c")));
  EXPECT_FALSE(fs::exists(Native("c/d")));
  EXPECT_TRUE(MakeFolders(Path("a/b/")).Ok());  // existing folders are fine

  // The working folder belongs to the whole process. The checks before it is restored are EXPECT,
  // which goes on after a failure, so the restoring line is still reached.
  const fs::path cwd = fs::current_path();
  fs::current_path(Native(""));
  // A relative path is refused before its first folder is made, even though the current folder is
  // writable.
  EXPECT_EQ(MakeFolders("rel/x/").code, FileErrorCode::kNotFound);
  EXPECT_FALSE(fs::exists(Native("rel")));
  fs::current_path(cwd);

  // The failing call's own reason is kept: a file stands where a folder should.
  Write("file", "x");
  EXPECT_EQ(MakeFolders(Path("file/sub/")).code, FileErrorCode::kExists);
  // With more levels to go the reason stays that of the first obstacle, not a later "not found"
  // for "sub".
  EXPECT_EQ(MakeFolders(Path("file/sub/deeper/")).code, FileErrorCode::kExists);
}

TEST_F(FileTest, WholeFileOperations) {
  // A missing file and an empty one both read as empty; FileExists tells them apart, as it does
  // for "w" below.
  EXPECT_TRUE(ReadWholeFile(Path("none")).empty());
  // The length is given because a string built from the bare literal would end at the zero byte
  // and lose "b".
  EXPECT_TRUE(WriteWholeFile(Path("w"), ToBytes(std::string("a\0b", 3))).Ok());
  EXPECT_EQ(ToText(ReadWholeFile(Path("w"))), std::string("a\0b", 3));
  EXPECT_TRUE(WriteWholeFile(Path("w"), {}).Ok());
  EXPECT_TRUE(FileExists(Path("w")));
  EXPECT_EQ(Read("w"), "");
  CreateFolder(Path("sub"));
  EXPECT_FALSE(FileExists(Path("sub"))) << "a folder is not a file";
  EXPECT_TRUE(FolderExists(Path("sub")));
  EXPECT_FALSE(WriteWholeFile(Path("sub"), ToBytes("x")).Ok());
  EXPECT_FALSE(ProgramFolder().empty());
  // No slash at the end, so a name joined to this folder needs one of its own.
  EXPECT_NE(ProgramFolder().back(), '/');
  EXPECT_TRUE(fs::is_directory(testing::FsPath(ToNative(ProgramFolder()))));
}

TEST_F(FileTest, NamesOutsideGbkRoundTripThroughProgramTexts) {
  for (const char* name : {"Übersicht.zip", "보고서.zip", "备份.zip", "emoji-😀.bin"}) {
    // Only "备份.zip" lies within GBK. The others are passed over one by one instead of skipping the
    // test, so that this name is checked everywhere.
    if (!HasGb18030() && std::string_view(name) != "备份.zip") {
      std::printf("%s is not shown: %s.\n", name, kNoGb18030.data());
      continue;
    }
    const Text path = FromNative(dir_.path() + "/" + name);
    ASSERT_TRUE(WriteWholeFile(path, ToBytes("x")).Ok()) << name;
    EXPECT_TRUE(fs::exists(Native(name))) << name;
    EXPECT_EQ(ToNative(path), dir_.path() + "/" + name);
  }
  // GBK letters are stored as their GBK bytes.
  EXPECT_EQ(Gbk("备份"), "\xB1\xB8\xB7\xDD");
}

TEST_F(FileTest, CopyRangeStopsBetweenChunksWhenTold) {
  const std::string content(5 * 1024 * 1024 + 123, 'c');
  for (std::int64_t offset : {0, 1, 4096, 4097}) {
    const Text src = Write("big", content);
    FileHandle in = FileOpen(src, kGenericRead, kShareRead).value;
    // kCreateAlways empties the copy left by the round before, so each offset starts with an empty
    // target.
    FileHandle out = FileOpen(Path("copy"), kGenericWrite, kShareRead, kCreateAlways).value;
    int chunks = 0;
    // The callback returns false on its first call, as 1 > 1 does not hold, and would return true
    // on a second one. The count staying at 1 shows that the copy ended there instead of asking
    // again.
    const FileError e =
        FileCopyRange(in, offset, out, static_cast<std::int64_t>(content.size()) - offset,
                      [&](std::int64_t) { return ++chunks > 1; });
    EXPECT_EQ(e.code, FileErrorCode::kCancelled) << offset;
    EXPECT_EQ(chunks, 1) << offset;
    FileClose(out);
    FileClose(in);
  }
}

TEST_F(FileTest, AScopedFileClosesItsHandle) {
  const Text path = Write("held", "abc");
  {
    ScopedFile first(FileOpen(path).value);
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(FileOpen(path).value, kInvalidHandle) << "held exclusively while in scope";
    // The handle passes to the new owner and the old one becomes invalid, so that only one of them
    // closes it.
    ScopedFile moved(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(FileSize(moved.Get()), 3);
  }
  // The open is exclusive, so it can succeed only if the block above really closed the file.
  ScopedFile again(FileOpen(path).value);
  EXPECT_TRUE(again.Valid()) << "the scope's end closed the handle";
  // After Release the object no longer owns the handle, and closing it is up to the test.
  FileHandle released = again.Release();
  EXPECT_FALSE(again.Valid());
  FileClose(released);
}

TEST_F(FileTest, FailuresCarryTheirReason) {
  // Each failing call names its own reason, whatever ran before it.
  const FileResult<std::int64_t> read = FileReadInto(kInvalidHandle, 0, {});
  // -1 cannot be mistaken for a count of bytes read, not even for the 0 of an empty read.
  EXPECT_EQ(read.value, -1);
  EXPECT_FALSE(read.error.message.empty());
  const FileResult<std::vector<Text>> listed = ListFolder(Path("none"));
  EXPECT_EQ(listed.error.code, FileErrorCode::kNotFound);
  EXPECT_TRUE(listed.value.empty());
  const FileResult<PathKind> kind = KindOf(Path("none"));
  // A missing name is both an answer and an error: callers can go by the kind alone or pass the
  // reason on.
  EXPECT_EQ(kind.value, PathKind::kMissing);
  EXPECT_EQ(kind.error.code, FileErrorCode::kNotFound);
  EXPECT_EQ(RemoveFile(Path("none")).code, FileErrorCode::kNotFound);
  EXPECT_TRUE(CreateFolder(Path("sub")).Ok());
  EXPECT_EQ(CreateFolder(Path("sub")).code, FileErrorCode::kExists);
  const FileError onFolder = WriteWholeFile(Path("sub"), ToBytes("x"));
  EXPECT_FALSE(onFolder.Ok());
  EXPECT_FALSE(onFolder.message.empty());
  const FileResult<FileHandle> bad = FileOpen(Path("x"), kGenericRead, 0u, 9u);
  EXPECT_EQ(bad.value, kInvalidHandle);
  EXPECT_FALSE(bad.error.Ok()) << "a disposition outside the known five";
  // The unknown disposition must be refused before anything is created under the name.
  EXPECT_FALSE(fs::exists(Native("x")));
  EXPECT_EQ(FileSeek(kInvalidHandle, 0), -1);
  EXPECT_EQ(FileSeek(kInvalidHandle, 0, 7u), -1);
}

TEST_F(FileTest, ALockIsHeldByOneHolderAtATime) {
  const Text lock = Path(".set.lock");
  FileHandle first = LockFile(lock).value;
  ASSERT_NE(first, kInvalidHandle);
  // The second attempt comes back at once with kBusy instead of waiting; waiting here would never
  // end, as the same thread holds the lock.
  const FileResult<FileHandle> busy = LockFile(lock);
  EXPECT_EQ(busy.value, kInvalidHandle);
  EXPECT_EQ(busy.error.code, FileErrorCode::kBusy);
  EXPECT_EQ(busy.error.message, "held by another job");
  // The path is passed along with the handle because unlocking also removes the file by name.
  // After that the lock can be taken again.
  UnlockFile(first, lock);
  EXPECT_FALSE(fs::exists(testing::FsPath(ToNative(lock)))) << "the holder removes the lock file";
  FileHandle second = LockFile(lock).value;
  EXPECT_NE(second, kInvalidHandle);
  UnlockFile(second, lock);
}

// A lock file LockFile made is told by its stamp and goes at unlock; one that
// stood there before stays byte for byte, whatever it holds, even the bytes
// of a made one (a copy is another file).
TEST_F(FileTest, UnlockRemovesOnlyALockFileItMade) {
  const Text made = Path(".made.qihe-lock");
  FileHandle lock = LockFile(made).value;
  ASSERT_NE(lock, kInvalidHandle);
  EXPECT_TRUE(IsOwnLockFile(lock));
  // Position 1 is the first byte. The stamp is read through the lock's own handle, since another
  // open could be kept out while it is held.
  const Bytes stamp = FileReadAt(lock, 1, 4096);
  EXPECT_FALSE(stamp.empty());
  // An empty file, foreign content, and an exact copy of the stamp whose lock is still held. The
  // last shows that the content alone does not make a file LockFile's own.
  const std::string found[] = {"", "mine", std::string(stamp.begin(), stamp.end())};
  for (const std::string& bytes : found) {
    SCOPED_TRACE(bytes);
    // The file is there before LockFile runs, which is what makes it a found one; each round
    // overwrites the content of the last.
    std::ofstream(Native(".found.qihe-lock"), std::ios::binary) << bytes;
    const Text path = Path(".found.qihe-lock");
    FileHandle held = LockFile(path).value;
    ASSERT_NE(held, kInvalidHandle);
    EXPECT_FALSE(IsOwnLockFile(held));
    UnlockFile(held, path);
    ASSERT_TRUE(fs::exists(Native(".found.qihe-lock")));
    // Read only after the unlock, so the comparison covers changes made by locking as well as by
    // unlocking.
    std::ifstream in(Native(".found.qihe-lock"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }
  UnlockFile(lock, made);
  EXPECT_FALSE(fs::exists(Native(".made.qihe-lock")));
}

// Two opens of one file share its identity; a copy of it has another.
TEST_F(FileTest, AFilesIdentityIsItsOwn) {
  ASSERT_TRUE(WriteWholeFile(Path("one"), ToBytes("same bytes")).Ok());
  ASSERT_TRUE(WriteWholeFile(Path("copy"), ToBytes("same bytes")).Ok());
  // All three files stay open until the end, so the identities are compared while every file still
  // exists.
  const ScopedFile a(OpenRegularFile(Path("one")).value);
  const ScopedFile b(OpenRegularFile(Path("one")).value);
  const ScopedFile c(OpenRegularFile(Path("copy")).value);
  const FileResult<Text> ida = FileIdentity(a.Get());
  ASSERT_TRUE(ida.Ok());
  EXPECT_FALSE(ida.value.empty());
  EXPECT_EQ(FileIdentity(b.Get()).value, ida.value);
  // The copy has the same bytes, so an identity derived from the content would fail here.
  EXPECT_NE(FileIdentity(c.Get()).value, ida.value);
  EXPECT_FALSE(FileIdentity(kInvalidHandle).Ok());
}

}  // namespace
}  // namespace qihe
