#pragma once
// Takes the CRC-32 of byte ranges of open files on a thread of its own, so a
// job can copy the same bytes (in the kernel) while their checksum is made.
// Ranges are read in the order they were added; each keeps its own CRC, and
// together they make the CRC of all of them in that order.
//
//   CrcReader crc(fs);
//   crc.Add(source, 0, size);        // starts reading at once
//   fs.FileCopyRange(source, 0, out, size, ...);
//   FileError error;
//   if (crc.Wait(&error)) use(crc.Value(), crc.Bytes());
//
// A handle given to Add must stay open until Wait or Abandon has returned.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/job_cancel.h"
#include "platform/file_system.h"

namespace qihe {

class CrcReader {
 public:
  // With `cancel`, a raised flag ends the reading with kCancelled.
  explicit CrcReader(FileSystem& fs, const CancelFlag* cancel = nullptr);
  // Stops reading (what is left is dropped) and ends the thread.
  ~CrcReader();
  CrcReader(const CrcReader&) = delete;
  CrcReader& operator=(const CrcReader&) = delete;

  // Reads the ranges added from now on through mapped windows of their files
  // (MapFileWindow) instead of copying them into a buffer; a file that can't
  // be mapped is still read. Off by default: on the machines measured so far
  // (virtual ones), mapping cached pages took about three times the CPU of
  // copying them.
  //   crc.ReadMapped(true);
  void ReadMapped(bool on);

  // Queues `length` bytes of `handle` from the 0-based `offset`.
  void Add(FileHandle handle, std::int64_t offset, std::int64_t length);

  // Waits until every range added so far is read. False when a read failed
  // or a file ended before its range did (kSourceChanged); *error says why.
  // After a failure, later ranges are not read and Wait stays false.
  bool Wait(FileError* error);

  // As Wait, telling `seen` the bytes read so far (BytesSoFar) every tenth
  // of a second while it waits, and once more at the end, on this thread: a
  // job's progress through a long read.
  //   crc.Wait(&error, [&](std::int64_t read) { job.Log().SetDone(before + read); });
  bool Wait(FileError* error, const std::function<void(std::int64_t read)>& seen);

  // The bytes read so far, of the range being read too; at any time.
  std::int64_t BytesSoFar() const { return reading_.load(std::memory_order_relaxed); }

  // Drops the ranges not yet read and stops the one being read within one
  // chunk; returns once no handle given to Add is in use, so the caller may
  // close them. When anything was dropped, later Waits give false.
  void Abandon();

  // The CRC and the count of the bytes read so far; call after Wait.
  std::uint32_t Value() const;
  std::int64_t Bytes() const;
  // The CRC of each range read whole, in the order they were added; call
  // after Wait.
  //   crc.Add(a, 0, 4); crc.Add(b, 0, 5); crc.Wait(&e);
  //   crc.RangeValues()  // {CRC of a's 4 bytes, CRC of b's 5}
  std::vector<std::uint32_t> RangeValues() const;

 private:
  struct Range {
    FileHandle handle;
    std::int64_t offset;
    std::int64_t length;
    bool mapped;  // read through mapped windows
  };
  void Run();
  // Reads the first queued range; `lock` holds mutex_ before and after.
  void ReadFront(std::unique_lock<std::mutex>& lock);

  FileSystem& fs_;
  const CancelFlag* cancel_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Range> queue_;
  bool busy_ = false;  // a range is being read
  bool stop_ = false;
  bool abandon_ = false;  // Abandon() waits for the range being read to end
  bool mapped_ = false;   // ReadMapped
  FileError error_;
  std::uint32_t crc_ = 0;  // of the ranges read whole, combined
  std::int64_t bytes_ = 0;
  std::vector<std::uint32_t> ranges_;  // the CRC of each range read whole
  std::atomic<std::int64_t> reading_{0};  // BytesSoFar
  std::thread thread_;                 // last: starts once the fields above are made
};

}  // namespace qihe
