#pragma once
// One pass of a set's erasure code over files: reads k rows a window at a
// time (each a byte range of a file, padded with zeros to the stripe), takes
// the CRC-32 of each row's real bytes, makes the code's output rows from
// them (engine/recovery/recovery_code.h) and appends each output's bytes to a file.
// A rebuild runs one; a split runs the same code on a thread of its own
// (engine/recovery/stripe_coder.h).
//
//   std::vector<StripeInput> in = {{source, 0, 4}, {source, 4, 3}};
//   std::vector<StripeOutput> out = {{rec1, 4}};
//   StripeSums sums;
//   StripeFault fault;
//   if (!RunStripes(fs, 4, in, code.EncodeTables(), out, step, &sums, &fault)) ...
//
// Memory stays bounded: the windows of all rows together take at most
// kStripeMemory bytes, whatever the stripe.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/recovery/recovery_code.h"
#include "platform/file_system.h"

namespace qihe {

// What the windows of one pass may take together.
inline constexpr std::int64_t kStripeMemory = 32 << 20;

// A row read: `length` bytes of `handle` from `offset` (length <= the
// stripe; the rest reads as zeros).
struct StripeInput {
  FileHandle handle = kInvalidHandle;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// A row made: its first `length` bytes go to `handle`, appended, or from
// `at` on when it is not negative (a rebuilt member written in place in the
// file it is joined into); with no handle (kInvalidHandle) only their CRC is
// taken.
struct StripeOutput {
  FileHandle handle = kInvalidHandle;
  std::int64_t length = 0;
  std::int64_t at = -1;
};

// An input row's real bytes written on as they are read: to `handle` from
// `at` on. A rebuilding merge writes the members it reads into the joined
// file this way, from the same read that rebuilds the lost ones.
struct StripeCopy {
  std::size_t input = 0;
  FileHandle handle = kInvalidHandle;
  std::int64_t at = 0;
};

// Everything one pass works on: the rows read, the code, the rows made and
// the rows copied on.
struct StripeRows {
  std::int64_t stripe = 0;
  std::span<const StripeInput> inputs;
  const CodeTables* tables = nullptr;
  std::span<const StripeOutput> outputs;
  std::span<const StripeCopy> copies;
  std::int64_t window = 0;  // the bytes of each row a window holds; 0: StripeWindow's
};

// The CRC-32 of each input's and each output's bytes.
struct StripeSums {
  std::vector<std::uint32_t> inputs;
  std::vector<std::uint32_t> outputs;
};

// Where a pass failed: reading input `index` or writing output `index`; a
// short read is kSourceChanged ("the file ended early").
struct StripeFault {
  enum class Side { kInput, kOutput };
  Side side = Side::kInput;
  std::size_t index = 0;
  FileError error;
};

// Told the bytes of input rows read so far after each window; false stops
// the pass (a fault of kCancelled on input 0).
using StripeStep = std::function<bool(std::int64_t done)>;

// Runs `tables` (inputs.size() inputs, outputs.size() outputs) over a stripe
// of `stripe` bytes. False, with *fault, when a read, a copy or a write
// failed or `step` said stop; the files then hold part of what they would.
// The window per row is StripeWindow(stripe, inputs + outputs).
bool RunStripes(FileSystem& fs, std::int64_t stripe, std::span<const StripeInput> inputs,
                const CodeTables& tables, std::span<const StripeOutput> outputs,
                const StripeStep& step, StripeSums* sums, StripeFault* fault);

// RunStripes over the bytes [from, to) of the stripe alone (window borders
// counted from `from`). Outputs that are appended need the whole stripe in
// one range, in order; positional ones and copies may be made a range at a
// time, and the CRCs of ranges joined (Crc32Combine, JoinStripeSums).
//   RunStripeRange(fs, rows, 0, rows.stripe / 2, step, &first, &fault);
bool RunStripeRange(FileSystem& fs, const StripeRows& rows, std::int64_t from, std::int64_t to,
                    const StripeStep& step, StripeSums* sums, StripeFault* fault);

// The sums of a pass from those of its two ranges, [0, mid) and [mid, stripe).
//   JoinStripeSums(rows, mid, first, second)  // as one RunStripes would give
StripeSums JoinStripeSums(const StripeRows& rows, std::int64_t mid, const StripeSums& first,
                          const StripeSums& second);

// The window a pass of `rows` rows (inputs and outputs) over `stripe` takes
// per row: a multiple of 4 KiB, no more than the stripe, and at most 512 KiB,
// so that a window of every row of a usual set stays in the processor's cache
// from its read through its CRC to the code (4 MiB windows took twice the
// CPU).
//   StripeWindow(1 << 30, 7) == 512 << 10
//   StripeWindow(1 << 30, 255) == 128 << 10  // kStripeMemory shared out
std::int64_t StripeWindow(std::int64_t stripe, std::size_t rows);

}  // namespace qihe
