#include "engine/forms/part_set.h"

#include <algorithm>
#include <string>

namespace qihe {
namespace {

constexpr char kInfix[] = "_part";
constexpr std::size_t kInfixSize = sizeof kInfix - 1;
constexpr std::size_t kMaxDigits = 18;     // numbers stay well inside 64 bits
constexpr std::size_t kMaxCopyDigits = 4;  // a browser's " (n)" up to 9999

bool AllDigits(const Text& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The dot that starts the extension of a file name: not one that opens it.
std::size_t ExtensionDot(const Text& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == 0 ? Text::npos : dot;
}

// The sets the name of the file at `path` reads as, as it stands.
std::vector<PartSet> SetsOfName(const Text& folder, const Text& fileName) {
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

bool SameSet(const PartSet& a, const PartSet& b) {
  return a.naming == b.naming && a.folder == b.folder && a.stem == b.stem && a.suffix == b.suffix &&
         a.width == b.width;
}

}  // namespace

Text OriginalName(const Text& fileName, std::int64_t* copy) {
  // None of " ()0123456789." is ever the second byte of a GBK letter, so the
  // name can be read byte by byte from its end.
  const std::size_t dot = ExtensionDot(fileName);
  const Text head = dot == Text::npos ? fileName : fileName.substr(0, dot);
  const Text ext = fileName.substr(head.size());
  if (head.empty() || head.back() != ')') return Text();
  const std::size_t open = head.rfind('(');
  if (open == Text::npos) return Text();
  const Text digits = head.substr(open + 1, head.size() - open - 2);
  if (digits.size() > kMaxCopyDigits || !AllDigits(digits) || digits[0] == '0') return Text();
  const std::size_t baseSize = open > 0 && head[open - 1] == ' ' ? open - 1 : open;
  if (baseSize == 0) return Text();
  if (copy) *copy = std::stoll(digits);
  return head.substr(0, baseSize) + ext;
}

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

std::int64_t PartSet::RenamedMemberNumber(const Text& fileName, std::int64_t* copy) const {
  const Text original = OriginalName(fileName, copy);
  return original.empty() ? 0 : MemberNumber(original);
}

Text PartSet::MemberPath(std::int64_t k) const {
  const auto found = renamed.find(k);
  return folder + (found == renamed.end() ? MemberName(k) : found->second);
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
  std::vector<PartSet> sets = SetsOfName(folder, fileName);
  // A member a browser renamed: its own set too, after the name's own readings.
  if (const Text original = OriginalName(fileName); !original.empty()) {
    for (PartSet& set : SetsOfName(folder, original)) {
      const bool known = std::any_of(sets.begin(), sets.end(),
                                     [&set](const PartSet& s) { return SameSet(s, set); });
      if (!known) sets.push_back(std::move(set));
    }
  }
  return sets;
}

}  // namespace qihe
