#include "engine/base/crc_reader.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/base/crc32.h"

namespace qihe {
namespace {

// Small enough to stay in the cache between the read and the CRC, and to
// see a stop soon.
constexpr std::size_t kChunk = 512 * 1024;
// Bytes mapped at a time: few maps per file, little address space (i686).
constexpr std::int64_t kWindow = 16 * 1024 * 1024;

// Gives the bytes of a range a chunk at a time: through a buffer, or, when
// asked, where the system caches them (a mapped window at a time) without
// copying them, unless the file can't be mapped.
//   RangeBytes in(fs, handle, 0 + length, true);
//   std::span<const std::uint8_t> bytes;
//   FileError e = in.Next(0, &bytes);
class RangeBytes {
 public:
  RangeBytes(FileSystem& fs, FileHandle handle, std::int64_t end, bool mapped)
      : fs_(fs), handle_(handle), end_(end), mapping_(mapped) {}

  // Up to kChunk bytes from `at` (before the range's end) in *bytes, at
  // least one. A file that ends before the range fails with kSourceChanged.
  FileError Next(std::int64_t at, std::span<const std::uint8_t>* bytes) {
    const std::int64_t want = std::min<std::int64_t>(end_ - at, kChunk);
    if (mapping_) {
      if (FileError e = Map(at, want); !e.Ok()) return e;
    }
    if (mapping_) {
      *bytes = window_.Bytes().subspan(static_cast<std::size_t>(at - windowAt_),
                                       static_cast<std::size_t>(want));
      return {};
    }
    buffer_.resize(kChunk);
    std::int64_t got = 0;
    const FileError e = fs_.FileReadInto(
        handle_, at, std::span(buffer_.data(), static_cast<std::size_t>(want)), &got);
    if (!e.Ok()) return e;
    if (got == 0) return {FileErrorCode::kSourceChanged, "the file ended early"};
    *bytes = std::span(buffer_.data(), static_cast<std::size_t>(got));
    return {};
  }

  // Unmaps the window, so the handle may be closed (on Windows a mapped
  // file can't be removed).
  void Release() { window_ = MappedView(); }

 private:
  // Makes the window hold [at, at + want), mapping the next one when it
  // does not. A file that can't be mapped is read from then on; one that
  // has become shorter fails.
  FileError Map(std::int64_t at, std::int64_t want) {
    const auto held = static_cast<std::int64_t>(window_.Bytes().size());
    if (at >= windowAt_ && at + want <= windowAt_ + held) return {};
    window_ = MappedView();
    FileError e = fs_.MapWindow(handle_, at, std::min(end_ - at, kWindow), &window_);
    if (e.code == FileErrorCode::kSourceChanged) return e;
    mapping_ = e.Ok();
    windowAt_ = at;
    return {};
  }

  FileSystem& fs_;
  FileHandle handle_;
  std::int64_t end_;
  bool mapping_;
  MappedView window_;
  std::int64_t windowAt_ = 0;
  std::vector<std::uint8_t> buffer_;  // made only for a file that is read
};

}  // namespace

CrcReader::CrcReader(FileSystem& fs, const CancelFlag* cancel) : fs_(fs), cancel_(cancel) {
  if (!QIHE_ONE_THREAD) thread_ = std::thread([this] { Run(); });
}

CrcReader::~CrcReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CrcReader::ReadMapped(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  mapped_ = on;
}

void CrcReader::Add(FileHandle handle, std::int64_t offset, std::int64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({handle, offset, length, mapped_});
  }
  changed_.notify_all();
}

bool CrcReader::Wait(FileError* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (QIHE_ONE_THREAD) {  // no thread of its own: the ranges are read now
    while (!queue_.empty() && error_.Ok()) ReadFront(lock);
  }
  changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || !error_.Ok(); });
  if (error) *error = error_;
  return error_.Ok();
}

bool CrcReader::Wait(FileError* error, const std::function<void(std::int64_t read)>& seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ended = [this] { return (queue_.empty() && !busy_) || !error_.Ok(); };
  while (QIHE_ONE_THREAD && !queue_.empty() && error_.Ok()) {  // no thread: read now
    ReadFront(lock);
    if (!seen) continue;
    lock.unlock();
    seen(BytesSoFar());
    lock.lock();
  }
  while (!changed_.wait_for(lock, std::chrono::milliseconds(100), ended)) {
    if (!seen) continue;
    lock.unlock();
    seen(BytesSoFar());
    lock.lock();
  }
  const FileError endedWith = error_;
  lock.unlock();
  if (seen) seen(BytesSoFar());
  if (error) *error = endedWith;
  return endedWith.Ok();
}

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
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && error_.Ok()); });
    if (stop_) return;
    ReadFront(lock);
  }
}

void CrcReader::ReadFront(std::unique_lock<std::mutex>& lock) {
  std::int64_t bytes = bytes_;
  const Range range = queue_.front();
  queue_.pop_front();
  busy_ = true;
  lock.unlock();

  Crc32 crc;  // of this range alone
  FileError failed;
  bool dropped = false;
  RangeBytes in(fs_, range.handle, range.offset + range.length, range.mapped);
  for (std::int64_t done = 0; done < range.length;) {
    if (cancel_ && cancel_->Cancelled()) {
      failed = {FileErrorCode::kCancelled, "cancelled"};
      break;
    }
    std::span<const std::uint8_t> chunk;
    failed = in.Next(range.offset + done, &chunk);
    if (!failed.Ok()) break;
    crc.Update(chunk);
    const auto got = static_cast<std::int64_t>(chunk.size());
    done += got;
    bytes += got;
    reading_.store(bytes, std::memory_order_relaxed);
    std::lock_guard<std::mutex> peek(mutex_);  // a stop is seen within one chunk
    if (stop_ || abandon_) {
      dropped = true;
      break;
    }
  }

  lock.lock();
  busy_ = false;
  if (!dropped) {
    bytes_ = bytes;
    if (failed.Ok()) {
      ranges_.push_back(crc.Value());
      crc_ = Crc32Combine(crc_, crc.Value(), range.length);
    } else {
      error_ = failed;
      queue_.clear();
    }
  }
  changed_.notify_all();
}

}  // namespace qihe
