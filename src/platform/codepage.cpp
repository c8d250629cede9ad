#include "platform/codepage.h"

// The conversions themselves (DecodeWith, EncodeWith) are the system's:
// codepage_posix.cpp (ICU), codepage_win32.cpp (the Windows code pages).

namespace qihe {

Text Gbk(std::string_view utf8) { return FromNative(utf8); }

std::string ToNative(std::string_view text) {
  return EncodeWith("UTF-8", DecodeWith("GB18030", text));
}

Text FromNative(std::string_view utf8) { return EncodeWith("GB18030", DecodeWith("UTF-8", utf8)); }

}  // namespace qihe
