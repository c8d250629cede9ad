#include "engine/forms/outside_names.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "lang/catalog.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// Whether `native` (UTF-8) is, before its first dot, a Windows device name.
bool IsDeviceName(std::string_view native) {
  std::string head(native.substr(0, native.find('.')));
  while (!head.empty() && head.back() == ' ') head.pop_back();
  for (char& c : head) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL") return true;
  return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) &&
         head[3] >= '1' && head[3] <= '9';
}

// Whether the letter at `i` of `name` is a two- or four-byte GBK letter, and
// how many bytes it takes: 1 for a byte that stands alone.
std::size_t LetterLength(const Text& name, std::size_t i) {
  const auto c = static_cast<unsigned char>(name[i]);
  if (c < 0x81 || c > 0xFE || i + 1 >= name.size()) return 1;
  const auto next = static_cast<unsigned char>(name[i + 1]);
  return next >= 0x30 && next <= 0x39 ? 4 : 2;
}

// The bytes of `name` one letter at a time: a separator or control byte
// stands alone, never inside a two- or four-byte GBK letter.
NameFault ScanLetters(const Text& name, NameRule rule) {
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (const std::size_t length = LetterLength(name, i); length > 1) {
      i += length;
      continue;
    }
    if (c == '/' || c == '\\' || (c == ':' && rule != NameRule::kListed)) return NameFault::kPath;
    if (c < 0x20) return NameFault::kUnholdable;
    ++i;
  }
  return NameFault::kNone;
}

// Whether every system holds `name` alike (after it passed ScanLetters).
bool Portable(const Text& name) {
  bool decoded = false;
  const std::u16string units = DecodeWith("GB18030", name, &decoded);
  if (!decoded || units.find(u'\uFFFD') != std::u16string::npos) return false;
  const std::string native = ToNative(name);
  constexpr std::size_t kLongestName = 255;  // bytes on Linux, UTF-16 units on Windows
  return native.size() <= kLongestName && units.size() <= kLongestName &&
         native.find_first_of("<>:\"|?*\x7F") == std::string::npos && native.back() != ' ' &&
         native.back() != '.' && !IsDeviceName(native);
}

}  // namespace

NameFault CheckOutsideName(const Text& name, NameRule rule) {
  if (name.empty() || name == "." || name == "..") return NameFault::kEmpty;
  if (const NameFault fault = ScanLetters(name, rule); fault != NameFault::kNone) return fault;
  if (rule == NameRule::kPortable && !Portable(name)) return NameFault::kUnholdable;
  return NameFault::kNone;
}

Text FoldedName(const Text& name) {
  Text folded = name;
  for (std::size_t i = 0; i < folded.size(); i += LetterLength(folded, i)) {
    const char c = folded[i];
    if (c >= 'A' && c <= 'Z') folded[i] = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

Text DescribeNameFault(NameFault fault) {
  switch (fault) {
    case NameFault::kNone:
      return {};
    case NameFault::kEmpty:
      return Tr("没有文件名");
    case NameFault::kPath:
      return Tr("名字含有路径");
    case NameFault::kUnholdable:
      return Tr("系统无法使用这个名字");
  }
  return {};
}

}  // namespace qihe
