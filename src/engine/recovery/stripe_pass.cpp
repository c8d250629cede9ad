/*
 * Moves a stripe through memory window by window: read every input, make the outputs, write them,
 * then write the copies of inputs. CRCs build up on the way over real bytes only, never over the
 * zeros that pad a short row. RunStripeRange drives the loop over any range, RunStripes over the
 * whole stripe, and JoinStripeSums merges the CRCs of two adjoining ranges.
 */
#include "engine/recovery/stripe_pass.h"

#include <algorithm>

#include "engine/base/crc32.h"

namespace qihe {
namespace {

// The rows' windows and the CRC of each row so far.
struct Windows {
  std::vector<Bytes> in, out;
  // Pointers into the buffers above, collected once for Apply; the buffers must not be reallocated
  // while a pass runs.
  std::vector<std::uint8_t*> inData, outData;
  std::vector<Crc32> inCrc, outCrc;

  Windows(std::size_t inputs, std::size_t outputs, std::int64_t window)
      : in(inputs, Bytes(static_cast<std::size_t>(window))),
        out(outputs, Bytes(static_cast<std::size_t>(window))),
        inCrc(inputs),
        outCrc(outputs) {
    for (Bytes& b : in) inData.push_back(b.data());
    for (Bytes& b : out) outData.push_back(b.data());
  }
};

// Returns false so that a caller can fill the fault and leave in one statement.
bool Failed(StripeFault* fault, StripeFault::Side side, std::size_t index, FileError error) {
  *fault = {side, index, std::move(error)};
  return false;
}

// The bytes of a row of `length` real bytes that fall in the window at `at`
// of `width` bytes.
std::int64_t RealBytes(std::int64_t length, std::int64_t at, std::int64_t width) {
  // For a row of 10 bytes and windows of 4, the windows at 0, 4, 8 and 12 give 4, 4, 2 and 0.
  return std::clamp<std::int64_t>(length - at, 0, width);
}

// Reads window `at` (`width` bytes) of every input, zero past its real bytes.
bool ReadWindow(FileSystem& fs, std::span<const StripeInput> inputs, std::int64_t at,
                std::int64_t width, Windows& w, StripeFault* fault) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const StripeInput& row = inputs[i];
    const std::int64_t real = RealBytes(row.length, at, width);
    Bytes& buffer = w.in[i];
    // The buffer still holds the window before, and the code counts a short row as zeros up to the
    // stripe's length. Stale bytes here would spoil every output, so the fill comes before the
    // skip of a row that has ended.
    std::fill(buffer.begin() + real, buffer.begin() + width, 0);
    if (real == 0) continue;
    std::int64_t got = 0;
    const std::span<std::uint8_t> into(buffer.data(), static_cast<std::size_t>(real));
    if (FileError e = fs.FileReadInto(row.handle, row.offset + at, into, &got); !e.Ok()) {
      return Failed(fault, StripeFault::Side::kInput, i, std::move(e));
    }
    // A short read without an error means the file is now smaller than planned; going on would
    // code bytes that were never read.
    if (got != real) {
      return Failed(fault, StripeFault::Side::kInput, i,
                    {FileErrorCode::kSourceChanged, "the file ended early"});
    }
    w.inCrc[i].Update(into);
  }
  return true;
}

// Writes the first `real` bytes of `buffer` to `handle`: appended, or at
// `offset` when it is not negative.
FileError WriteReal(FileSystem& fs, FileHandle handle, std::int64_t offset, Bytes& buffer,
                    std::int64_t real) {
  const std::size_t full = buffer.size();
  // The write calls take a whole buffer, so it is cut to the real bytes and then grown back. It
  // never exceeds its first size, which keeps its storage, and so the pointers in Windows, in
  // place.
  buffer.resize(static_cast<std::size_t>(real));
  FileError wrote =
      offset < 0 ? fs.FileWrite(handle, buffer) : fs.FileWriteAt(handle, offset, buffer);
  buffer.resize(full);
  return wrote;
}

// Writes each output's real bytes of window `at`.
bool WriteWindow(FileSystem& fs, std::span<const StripeOutput> outputs, std::int64_t at,
                 std::int64_t width, Windows& w, StripeFault* fault) {
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const StripeOutput& row = outputs[o];
    const std::int64_t real = RealBytes(row.length, at, width);
    if (real == 0) continue;
    // Taken even when the row has no handle, so an output can be computed for its CRC alone,
    // without being written.
    w.outCrc[o].Update(
        std::span<const std::uint8_t>(w.out[o].data(), static_cast<std::size_t>(real)));
    FileError wrote;
    if (row.handle != kInvalidHandle) {
      // A negative `at` must stay negative in every window: -1 + 4096 would turn an append into a
      // write at 4095. Appended rows depend on the windows coming in order from the row's start.
      wrote = WriteReal(fs, row.handle, row.at < 0 ? -1 : row.at + at, w.out[o], real);
    }
    if (!wrote.Ok()) return Failed(fault, StripeFault::Side::kOutput, o, std::move(wrote));
  }
  return true;
}

