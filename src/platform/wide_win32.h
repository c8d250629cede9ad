#pragma once
// The one pair of conversions between the program's texts and the UTF-16 that
// the Windows W functions take (Windows builds only).
//
//   ::CreateFileW(Wide(path).c_str(), ...);              // a program text (GBK)
//   ::WinHttpOpen(Wide(agent, WideFrom::kUtf8).c_str(), ...);
//   Text name = Narrow(found.cFileName);                 // back to a program text

#include <string>
#include <string_view>

#include "platform/types.h"

namespace qihe {

// What the narrow side holds.
enum class WideFrom {
  kProgram,  // a program text: GBK, read as GB18030 so that no name is lost
  kUtf8,
  kGbk,  // strictly code page 936 (what WinHTTP and WinINet header blocks use)
};

// Narrow text -> UTF-16; an empty text gives an empty string.
//   Wide("a") == L"a"
std::wstring Wide(std::string_view text, WideFrom from = WideFrom::kProgram);

// UTF-16 -> narrow text; units the target can't hold become '?'.
//   Narrow(L"a") == "a"
std::string Narrow(std::wstring_view wide, WideFrom to = WideFrom::kProgram);

}  // namespace qihe
