/*
 * Writes and reads a small text file of key=value lines that records a file's name, size and
 * CRC-32. ParseChecksumFile walks the text once, hands each known value to its own reader, and
 * only afterwards checks for missing fields and settles which name wins. The first failure ends
 * the parse with a fault and a detail string, which DescribeChecksumError turns into a message for
 * the user.
 */
#include "engine/forms/checksum_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "lang/catalog.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// filenameutf8 is read but not required: files of older tools lack it.
constexpr std::array<std::string_view, 4> kFields = {"filename", "size", "crc32", "filenameutf8"};
// Both constants are positions in kFields, as are the case numbers in ParseChecksumFile. The
// required keys must stay first, so reordering the array means changing all of these together.
constexpr std::size_t kRequired = 3;
constexpr std::size_t kUtf8Name = 3;

// The name of a file that Windows keeps for a device, whatever follows a dot.
bool ParseSize(std::string_view value, std::int64_t* size) {
  if (value.empty()) return false;
  std::int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With n at 922337203685477580,
    // a digit 7 gives exactly the int64 maximum and passes, while 8 is refused.
    if (n > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *size = n;
  return true;
}

// Callers may pass a null error when they need only success or failure.
std::optional<SetChecksum> Fail(ChecksumError* error, ChecksumFault fault, std::string field) {
  if (error) *error = {fault, std::move(field)};
  return std::nullopt;
}

}  // namespace

Text CrcText(std::uint32_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text text(8, '0');
  // The lowest four bits go in the last place, so 0x1A2B becomes 00001A2B, with leading zeros
  // kept.
  for (int i = 0; i < 8; ++i) text[7 - i] = kHex[(crc >> (4 * i)) & 0xF];
  return text;
}

// Takes exactly eight hex digits of either case, which fill the 32 bits without overflow. On
// failure *crc is left untouched.
bool ReadCrcText(std::string_view text, std::uint32_t* crc) {
  if (text.size() != 8) return false;
  std::uint32_t n = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    n = n << 4 | static_cast<std::uint32_t>(digit);
  }
  *crc = n;
  return true;
}

bool IsUtf8(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = at(i);
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2, min = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, min = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, c = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input fails here, before at() could read past it.
    if (bytes.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((at(i + k) & 0xC0) != 0x80) return false;
      c = (c << 6) | (at(i + k) & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. C0 80 decodes to 0,
    // below the two-byte minimum of 0x80; ED A0 80 decodes to D800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

Text FormatChecksumFile(const SetChecksum& sum) {
  Text text = "filename=" + sum.fileName + "\r\n";
  const std::string utf8 = ToNative(sum.fileName);
  if (utf8.find("filename=") == std::string::npos) text += "filenameutf8=" + utf8 + "\r\n";
  return text + "size=" + std::to_string(sum.size) + "\r\ncrc32=" + CrcText(sum.crc) + "\r\n";
}

std::optional<SetChecksum> ParseChecksumFile(std::string_view text, ChecksumError* error) {
  // Left in place, a byte order mark would become part of the first key, which would then be
  // skipped as unknown.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  SetChecksum sum;
  std::string_view utf8Name;
  std::array<bool, kFields.size()> seen{};
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines are skipped, so the number reported matches what an editor shows.
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // Only the first equals sign splits the line: filename=a=b.zip yields the name a=b.zip.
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
        ok = ReadCrcText(value, &sum.crc);
        break;
      case kUtf8Name:
        ok = true;  // a name that is no UTF-8 gives way to filename=
        utf8Name = value;
        break;
    }
    if (!ok) return Fail(error, ChecksumFault::kBadField, std::string(key));
  }
  for (std::size_t field = 0; field < kRequired; ++field) {
    if (!seen[field]) {
      return Fail(error, ChecksumFault::kMissingField, std::string(kFields[field]));
    }
  }
  // Decided after the loop so that a usable UTF-8 name wins whichever line came first. Otherwise
  // the name from filename= stands.
  if (!utf8Name.empty() && utf8Name.find('\0') == std::string_view::npos && IsUtf8(utf8Name)) {
    sum.fileName = FromNative(utf8Name);
  }
  if (error) *error = {};
  return sum;
}

Text DescribeChecksumError(const ChecksumError& error) {
  switch (error.fault) {
    case ChecksumFault::kNone:
      return {};
    case ChecksumFault::kMissingField:
      return Tr("缺少 ") + error.field + Tr("= 一行");
    case ChecksumFault::kBadField:
      return error.field + Tr("= 的值无效");
    case ChecksumFault::kRepeatedField:
      return error.field + Tr("= 出现了两次");
    case ChecksumFault::kBadLine:
      // For this fault, field holds the line number as text, not a key.
      return Tr("第 ") + error.field + Tr(" 行不是“名称=值”的形式");
  }
  return {};
}

Text ChecksumTooLargeReason() { return Tr("文件太大"); }


}  // namespace qihe
