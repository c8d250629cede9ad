#include "engine/base/crc_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/fault_files.h"
#include "common/temp_dir.h"
#include "engine/base/crc32.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

std::uint32_t CrcOf(std::string_view bytes) {
  Crc32 crc;
  crc.Update(bytes);
  return crc.Value();
}

// Counts the reads and maps made on any thread.
class CountingFiles : public testing::FaultFiles {
 public:
  FileError FileReadInto(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> into,
                         std::int64_t* got) override {
    ++reads;
    return FaultFiles::FileReadInto(handle, offset, into, got);
  }
  FileError MapWindow(FileHandle handle, std::int64_t offset, std::int64_t length,
                      MappedView* view) override {
    ++maps;
    return FaultFiles::MapWindow(handle, offset, length, view);
  }
  std::atomic<int> reads = 0;
  std::atomic<int> maps = 0;
};

// The checksum thread reads through a buffer, or, when asked, where the
// system caches the bytes (mapped windows) unless a file can't be mapped:
// the CRC is the same every way, and a file shorter than its range fails
// every way.
TEST(CrcReaderTest, MappedAndReadRangesGiveTheSameChecksum) {
  testing::TempDir dir;
  // Over two windows, and not a whole number of pages.
  std::string content(33 * 1024 * 1024 + 12345, '\0');
  std::mt19937 rng(5);
  for (std::size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(rng());
  for (std::size_t i = 0; i < content.size(); ++i) content[i] ^= static_cast<char>(i >> 9);
  const std::string native = dir.path() + "/data";
  std::ofstream(testing::FsPath(native), std::ios::binary) << content;

  const struct Mode {
    const char* name;
    bool mapped;
    FileError mapFailure;
  } modes[] = {
      {"read", false, {}},
      {"mapped", true, {}},
      {"a file system that can't map",
       true,
       {FileErrorCode::kNotAFile, "the file can't be mapped"}},
      {"a map that fails otherwise", true, {FileErrorCode::kOther, "Cannot allocate memory"}},
  };
  const std::int64_t size = static_cast<std::int64_t>(content.size());
  const struct Ranges {
    std::int64_t offset, length;
  } ranges[][2] = {
      {{0, size}, {0, 0}},
      {{7, size - 10}, {0, 0}},
      {{5000, 17 * 1024 * 1024}, {size - 3, 3}},  // two ranges make one CRC
  };
  CountingFiles files;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    files.FailMaps(mode.mapFailure);
    files.reads = 0;
    files.maps = 0;
    FileHandle h = kInvalidHandle;
    ASSERT_TRUE(files.OpenRegularFile(FromNative(native), &h).Ok());
    for (const auto& pair : ranges) {
      CrcReader crc(files);
      crc.ReadMapped(mode.mapped);
      std::string expected;
      for (const Ranges& r : pair) {
        if (r.length == 0) continue;
        crc.Add(h, r.offset, r.length);
        expected +=
            content.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.length));
      }
      FileError error;
      ASSERT_TRUE(crc.Wait(&error)) << error.message;
      EXPECT_EQ(crc.Value(), CrcOf(expected)) << pair[0].offset;
      EXPECT_EQ(crc.Bytes(), static_cast<std::int64_t>(expected.size()));
    }
    if (!mode.mapped) {
      EXPECT_EQ(files.maps, 0);
      EXPECT_GT(files.reads, 60);
    } else if (mode.mapFailure.Ok()) {
      EXPECT_EQ(files.reads, 0) << "no bytes are copied into a buffer";
      EXPECT_EQ(files.maps, 3 + 3 + 2 + 1) << "a window of 16 MiB at a time";
    } else {
      EXPECT_EQ(files.maps, 4) << "a range that can't be mapped is read from then on";
      EXPECT_GT(files.reads, 60);
    }
    // The file is shorter than the range: it changed under the job.
    for (const Ranges& r : {Ranges{0, size + 1}, Ranges{size - 5, 100}, Ranges{size + 9, 1}}) {
      CrcReader crc(files);
      crc.ReadMapped(mode.mapped);
      crc.Add(h, r.offset, r.length);
      FileError error;
      EXPECT_FALSE(crc.Wait(&error));
      EXPECT_EQ(error.code, FileErrorCode::kSourceChanged) << r.offset << " " << error.message;
      EXPECT_EQ(error.message, "the file ended early");
    }
    files.FileClose(h);
  }
}

}  // namespace
}  // namespace qihe
