/*
 * Checks Crc32 against known constants, against itself fed in pieces, and against Python's zlib on
 * real files. The file test writes its inputs first, has one python3 process print a CRC for each
 * path, and compares the two lists by index, so the order of the paths must stay the same
 * throughout. The largest input is sparse, which keeps 5 GiB cheap to store while its length
 * passes 32 bits.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "engine/base/crc32.h"

namespace qihe {
namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::uint32_t CrcOf(std::string_view bytes) {
  Crc32 crc;
  crc.Update(bytes);
  return crc.Value();
}

// The CRC of each file as Python's zlib.crc32 gives it.
std::vector<std::uint32_t> PythonCrcs(const std::vector<std::string>& paths) {
  std::string cmd =
      "python3 -c 'import sys, zlib\n"
      "for p in sys.argv[1:]:\n"
      "    c, buf = 0, bytearray(1 << 22)\n"
      "    with open(p, \"rb\", buffering=0) as f:\n"
      "        while n := f.readinto(buf):\n"
      "            c = zlib.crc32(memoryview(buf)[:n], c)\n"
      "    print(c)\n'";
  // Single quotes keep the shell from splitting a path at spaces; a path that holds a single quote
  // would end the quoting, so the paths must have none.
  for (const std::string& p : paths) cmd += " '" + p + "'";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  std::vector<std::uint32_t> crcs;
  std::istringstream lines(out);
  for (std::uint64_t v; lines >> v;) crcs.push_back(static_cast<std::uint32_t>(v));
  return crcs;
}

// Reads the file in steps of `step` bytes.
std::uint32_t FileCrc(const std::string& path, std::size_t step) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(step);
  Crc32 crc;
  // The last read comes up short and ends the loop, so gcount() and not the buffer's size says how
  // much to add. A 1 MiB file in steps of 4096 ends with a read of 0 bytes: an empty Update must
  // leave the value as it was.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crc.Update(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  }
  return crc.Value();
}

TEST(Crc32Test, KnownValues) {
  struct Case {
    std::string_view bytes;
    std::uint32_t crc;
  };
  // The four zero bytes need their length spelled out: made from the literal alone, the view would
  // stop at the first NUL and be empty.
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},  // the check value of CRC-32/ISO-HDLC
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string_view("\0\0\0\0", 4), 0x2144DF1Cu},
  };
  for (const Case& c : cases) EXPECT_EQ(CrcOf(c.bytes), c.crc) << "\"" << c.bytes << "\"";
}

TEST(Crc32Test, PiecesOfAnySizeGiveTheWholeValue) {
  const std::string data = RandomBytes(300000, 7);
  const std::uint32_t whole = CrcOf(data);
  const std::vector<std::vector<std::size_t>> cuts = {
      {1, 1, 1, 2, 3, 5, 8},  // tiny pieces first, then the rest in one
      {0, 15, 0, 16, 17, 63, 64, 65},
      {4095, 4097, 1 << 16},
      {299999},
  };
  for (const auto& sizes : cuts) {
    Crc32 crc;
    std::size_t pos = 0;
    for (std::size_t n : sizes) {
      crc.Update(std::string_view(data).substr(pos, n));
      pos += n;
    }
    crc.Update(std::string_view(data).substr(pos));
    EXPECT_EQ(crc.Value(), whole) << "first piece " << sizes.front();
  }
  std::mt19937 rng(11);
  Crc32 crc;
  for (std::size_t pos = 0; pos < data.size();) {
    // n may be 0, and it is cut to what is left so that pos ends exactly at data.size().
    const std::size_t n = std::min<std::size_t>(rng() % 5000, data.size() - pos);
    crc.Update(std::string_view(data).substr(pos, n));
    pos += n;
  }
  EXPECT_EQ(crc.Value(), whole) << "random pieces";
}

TEST(Crc32Test, FilesMatchPythonsZlib) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (std::size_t size : {0, 1, 4095, 4097, 1 << 20}) {
    paths.push_back(dir.path() + "/random_" + std::to_string(size));
    std::ofstream(paths.back(), std::ios::binary) << RandomBytes(size, static_cast<unsigned>(size));
  }
  // 5 GiB, mostly holes, with data at the start, across 4 GiB and at the end.
  const std::int64_t big = std::int64_t{5} << 30;
  paths.push_back(dir.path() + "/sparse_5g");
  {
    const int fd = ::open(paths.back().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Setting the length first makes the whole file a hole; the 10000 bytes written at 4 GiB -
    // 5000 then lie half below and half above the 32-bit border.
    ASSERT_EQ(::ftruncate(fd, big), 0);
    const std::string mark = RandomBytes(10000, 99);
    for (std::int64_t at : {std::int64_t{0}, (std::int64_t{4} << 30) - 5000, big - 10000}) {
      ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), at), static_cast<ssize_t>(mark.size()));
    }
    ::close(fd);
  }

  const std::vector<std::uint32_t> expected = PythonCrcs(paths);
  ASSERT_EQ(expected.size(), paths.size()) << "python3 with zlib is needed";
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    EXPECT_EQ(FileCrc(paths[i], 4096), expected[i]) << paths[i];
    EXPECT_EQ(FileCrc(paths[i], 1000003), expected[i]) << paths[i];
  }

  // The 5 GiB file in one piece: lengths above 32 bits stay exact.
  const int fd = ::open(paths.back().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The mapping outlives the descriptor, which may therefore be closed before the bytes are read.
  void* map = ::mmap(nullptr, static_cast<std::size_t>(big), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(map, MAP_FAILED);
  Crc32 crc;
  crc.Update(std::span(static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(big)));
  ::munmap(map, static_cast<std::size_t>(big));
  EXPECT_EQ(crc.Value(), expected.back());
}

}  // namespace
}  // namespace qihe
