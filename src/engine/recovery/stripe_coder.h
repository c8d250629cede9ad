#pragma once
// Makes the output rows of a set's erasure code on a thread of its own, a
// window at a time, from input rows it reads itself (engine/recovery/stripe_pass.h has
// the rows' shape), while the caller does other work on the same bytes: a
// split copies its parts in the kernel meanwhile and writes each window's
// recovery rows as they come. Each input row's CRC is taken in the same read.
//
//   StripeCoder coder(fs, stripe, inputs, code.EncodeTables(), 1);
//   std::int64_t width = 0;
//   std::vector<const Bytes*> rows;
//   StripeFault fault;
//   while (coder.Next(&width, &rows, &fault) && width > 0) fs.FileWrite(out, *rows[0]);
//
// It works at most two windows ahead of the caller, so its memory stays
// within kStripeMemory. The handles of the inputs must stay open until the
// coder is destroyed, which stops its thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/crc32.h"
#include "engine/recovery/recovery_code.h"
#include "engine/recovery/stripe_pass.h"
#include "platform/file_system.h"

namespace qihe {

class StripeCoder {
 public:
  StripeCoder(FileSystem& fs, std::int64_t stripe, std::vector<StripeInput> inputs,
              const CodeTables& tables, std::size_t outputs);
  ~StripeCoder();
  StripeCoder(const StripeCoder&) = delete;
  StripeCoder& operator=(const StripeCoder&) = delete;

  // The next window's width (0 after the last window) and its output rows,
  // each `width` bytes, valid until the next call. False when an input
  // could not be read (a short one is kSourceChanged); *fault says which.
  bool Next(std::int64_t* width, std::vector<const Bytes*>* rows, StripeFault* fault);

  // The CRC of each input row and of each output row; after Next gave 0.
  StripeSums Sums() const;

  // The bytes of one window of every row.
  std::int64_t Window() const { return window_; }

 private:
  struct Slot {
    std::vector<Bytes> rows;
    std::int64_t width = 0;
    bool full = false;
  };
  void Run();
  // Makes window `made` into its slot once the caller has freed it; false
  // when there is no further window to make (all made, failed or stopped).
  bool MakeWindow(std::size_t made);
  bool ReadWindow(std::int64_t at, std::int64_t width, StripeFault* fault);

  FileSystem& fs_;
  const std::int64_t stripe_;
  const std::vector<StripeInput> inputs_;
  const CodeTables& tables_;
  const std::int64_t window_;
  std::vector<Bytes> in_;  // the worker's windows of the input rows
  std::vector<std::uint8_t*> inData_;
  std::vector<Crc32> inCrc_, outCrc_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[2];
  std::size_t taken_ = 0;  // windows the caller has taken
  bool holding_ = false;   // the caller holds the slot of window taken_ - 1
  bool stop_ = false;
  bool failed_ = false;
  bool done_ = false;  // every window is made
  StripeFault fault_;
  std::thread thread_;  // last: starts once the fields above are made
};

}  // namespace qihe