// Writes the copied inputs' real bytes of window `at`. A failed copy is told
// as a fault on the output side, past the outputs: index outputs + copy.
bool CopyWindow(FileSystem& fs, const StripeRows& rows, std::int64_t at, std::int64_t width,
                Windows& w, StripeFault* fault) {
  for (std::size_t c = 0; c < rows.copies.size(); ++c) {
    const StripeCopy& copy = rows.copies[c];
    const std::int64_t real = RealBytes(rows.inputs[copy.input].length, at, width);
    if (real == 0) continue;
    // The input's window still holds what ReadWindow put there, so the copy needs no second read.
    // With two outputs, a failure of the second copy is told as index 3.
    FileError wrote = WriteReal(fs, copy.handle, copy.at + at, w.in[copy.input], real);
    if (!wrote.Ok()) {
      return Failed(fault, StripeFault::Side::kOutput, rows.outputs.size() + c, std::move(wrote));
    }
  }
  return true;
}

}  // namespace

std::int64_t StripeWindow(std::int64_t stripe, std::size_t rows) {
  constexpr std::int64_t kPage = 4096;
  const std::int64_t share =
      kStripeMemory / static_cast<std::int64_t>(std::max<std::size_t>(rows, 1));
  // Rounds the share down to whole pages, within one page and 512 KiB: a share of 10000 bytes
  // gives 8192, one of 3000 gives 4096. A stripe shorter than that is taken in one window of its
  // own length.
  const std::int64_t window = std::clamp<std::int64_t>(share / kPage * kPage, kPage, 512 << 10);
  return std::min(window, stripe);
}

bool RunStripeRange(FileSystem& fs, const StripeRows& rows, std::int64_t from, std::int64_t to,
                    const StripeStep& step, StripeSums* sums, StripeFault* fault) {
  // A window set by the caller wins, which lets two passes at once divide the memory between them.
  const std::int64_t window =
      rows.window > 0 ? rows.window
                      : StripeWindow(rows.stripe, rows.inputs.size() + rows.outputs.size());
  Windows w(rows.inputs.size(), rows.outputs.size(), window);
  std::int64_t done = 0;
  for (std::int64_t at = from; at < to; at += window) {
    const std::int64_t width = std::min(window, to - at);
    if (!ReadWindow(fs, rows.inputs, at, width, w, fault)) return false;
    // Without outputs the tables aren't touched, and the pass only reads, sums and copies.
    if (!rows.outputs.empty()) {
      rows.tables->Apply(static_cast<std::size_t>(width), w.inData.data(), w.outData.data());
    }
    if (!WriteWindow(fs, rows.outputs, at, width, w, fault)) return false;
    if (!CopyWindow(fs, rows, at, width, w, fault)) return false;
    // Progress counts real input bytes, not padding, so it ends at the sum of the rows' bytes
    // within the range.
    for (const StripeInput& row : rows.inputs) done += RealBytes(row.length, at, width);
    // Asked after the window is written, so a cancel leaves whole windows behind, and a refusal
    // after the last window still fails the pass.
    if (step && !step(done)) {
      return Failed(fault, StripeFault::Side::kInput, 0, {FileErrorCode::kCancelled, "cancelled"});
    }
  }
  // Filled only once the whole range is through; a failed pass leaves *sums as it was.
  sums->inputs.clear();
  sums->outputs.clear();
  for (const Crc32& c : w.inCrc) sums->inputs.push_back(c.Value());
  for (const Crc32& c : w.outCrc) sums->outputs.push_back(c.Value());
  return true;
}

bool RunStripes(FileSystem& fs, std::int64_t stripe, std::span<const StripeInput> inputs,
                const CodeTables& tables, std::span<const StripeOutput> outputs,
                const StripeStep& step, StripeSums* sums, StripeFault* fault) {
  const StripeRows rows{stripe, inputs, &tables, outputs, {}};
  return RunStripeRange(fs, rows, 0, stripe, step, sums, fault);
}

// `first` must cover [0, mid) and `second` [mid, stripe). Combining two CRCs needs the number of
// bytes behind the second: with a stripe of 10 and mid at 6, a row of 8 bytes has 2 there and a
// row of 5 has none.
StripeSums JoinStripeSums(const StripeRows& rows, std::int64_t mid, const StripeSums& first,
                          const StripeSums& second) {
  const std::int64_t rest = rows.stripe - mid;
  StripeSums joined;
  for (std::size_t i = 0; i < rows.inputs.size(); ++i) {
    joined.inputs.push_back(Crc32Combine(first.inputs[i], second.inputs[i],
                                         RealBytes(rows.inputs[i].length, mid, rest)));
  }
  for (std::size_t o = 0; o < rows.outputs.size(); ++o) {
    joined.outputs.push_back(Crc32Combine(first.outputs[o], second.outputs[o],
                                          RealBytes(rows.outputs[o].length, mid, rest)));
  }
  return joined;
}

}  // namespace qihe
