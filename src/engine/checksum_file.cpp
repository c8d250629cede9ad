/*
 * Turns a SetChecksum into the bytes of a checksum file and back, and words the reason when
 * reading fails. Parsing takes the text line by line, splits each at its first '=' and checks the
 * value by its key; the first fault ends the parse through Fail, so no half-filled result gets
 * out. ChecksumError carries that fault to DescribeChecksumError, which builds the message around
 * its field.
 */
#include "engine/checksum_file.h"

#include <array>
#include <limits>
#include <string>

#include "platform/codepage.h"

namespace qihe {
namespace {

// The positions here are the case numbers of the switch in ParseChecksumFile and the indexes of
// its seen flags, so they must change together.
constexpr std::array<std::string_view, 3> kFields = {"filename", "size", "crc32"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseSize(std::string_view value, std::int64_t* size) {
  if (value.empty()) return false;
  std::int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tested before multiplying, as signed overflow is undefined. With n at 922337203685477580, a
    // next digit 7 gives exactly the maximum and passes; 8 lowers the limit to 922337203685477579
    // and is refused.
    if (n > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *size = n;
  return true;
}

bool ParseCrc(std::string_view value, std::uint32_t* crc) {
  if (value.size() != 8) return false;
  std::uint32_t n = 0;
  for (char c : value) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    n = n << 4 | static_cast<std::uint32_t>(digit);
  }
  *crc = n;
  return true;
}

std::optional<SetChecksum> Fail(ChecksumError* error, ChecksumFault fault, std::string field) {
  if (error) *error = {fault, std::move(field)};
  return std::nullopt;
}

}  // namespace

Text CrcText(std::uint32_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text text(8, '0');
  // Fills from the right, four bits a digit: 0xABCD puts D at index 7 and A at index 4, and the
  // zeros above give the padding.
  for (int i = 0; i < 8; ++i) text[7 - i] = kHex[(crc >> (4 * i)) & 0xF];
  return text;
}

Text FormatChecksumFile(const SetChecksum& sum) {
  return "filename=" + sum.fileName + "\r\nsize=" + std::to_string(sum.size) +
         "\r\ncrc32=" + CrcText(sum.crc) + "\r\n";
}

std::optional<SetChecksum> ParseChecksumFile(std::string_view text, ChecksumError* error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  SetChecksum sum;
  std::array<bool, kFields.size()> seen{};
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' takes all that is left; npos + 1 would wrap to 0, remove nothing
    // and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank lines count too, so a reported number matches the file.
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return Fail(error, ChecksumFault::kBadLine, std::to_string(lineNumber));
    }
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    std::size_t field = 0;
    while (field < kFields.size() && kFields[field] != key) ++field;
    if (field == kFields.size()) continue;  // a key of some other tool
    if (seen[field]) return Fail(error, ChecksumFault::kRepeatedField, std::string(key));
    seen[field] = true;
    bool ok = false;
    switch (field) {
      case 0:
        ok = !value.empty() && value.find('\0') == std::string_view::npos;
        sum.fileName = Text(value);
        break;
      case 1:
        ok = ParseSize(value, &sum.size);
        break;
      case 2:
        ok = ParseCrc(value, &sum.crc);
        break;
    }
    if (!ok) return Fail(error, ChecksumFault::kBadField, std::string(key));
  }
  for (std::size_t field = 0; field < kFields.size(); ++field) {
    if (!seen[field]) {
      return Fail(error, ChecksumFault::kMissingField, std::string(kFields[field]));
    }
  }
  // Clears a fault left in the caller's object by an earlier call.
  if (error) *error = {};
  return sum;
}

Text DescribeChecksumError(const ChecksumError& error) {
  switch (error.fault) {
    case ChecksumFault::kNone:
      return {};
    case ChecksumFault::kMissingField:
      return Gbk("缺少 ") + error.field + Gbk("= 一行");
    case ChecksumFault::kBadField:
      return error.field + Gbk("= 的值无效");
    case ChecksumFault::kRepeatedField:
      return error.field + Gbk("= 出现了两次");
    case ChecksumFault::kBadLine:
      return Gbk("第 ") + error.field + Gbk(" 行不是“名称=值”的形式");
  }
  return {};
}

}  // namespace qihe
