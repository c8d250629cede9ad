#include "engine/forms/part_set.h"

#include <algorithm>
#include <string>

namespace qihe {
namespace {

constexpr char kInfix[] = "_part";
constexpr std::size_t kInfixSize = sizeof kInfix - 1;
constexpr std::size_t kMaxDigits = 18;  // numbers stay well inside 64 bits

bool AllDigits(const Text& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The dot that starts the extension of a file name: not one that opens it.
std::size_t ExtensionDot(const Text& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == 0 ? Text::npos : dot;
}

}  // namespace

Text WithoutExtension(const Text& fileName) {
  const std::size_t dot = ExtensionDot(fileName);
  return dot == Text::npos ? fileName : fileName.substr(0, dot);
}

Text PartSet::MemberName(std::int64_t k) const {
  Text number = std::to_string(k);
  if (naming == SetNaming::kParts) return stem + kInfix + number + suffix;
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return stem + "." + number;
}

std::int64_t PartSet::MemberNumber(const Text& fileName) const {
  const std::size_t head = stem.size() + (naming == SetNaming::kParts ? kInfixSize : 1);
  if (fileName.size() <= head + suffix.size() || fileName.compare(0, stem.size(), stem) != 0 ||
      fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return 0;
  }
  const Text digits = fileName.substr(head, fileName.size() - suffix.size() - head);
  if (digits.size() > kMaxDigits || !AllDigits(digits)) return 0;
  const std::int64_t k = std::stoll(digits);
  // Only the one spelling of each number: "a_part01.zip" and, in a set of
  // three-digit volumes, "a.zip.0001" belong to no set.
  return k > 0 && MemberName(k) == fileName ? k : 0;
}

Text PartSet::OutputName() const { return joined.empty() ? stem + suffix : joined; }

std::vector<Text> PartSet::ChecksumNames() const {
  const Text output = OutputName();
  const Text base = WithoutExtension(output);
  std::vector<Text> names;
  if (naming == SetNaming::kParts) {
    names = {base + ".crc", output + ".crc"};
  } else {
    names = {stem + ".crc", output + ".crc", base + ".crc"};
  }
  std::vector<Text> once;
  for (Text& name : names) {
    if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(std::move(name));
  }
  return once;
}

Text SetFolderName(const Text& base) {
  // Neither byte is ever part of a GBK or GB18030 letter: the end can be
  // trimmed byte by byte.
  const std::size_t kept = base.find_last_not_of(" .");
  const Text trimmed = kept == Text::npos ? Text() : base.substr(0, kept + 1);
  return trimmed.size() == base.size() ? base : trimmed + "_";
}

PartSet SplitSetOf(const Text& root, const Text& sourceName, SetNaming naming) {
  const Text base = WithoutExtension(sourceName);
  // A root ("/", "C:/") ends in its "/" already.
  const Text folder =
      root + (!root.empty() && root.back() == '/' ? "" : "/") + SetFolderName(base) + "/";
  if (naming == SetNaming::kVolumes)
    return {SetNaming::kVolumes, folder, sourceName, Text(), 3, Text()};
  return {SetNaming::kParts, folder, base, sourceName.substr(base.size()), 0, Text()};
}

PartSet OtherNaming(const PartSet& split) {
  const Text sourceName = split.OutputName();
  const Text base = WithoutExtension(sourceName);
  if (split.naming == SetNaming::kParts) {
    return {SetNaming::kVolumes, split.folder, sourceName, Text(), 3, Text()};
  }
  return {SetNaming::kParts, split.folder, base, sourceName.substr(base.size()), 0, Text()};
}

std::vector<PartSet> SetsOf(const Text& path) {
  const std::size_t slash = path.rfind('/');
  const Text folder = slash == Text::npos ? Text() : path.substr(0, slash + 1);
  const Text fileName = path.substr(folder.size());
  const std::size_t dot = ExtensionDot(fileName);
  const Text base = dot == Text::npos ? fileName : fileName.substr(0, dot);
  std::vector<PartSet> sets;

  if (const std::size_t infix = base.rfind(kInfix); infix != Text::npos) {
    sets.push_back({SetNaming::kParts, folder, base.substr(0, infix), fileName.substr(base.size()),
                    0, Text()});
  }
  if (dot != Text::npos) {
    const Text digits = fileName.substr(dot + 1);
    if (digits.size() >= 3 && digits.size() <= kMaxDigits && AllDigits(digits) &&
        std::stoll(digits) > 0) {
      PartSet volumes{SetNaming::kVolumes, folder, base, Text(), digits.size(), Text()};
      // "a.zip.1000" is the thousandth of a three-digit set, not the first of four.
      if (digits[0] != '0') volumes.width = 3;
      if (volumes.MemberNumber(fileName) > 0) sets.push_back(std::move(volumes));
    }
  }
  return sets;
}

}  // namespace qihe
