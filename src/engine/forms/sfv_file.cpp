/*
 * Turns lists of part names and CRCs into .sfv text and back. ReadSfvFile loads a whole file
 * within a size limit and hands its bytes to ParseSfvFile, which stops at the first bad line and
 * gives no partial list. The fault and line recorded there become the reason in the job's outcome
 * through DescribeSfvError.
 */
#include "engine/forms/sfv_file.h"

#include <string>

#include "engine/forms/checksum_file.h"
#include "engine/forms/outside_names.h"
#include "lang/catalog.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

std::optional<std::vector<SfvEntry>> Fail(SfvError* error, SfvFault fault, std::int64_t line) {
  if (error) *error = {fault, line};
  return std::nullopt;
}

}  // namespace

Text FormatSfvFile(const Text& sourceName, const std::vector<SfvEntry>& entries) {
  Text out = "; CRC-32 of each part of " + ToSystemText(sourceName) + "\r\n";
  for (const SfvEntry& entry : entries) {
    out += ToSystemText(entry.name) + " " + CrcText(entry.crc) + "\r\n";
  }
  return out;
}

std::optional<std::vector<SfvEntry>> ParseSfvFile(std::string_view bytes, SfvError* error) {
  // A byte order mark left in place would become part of the first name, or hide the ";" of a
  // leading comment.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const bool utf8 = IsUtf8(bytes);
  std::vector<SfvEntry> entries;
  std::int64_t lineNumber = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // The last line may lack its newline: npos + 1 would wrap to 0 and the loop would never
    // advance.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Only a ";" in the first column starts a comment. Skipped lines have been counted already, so
    // a reported line number matches the file.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == ';') continue;
    const std::size_t gap = line.find_last_of(" \t");
    if (gap == std::string_view::npos) return Fail(error, SfvFault::kBadLine, lineNumber);
    SfvEntry entry;
    if (!ReadCrcText(line.substr(gap + 1), &entry.crc)) {
      return Fail(error, SfvFault::kBadLine, lineNumber);
    }
    // Steps back over the whole run of blanks: for "a b.zip  1A2B3C4D" gap is 8 and nameEnd 6, so
    // the name keeps its inner space. With nothing before the blanks the name is empty and is left
    // to the name check.
    const std::size_t nameEnd = line.find_last_not_of(" \t", gap);
    const std::string_view name =
        nameEnd == std::string_view::npos ? std::string_view() : line.substr(0, nameEnd + 1);
    entry.name = utf8 ? FromNative(name) : Text(name);
    if (CheckOutsideName(entry.name, NameRule::kListed) != NameFault::kNone) {
      return Fail(error, SfvFault::kBadName, lineNumber);
    }
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return Fail(error, SfvFault::kEmpty, 0);
  if (error) *error = {};
  return entries;
}

Text DescribeSfvError(const SfvError& error) {
  switch (error.fault) {
    case SfvFault::kNone:
      return {};
    case SfvFault::kBadLine:
      return Tr("第 ") + std::to_string(error.line) + Tr(" 行不是“名称 CRC32”的形式");
    case SfvFault::kBadName:
      return Tr("第 ") + std::to_string(error.line) + Tr(" 行的文件名无效或带有路径");
    case SfvFault::kEmpty:
      return Tr("没有列出任何文件");
  }
  return {};
}

// why must not be null: it is cleared first, and only its state tells a missing file from a failed
// read.
std::optional<std::vector<SfvEntry>> ReadSfvFile(FileSystem& fs, const Text& path,
                                                 JobOutcome* why) {
  *why = {};
  if (fs.KindOf(path) == PathKind::kMissing) return std::nullopt;
  FileHandle handle = kInvalidHandle;
  if (const FileError opened = fs.OpenRegularFile(path, &handle); !opened.Ok()) {
    *why = JobOutcome::Failure(JobFailure::kChecksumUnreadable, path, opened);
    return std::nullopt;
  }
  // The size is the file's own, checked before anything is allocated for it.
  const std::int64_t size = fs.FileSize(handle);
  Bytes bytes;
  std::int64_t got = -1;
  FileError readError;
  // The lower bound matters for the cast below, which would turn a negative size into a huge
  // length.
  if (size >= 0 && size <= kChecksumFileLimit) {
    bytes.resize(static_cast<std::size_t>(size));
    readError = fs.FileReadInto(handle, 0, bytes, &got);
  }
  // Closed ahead of the checks, so no return below leaves the handle open.
  fs.FileClose(handle);
  if (size < 0 || size > kChecksumFileLimit) {
    *why = JobOutcome::Failure(JobFailure::kChecksumInvalid, path, {}, ChecksumTooLargeReason());
    return std::nullopt;
  }
  // A read can come up short without an error, so the count is compared too. got starts at -1,
  // which matches no size, not even that of an empty file.
  if (!readError.Ok() || got != size) {
    *why = JobOutcome::Failure(JobFailure::kChecksumUnreadable, path, readError);
    return std::nullopt;
  }
  SfvError error;
  std::optional<std::vector<SfvEntry>> entries = ParseSfvFile(ToText(bytes), &error);
  if (!entries) {
    *why = JobOutcome::Failure(JobFailure::kChecksumInvalid, path, {}, DescribeSfvError(error));
  }
  return entries;
}

Text SfvNameOf(const Text& crcName) {
  const std::size_t dot = crcName.rfind('.');
  return (dot == Text::npos ? crcName : crcName.substr(0, dot)) + ".sfv";
}

}  // namespace qihe
