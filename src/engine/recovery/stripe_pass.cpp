#include "engine/recovery/stripe_pass.h"

#include <algorithm>

#include "engine/base/crc32.h"

namespace qihe {
namespace {

// The rows' windows and the CRC of each row so far.
struct Windows {
  std::vector<Bytes> in, out;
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

bool Failed(StripeFault* fault, StripeFault::Side side, std::size_t index, FileError error) {
  *fault = {side, index, std::move(error)};
  return false;
}

// The bytes of a row of `length` real bytes that fall in the window at `at`
// of `width` bytes.
std::int64_t RealBytes(std::int64_t length, std::int64_t at, std::int64_t width) {
  return std::clamp<std::int64_t>(length - at, 0, width);
}

// Reads window `at` (`width` bytes) of every input, zero past its real bytes.
bool ReadWindow(FileSystem& fs, std::span<const StripeInput> inputs, std::int64_t at,
                std::int64_t width, Windows& w, StripeFault* fault) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const StripeInput& row = inputs[i];
    const std::int64_t real = RealBytes(row.length, at, width);
    Bytes& buffer = w.in[i];
    std::fill(buffer.begin() + real, buffer.begin() + width, 0);
    if (real == 0) continue;
    std::int64_t got = 0;
    const std::span<std::uint8_t> into(buffer.data(), static_cast<std::size_t>(real));
    if (FileError e = fs.FileReadInto(row.handle, row.offset + at, into, &got); !e.Ok()) {
      return Failed(fault, StripeFault::Side::kInput, i, std::move(e));
    }
    if (got != real) {
      return Failed(fault, StripeFault::Side::kInput, i,
                    {FileErrorCode::kSourceChanged, "the file ended early"});
    }
    w.inCrc[i].Update(into);
  }
  return true;
}

// Appends each output's real bytes of window `at`.
bool WriteWindow(FileSystem& fs, std::span<const StripeOutput> outputs, std::int64_t at,
                 std::int64_t width, Windows& w, StripeFault* fault) {
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const std::int64_t real = RealBytes(outputs[o].length, at, width);
    if (real == 0) continue;
    Bytes& buffer = w.out[o];
    const std::size_t full = buffer.size();
    buffer.resize(static_cast<std::size_t>(real));
    w.outCrc[o].Update(buffer);
    FileError wrote;
    if (outputs[o].handle != kInvalidHandle) wrote = fs.FileWrite(outputs[o].handle, buffer);
    buffer.resize(full);
    if (!wrote.Ok()) return Failed(fault, StripeFault::Side::kOutput, o, std::move(wrote));
  }
  return true;
}

}  // namespace

std::int64_t StripeWindow(std::int64_t stripe, std::size_t rows) {
  constexpr std::int64_t kPage = 4096;
  const std::int64_t share =
      kStripeMemory / static_cast<std::int64_t>(std::max<std::size_t>(rows, 1));
  const std::int64_t window = std::clamp<std::int64_t>(share / kPage * kPage, kPage, 512 << 10);
  return std::min(window, stripe);
}

bool RunStripes(FileSystem& fs, std::int64_t stripe, std::span<const StripeInput> inputs,
                const CodeTables& tables, std::span<const StripeOutput> outputs,
                const StripeStep& step, StripeSums* sums, StripeFault* fault) {
  const std::int64_t window = StripeWindow(stripe, inputs.size() + outputs.size());
  Windows w(inputs.size(), outputs.size(), window);
  std::int64_t done = 0;
  for (std::int64_t at = 0; at < stripe; at += window) {
    const std::int64_t width = std::min(window, stripe - at);
    if (!ReadWindow(fs, inputs, at, width, w, fault)) return false;
    tables.Apply(static_cast<std::size_t>(width), w.inData.data(), w.outData.data());
    if (!WriteWindow(fs, outputs, at, width, w, fault)) return false;
    for (const StripeInput& row : inputs) done += RealBytes(row.length, at, width);
    if (step && !step(done)) {
      return Failed(fault, StripeFault::Side::kInput, 0, {FileErrorCode::kCancelled, "cancelled"});
    }
  }
  sums->inputs.clear();
  sums->outputs.clear();
  for (const Crc32& c : w.inCrc) sums->inputs.push_back(c.Value());
  for (const Crc32& c : w.outCrc) sums->outputs.push_back(c.Value());
  return true;
}

}  // namespace qihe
