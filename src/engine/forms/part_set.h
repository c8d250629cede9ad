#pragma once
// The names of the files of a set, read back from any one of them. Two
// namings are joined:
//
//   parts    <prefix>_part<n><suffix>   n = 1, 2, ... 10 (no leading zeros),
//            as the splitter writes them; joined into <prefix><suffix>
//   volumes  <name>.<nnn>               nnn = 001, 002, ... 999, 1000 (at
//            least three digits), as archivers and file managers write
//            them; joined into <name>
//
// The joined file lies in the folder of its set. A set's checksum file
// (engine/checksum_file.h) is <joined name>.crc or <joined name without its
// extension>.crc in that folder. File managers write volumes without the
// extension, <name without extension>.001, ..., beside <name without
// extension>.crc, whose filename= gives the joined file's whole name: such a
// set carries that name in `joined` (engine/set_checksum.h, NameJoinedFile).

#include <cstdint>
#include <map>
#include <vector>

#include "platform/types.h"

namespace qihe {

enum class SetNaming { kParts, kVolumes };

struct PartSet {
  SetNaming naming = SetNaming::kParts;
  Text folder;            // with its trailing "/", or "" for a bare name
  Text stem;              // parts: the prefix before "_part"; volumes: the joined file's name
  Text suffix;            // parts: "." + ext, or ""; volumes: ""
  std::size_t width = 3;  // volumes: the digits of a number below 10^width
  Text joined;            // volumes: the joined file's name from <stem>.crc, or "" for the stem
  // Members found under the name a browser or chat program saved them with
  // (engine/job/part_checks.h, TakeRenamedMembers), by member number: their
  // bytes are read from there, and anything written goes under MemberName.
  std::map<std::int64_t, Text> renamed = {};

  // The file name of member `k` (1-based).
  //   {kParts, "/d/", "a", ".zip"}.MemberName(3) == "a_part3.zip"
  //   {kVolumes, "/d/", "a.zip"}.MemberName(3) == "a.zip.003"
  Text MemberName(std::int64_t k) const;

  // k when `fileName` (no folder) is member k of this set, else 0.
  //   MemberNumber("a_part12.zip") == 12; MemberNumber("a_part012.zip") == 0
  std::int64_t MemberNumber(const Text& fileName) const;

  // k when `fileName` (no folder) is member k saved under a browser's or
  // chat program's name for a file that was already there (OriginalName),
  // else 0; *copy gets the number the name was given.
  //   {kParts, "/d/", "a", ".zip"}.RenamedMemberNumber("a_part2 (1).zip") == 2
  //   {kVolumes, "/d/", "a.zip"}.RenamedMemberNumber("a.zip(3).002") == 2
  std::int64_t RenamedMemberNumber(const Text& fileName, std::int64_t* copy = nullptr) const;

  // Where member `k` is read from: its renamed file when one was taken, else
  // its own name in the set's folder.
  //   MemberPath(2) == "/d/a_part2.zip", or "/d/a_part2 (1).zip" once taken
  Text MemberPath(std::int64_t k) const;

  // The joined file's name, without folder: "a.zip"; {kVolumes, "/d/", "a",
  // "", 3, "a.zip"} (a file manager's a.001 beside a.crc) gives "a.zip" too.
  Text OutputName() const;

  // The names the set's checksum file may have, the one to look at first
  // first: parts {"a.crc", "a.zip.crc"}, volumes {"a.zip.crc", "a.crc"}; for
  // volumes <stem>.crc always comes first: {"a.crc", "a.zip.crc"} for the set
  // a.001, a.002 joined into a.zip.
  std::vector<Text> ChecksumNames() const;
};

// The sets that the file at `path` may belong to, the more likely first: a
// name whose base holds "_part" is read as a part, a name ending in a dot and
// three or more digits (not all zeros) as a volume. A name a browser gave a
// member (OriginalName) is also read as the member's own name, after the
// readings of the name as it is. A name like
// "a_part1.zip.001" is both (as parts, its set is a_part1.001, a_part2.001,
// ...); the caller takes the first whose member 1 exists. A name that is
// neither gives none.
//   SetsOf("/d/a_part2.zip")  // {{kParts, "/d/", "a", ".zip"}}
//   SetsOf("/d/a.zip.002")    // {{kVolumes, "/d/", "a.zip", "", 3}}
//   SetsOf("/d/a.zip (1).002")  // {{kVolumes, "/d/", "a.zip (1)", ...},
//                               //  {kVolumes, "/d/", "a.zip", ...}}
std::vector<PartSet> SetsOf(const Text& path);

// The set a split of the file named `sourceName` writes: its parts (or, with
// kVolumes, its volumes <sourceName>.001, ...) in the folder
// <root>/<SetFolderName(name without extension)>/.
//   SplitSetOf("/r/files", "a.zip")    // {kParts, "/r/files/a/", "a", ".zip"}
//   SplitSetOf("/", "notes")           // {kParts, "/notes/", "notes", ""}
//   SplitSetOf("/r", "notes..zip")     // {kParts, "/r/notes_/", "notes.", ".zip"}
//   SplitSetOf("/r", "a.zip", SetNaming::kVolumes)  // {kVolumes, "/r/a/", "a.zip", "", 3}
PartSet SplitSetOf(const Text& root, const Text& sourceName, SetNaming naming = SetNaming::kParts);

// The set of the same source in the same folder under the other naming:
// what a split under one naming replaces of an earlier split under the other.
//   OtherNaming(SplitSetOf("/r", "a.zip"))  // {kVolumes, "/r/a/", "a.zip", "", 3}
PartSet OtherNaming(const PartSet& split);

// The name of the folder that holds the set of a source whose name without
// extension is `base`. Windows drops spaces and dots from the end of a
// folder's name, so such a base would name one folder and make another (and
// "notes." would share the folder of "notes"): its trailing spaces and dots
// give way to one "_". Every other base is its own folder's name. The rule is
// the same on every system, so a set moves between them unchanged; the part
// names keep the base as it is.
//   SetFolderName("a") == "a"; SetFolderName("第1章 ") == "第1章_"
//   SetFolderName("notes.") == "notes_"; SetFolderName(". .") == "_"
Text SetFolderName(const Text& base);

// The name a file had before a browser or a chat program saved it under
// another because a file of that name was already in the folder: Chromium
// and Edge insert " (n)" before the last extension, Firefox and most chat
// programs "(n)"; a name without an extension gets it at its end. n runs
// from 1 to 9999, written without leading zeros. Any other name gives "".
// With `copy`, *copy gets n.
//   OriginalName("a_part2 (1).zip") == "a_part2.zip"
//   OriginalName("a.zip(12).002") == "a.zip.002"
//   OriginalName("README_part1 (2)") == "README_part1"
//   OriginalName("a_part2 (01).zip") == ""; OriginalName("a_part2.zip (1)") == ""
Text OriginalName(const Text& fileName, std::int64_t* copy = nullptr);

// The file name of `path` without its last extension; a dot that opens the
// name starts none: "a.tar.gz" gives "a.tar", ".profile" itself.
Text WithoutExtension(const Text& fileName);

}  // namespace qihe
