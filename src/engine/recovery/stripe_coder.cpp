#include "engine/recovery/stripe_coder.h"

#include <algorithm>

namespace qihe {

StripeCoder::StripeCoder(FileSystem& fs, std::int64_t stripe, std::vector<StripeInput> inputs,
                         const CodeTables& tables, std::size_t outputs)
    : fs_(fs),
      stripe_(stripe),
      inputs_(std::move(inputs)),
      tables_(tables),
      // Two windows of every output row, one of every input row.
      window_(StripeWindow(stripe, inputs_.size() + 2 * outputs)),
      in_(inputs_.size(), Bytes(static_cast<std::size_t>(window_))),
      inCrc_(inputs_.size()),
      outCrc_(outputs) {
  for (Bytes& b : in_) inData_.push_back(b.data());
  for (Slot& slot : slots_) slot.rows.assign(outputs, Bytes(static_cast<std::size_t>(window_)));
  if (!QIHE_ONE_THREAD) thread_ = std::thread([this] { Run(); });
}

StripeCoder::~StripeCoder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StripeCoder::Next(std::int64_t* width, std::vector<const Bytes*>* rows, StripeFault* fault) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (holding_) {  // the caller is done with the window it took last
    slots_[(taken_ - 1) % 2].full = false;
    holding_ = false;
    changed_.notify_all();
  }
  Slot& slot = slots_[taken_ % 2];
  if (QIHE_ONE_THREAD && !slot.full && !failed_ && !done_) {  // no thread: made now
    lock.unlock();
    MakeWindow(taken_);
    lock.lock();
  }
  changed_.wait(lock, [&] { return slot.full || failed_ || done_; });
  if (failed_) {
    *fault = fault_;
    return false;
  }
  rows->clear();
  if (!slot.full) {  // done, and every window was taken
    *width = 0;
    return true;
  }
  for (const Bytes& row : slot.rows) rows->push_back(&row);
  *width = slot.width;
  holding_ = true;
  ++taken_;
  return true;
}

StripeSums StripeCoder::Sums() const {
  std::lock_guard<std::mutex> lock(mutex_);
  StripeSums sums;
  for (const Crc32& c : inCrc_) sums.inputs.push_back(c.Value());
  for (const Crc32& c : outCrc_) sums.outputs.push_back(c.Value());
  return sums;
}

bool StripeCoder::ReadWindow(std::int64_t at, std::int64_t width, StripeFault* fault) {
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    const StripeInput& row = inputs_[i];
    const std::int64_t real = std::clamp<std::int64_t>(row.length - at, 0, width);
    std::fill(in_[i].begin() + real, in_[i].begin() + width, 0);
    if (real == 0) continue;
    const std::span<std::uint8_t> into(in_[i].data(), static_cast<std::size_t>(real));
    std::int64_t got = 0;
    FileError e = fs_.FileReadInto(row.handle, row.offset + at, into, &got);
    if (e.Ok() && got != real) e = {FileErrorCode::kSourceChanged, "the file ended early"};
    if (!e.Ok()) {
      *fault = {StripeFault::Side::kInput, i, std::move(e)};
      return false;
    }
    inCrc_[i].Update(into);
  }
  return true;
}

void StripeCoder::Run() {
  for (std::size_t made = 0; MakeWindow(made); ++made) {
  }
}

bool StripeCoder::MakeWindow(std::size_t made) {
  const std::int64_t at = static_cast<std::int64_t>(made) * window_;
  if (at >= stripe_) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
    return false;
  }
  const std::int64_t width = std::min(window_, stripe_ - at);
  StripeFault fault;
  const bool read = ReadWindow(at, width, &fault);
  Slot& slot = slots_[made % 2];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!read) {
      failed_ = true;
      fault_ = std::move(fault);
      changed_.notify_all();
      return false;
    }
    changed_.wait(lock, [&] { return stop_ || !slot.full; });
    if (stop_) return false;
  }
  // The slot is the worker's until it is marked full.
  std::vector<std::uint8_t*> outData(outCrc_.size());
  for (std::size_t o = 0; o < slot.rows.size(); ++o) {
    slot.rows[o].resize(static_cast<std::size_t>(width));  // within its first size
    outData[o] = slot.rows[o].data();
  }
  tables_.Apply(static_cast<std::size_t>(width), inData_.data(), outData.data());
  for (std::size_t o = 0; o < slot.rows.size(); ++o) outCrc_[o].Update(slot.rows[o]);
  std::lock_guard<std::mutex> lock(mutex_);
  slot.width = width;
  slot.full = true;
  changed_.notify_all();
  return !stop_;
}

}  // namespace qihe
