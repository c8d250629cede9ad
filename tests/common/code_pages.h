#pragma once
// Letters outside GBK (an emoji, CJK extension B) travel in program texts as
// GB18030 four-byte codes. Some systems lack code page 54936 (Wine 8; Windows
// has it): tests of such letters skip there, with this note.

#include <string_view>

#include "platform/codepage.h"

namespace qihe {

inline bool HasGb18030() {
  return DecodeWith("windows-54936", "\x95\x32\x82\x36") == u"\U00020000";
}

inline constexpr std::string_view kNoGb18030 =
    "this system has no code page 54936 (GB18030): letters outside GBK can't be held";

}  // namespace qihe
