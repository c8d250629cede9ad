#pragma once
// Names that come from outside: a file name read from a set's .crc, .sfv,
// recovery part header or commit record, any of which someone else may have
// written. One function checks them all, under the rule that fits what the
// name is used for; each rule takes in the ones before it.

#include "platform/types.h"

namespace qihe {

enum class NameRule {
  // Only compared with other names, never opened by itself (a line of an
  // .sfv): a name, not a path. Not empty, not "." or "..", no "/" or
  // backslash, no control byte.
  kListed,
  // Opened, renamed or removed in the folder it was read in (the names of a
  // commit record): kListed, and no ":", which on Windows names a drive or
  // a stream of another file.
  kInFolder,
  // Given to a new file (the joined file's name from a .crc, the set's name
  // in a recovery header): kInFolder, and a name every system holds alike,
  // so a set joins the same wherever it is taken. Valid GBK, at most 255
  // bytes and UTF-16 units, no <>"|?* or DEL, no trailing space or dot, no
  // device name such as CON, NUL or COM1.
  kPortable,
};

// Why a name fails its rule.
enum class NameFault {
  kNone,
  kEmpty,       // "", ".", ".."
  kPath,        // holds "/" or a backslash (or, from kInFolder on, ":"): a path, not a name
  kUnholdable,  // a control byte, or (kPortable) a name some system can't hold
};

// Checks `name` (a program text, GBK) against `rule`. The later bytes of a
// two- or four-byte letter are never taken for a separator.
//   CheckOutsideName(Gbk("备份.zip"), NameRule::kPortable) == NameFault::kNone
//   CheckOutsideName("../a.zip", NameRule::kListed) == NameFault::kPath
//   CheckOutsideName("c:a.zip", NameRule::kListed) == NameFault::kNone
//   CheckOutsideName("c:a.zip", NameRule::kInFolder) == NameFault::kPath
//   CheckOutsideName("a.zip.", NameRule::kPortable) == NameFault::kUnholdable
NameFault CheckOutsideName(const Text& name, NameRule rule);

// `name` as a system blind to the case of ASCII letters (exFAT, NTFS, FAT)
// sees it: its ASCII letters lowered, the later bytes of a GBK letter left
// as they are. Two names with the same folded name are one file there.
//   FoldedName(Gbk("备份.ZIP")) == Gbk("备份.zip")
Text FoldedName(const Text& name);

// A short reason for the log (a program text), such as "名字含有路径".
Text DescribeNameFault(NameFault fault);

}  // namespace qihe
