#pragma once
// The languages the program speaks, and which one this user gets.
//
// Chinese is the program's own language: its texts are written in Chinese in
// the code and the other languages translate them (see catalog.h). Chinese is
// chosen for Chinese, for the C and POSIX locales and when nothing is set;
// English for every other language.

#include <cstddef>

#include "platform/user_language.h"

namespace qihe {

enum class Language { kChinese, kEnglish };
inline constexpr std::size_t kLanguageCount = 2;

// The language `settings` ask for. QIHE_LANG=zh or QIHE_LANG=en decides
// alone. On Windows the user's interface language decides; on Linux the
// locale of messages (LC_ALL, else LC_MESSAGES, else LANG), where LANGUAGE's
// list comes first unless that locale is C or POSIX, as gettext has it.
//
//   ChooseLanguage({.lang = "en_US.UTF-8"}) == Language::kEnglish
//   ChooseLanguage({.lang = "C.UTF-8"}) == Language::kChinese
//   ChooseLanguage({.language = "zh_CN:en", .lang = "de_DE"}) == Language::kChinese
//   ChooseLanguage({.qiheLang = "en", .lang = "zh_CN.UTF-8"}) == Language::kEnglish
Language ChooseLanguage(const LanguageSettings& settings);

// The language of this process: chosen from UserLanguageSettings() on first
// use, unless SetProgramLanguage came first.
Language ProgramLanguage();
void SetProgramLanguage(Language language);

}  // namespace qihe
