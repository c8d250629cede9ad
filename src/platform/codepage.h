#pragma once
// Conversions between the program's GBK texts and the rest of the system.
//
// Program texts are GBK byte strings. Where they meet the system (file paths,
// the terminal, Qt strings) they are converted with GB18030, GBK's lossless
// superset, so a file name holding letters outside GBK survives the round
// trip: such letters travel inside the program as GB18030 four-byte codes.

#include <string>
#include <string_view>

#include "platform/types.h"

namespace qihe {

// UTF-8 -> program text. Used once per literal: source files are UTF-8.
Text Gbk(std::string_view utf8);

// Program text -> UTF-8 (a native path, a terminal line, a Qt string).
//   ToNative(FromNative(name)) == name for every byte string, UTF-8 or not.
std::string ToNative(std::string_view text);

// Native name (UTF-8, a path or a command-line argument) -> program text.
// Bytes that are not valid UTF-8 are kept, each as its own private-use
// letter (U+F780 + byte - 0x80), so a Latin-1 "caf\xE9.bin" never becomes
// the name of another file.
Text FromNative(std::string_view native);

// Program text -> the bytes the system's own tools read in a text file:
// UTF-8 on Linux, the ANSI code page (GBK) on Windows.
//   ToSystemText(Gbk("备份.zip"))  // UTF-8 on Linux; the GBK bytes as they are on Windows
std::string ToSystemText(std::string_view text);

// Low-level ICU conversions by converter name ("GB18030", "UTF-8", "windows-936", ...).
// Invalid input bytes become U+FFFD. Characters the target cannot hold become
// `substitute`. An unknown converter name gives an empty result and ok=false.
std::u16string DecodeWith(const char* converter, std::string_view bytes, bool* ok = nullptr);
std::string EncodeWith(const char* converter, std::u16string_view units, char substitute = '?',
                       bool* ok = nullptr);

}  // namespace qihe
