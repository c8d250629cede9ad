#include "engine/recovery/stripe_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "engine/base/crc32.h"
#include "engine/recovery/recovery_code.h"
#include "engine/recovery/stripe_coder.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string ReadNative(const std::string& native) {
  std::ifstream in(testing::FsPath(native), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of the test folder, opened for reading or made empty for writing.
class Files {
 public:
  ~Files() { CloseAll(); }
  // Closes every file: Windows lets no one else read a file held open for
  // writing.
  void CloseAll() {
    for (FileHandle h : open_) fs_.FileClose(h);
    open_.clear();
  }
  FileHandle Source(const std::string& name, const std::string& bytes) {
    const std::string native = dir_.path() + "/" + name;
    std::ofstream(testing::FsPath(native), std::ios::binary) << bytes;
    FileHandle h = kInvalidHandle;
    EXPECT_TRUE(fs_.OpenRegularFile(FromNative(native), &h).Ok());
    open_.push_back(h);
    return h;
  }
  FileHandle Target(const std::string& name, std::string* native) {
    FileHandle h = kInvalidHandle;
    Text temp;
    EXPECT_TRUE(fs_.CreateTempBeside(FromNative(dir_.path() + "/" + name), &h, &temp).Ok());
    *native = ToNative(temp);
    open_.push_back(h);
    return h;
  }
  FileSystem& Fs() { return fs_; }

 private:
  FileSystem& fs_ = FileSystem::Default();
  testing::TempDir dir_;
  std::vector<FileHandle> open_;
};

// A pass split into two halves, the second on a thread of its own, makes
// what one pass over the whole stripe makes: the same recovery rows, the same
// CRCs of every row, and the copied inputs in place. The stripes are of one
// window (nothing for the second half), of a window and a bit (the halves
// meet past the middle) and of several windows with a short last row.
TEST(StripePassTest, TwoHalvesMakeWhatOnePassMakes) {
  for (const std::int64_t stripe :
       {std::int64_t{1000}, std::int64_t{(512 << 10) + 4097}, std::int64_t{3 * (512 << 10) + 7}}) {
    SCOPED_TRACE("stripe " + std::to_string(stripe));
    Files files;
    const std::string source = Pattern(static_cast<std::size_t>(3 * stripe - 5), 7);
    const FileHandle in = files.Source("source.bin", source);
    const std::vector<StripeInput> inputs = {
        {in, 0, stripe}, {in, stripe, stripe}, {in, 2 * stripe, stripe - 5}};
    const CodeTables tables = RecoveryCode(3, 2).EncodeTables();

    std::string oneNative[2];
    const std::vector<StripeOutput> appended = {{files.Target("a1", &oneNative[0]), stripe},
                                                {files.Target("a2", &oneNative[1]), stripe}};
    StripeSums one;
    StripeFault fault;
    ASSERT_TRUE(RunStripes(files.Fs(), stripe, inputs, tables, appended, {}, &one, &fault))
        << fault.error.message;

    // Both recovery rows into one file, one after the other, and the third
    // input copied on behind them.
    std::string joinedNative;
    const FileHandle joined = files.Target("joined", &joinedNative);
    const std::vector<StripeOutput> placed = {{joined, stripe, 0}, {joined, stripe, stripe}};
    const std::vector<StripeCopy> copies = {{2, joined, 2 * stripe}};
    const StripeRows rows{stripe, inputs, &tables, placed, copies};
    StripeSums halves;
    std::int64_t told = 0;
    ASSERT_TRUE(RunStripesInHalves(
        files.Fs(), rows, nullptr,
        [&](std::int64_t done) {
          told = done;
          return true;
        },
        &halves, &fault))
        << fault.error.message;

    EXPECT_EQ(halves.inputs, one.inputs);
    EXPECT_EQ(halves.outputs, one.outputs);
    Crc32 last;
    last.Update(std::string_view(source).substr(static_cast<std::size_t>(2 * stripe)));
    EXPECT_EQ(one.inputs[2], last.Value());
    files.CloseAll();
    EXPECT_EQ(ReadNative(joinedNative), ReadNative(oneNative[0]) + ReadNative(oneNative[1]) +
                                            source.substr(static_cast<std::size_t>(2 * stripe)));
    EXPECT_GT(told, 0);
    EXPECT_LE(told, 3 * stripe - 5);
  }
}

// A pass that can't read an input stops with the input named, in either
// half; a coder stopped early gives a cancel.
TEST(StripePassTest, AShortInputIsNamedAndAStoppedCoderCancels) {
  const std::int64_t stripe = 2 * (512 << 10) + 100;
  Files files;
  const FileHandle in = files.Source("source.bin", Pattern(static_cast<std::size_t>(stripe), 3));
  const FileHandle shortOne =
      files.Source("short.bin", Pattern(static_cast<std::size_t>(stripe - 50), 4));
  const std::vector<StripeInput> inputs = {{in, 0, stripe}, {shortOne, 0, stripe}};
  const CodeTables tables = RecoveryCode(2, 1).EncodeTables();
  std::string native;
  const std::vector<StripeOutput> placed = {{files.Target("out", &native), stripe, 0}};
  const StripeRows rows{stripe, inputs, &tables, placed, {}};
  StripeSums sums;
  StripeFault fault;
  ASSERT_FALSE(RunStripesInHalves(files.Fs(), rows, nullptr, {}, &sums, &fault));
  EXPECT_EQ(fault.side, StripeFault::Side::kInput);
  EXPECT_EQ(fault.index, 1u);
  EXPECT_EQ(fault.error.code, FileErrorCode::kSourceChanged);

  CancelFlag cancel;
  cancel.Cancel();
  StripeCoder coder(files.Fs(), rows, 0, stripe, &cancel);
  ASSERT_FALSE(coder.Wait(&sums, &fault));
  EXPECT_EQ(fault.error.code, FileErrorCode::kCancelled);
}

}  // namespace
}  // namespace qihe
