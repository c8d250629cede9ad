/*
 * Computes a CRC-32 over queued file ranges on a background thread, so the caller can copy the
 * same bytes meanwhile. Add queues ranges, Run reads them in order without holding the mutex, and
 * a finished range is folded into one running CRC. A queued handle must stay open until Wait or
 * Abandon returns or the reader is destroyed. The first error sticks and ends further reading.
 */
#include "engine/crc_reader.h"

#include <algorithm>
#include <vector>

#include "engine/crc32.h"

namespace qihe {
namespace {

// Small enough to stay in the cache between the read and the CRC.
constexpr std::size_t kChunk = 512 * 1024;

}  // namespace

// Run can start before the constructor returns, so the members it uses must be declared ahead of
// thread_.
CrcReader::CrcReader(FileSystem& fs, const CancelFlag* cancel)
    : fs_(fs), cancel_(cancel), thread_([this] { Run(); }) {}

CrcReader::~CrcReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CrcReader::Add(FileHandle handle, std::int64_t offset, std::int64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({handle, offset, length});
  }
  changed_.notify_all();
}

bool CrcReader::Wait(FileError* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || !error_.Ok(); });
  if (error) *error = error_;
  return error_.Ok();
}

// With work pending, this returns only once the thread has stopped reading, and leaves the reader
// failed for good; when idle it changes nothing.
void CrcReader::Abandon() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (queue_.empty() && !busy_) return;
  queue_.clear();
  abandon_ = true;
  changed_.wait(lock, [this] { return !busy_; });
  abandon_ = false;
  if (error_.Ok()) error_ = {FileErrorCode::kCancelled, "cancelled"};
}

std::uint32_t CrcReader::Value() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return crc_;
}

std::int64_t CrcReader::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::vector<std::uint32_t> CrcReader::RangeValues() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ranges_;
}

void CrcReader::Run() {
  std::vector<std::uint8_t> buffer(kChunk);
  std::int64_t bytes = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && error_.Ok()); });
    if (stop_) return;
    const Range range = queue_.front();
    queue_.pop_front();
    busy_ = true;
    lock.unlock();

    Crc32 crc;  // of this range alone
    FileError failed;
    bool dropped = false;
    for (std::int64_t done = 0; done < range.length;) {
      if (cancel_ && cancel_->Cancelled()) {
        failed = {FileErrorCode::kCancelled, "cancelled"};
        break;
      }
      // A range of 1,300,000 bytes is asked for as 524,288, 524,288 and 251,424; a short read just
      // advances done by less.
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(range.length - done, kChunk));
      std::int64_t got = 0;
      failed =
          fs_.FileReadInto(range.handle, range.offset + done, std::span(buffer.data(), want), &got);
      if (!failed.Ok()) break;
      if (got == 0) {
        failed = {FileErrorCode::kSourceChanged, "the file ended early"};
        break;
      }
      crc.Update(std::span(buffer.data(), static_cast<std::size_t>(got)));
      done += got;
      bytes += got;
      std::lock_guard<std::mutex> peek(mutex_);  // a stop is seen within one chunk
      if (stop_ || abandon_) {
        dropped = true;
        break;
      }
    }

    lock.lock();
    busy_ = false;
    if (!dropped) {
      // Counts the bytes read of a failed range too, which ranges_ and crc_ leave out.
      bytes_ = bytes;
      if (failed.Ok()) {
        ranges_.push_back(crc.Value());
        // Ranges holding 123 and then 456789 give the CRC of 123456789.
        crc_ = Crc32Combine(crc_, crc.Value(), range.length);
      } else {
        error_ = failed;
        queue_.clear();
      }
    }
    changed_.notify_all();
  }
}

}  // namespace qihe
