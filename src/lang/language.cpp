#include "lang/language.h"

#include <atomic>
#include <optional>
#include <string_view>

namespace qihe {
namespace {

// The language part of a locale name or of a LANGUAGE entry, lower-cased:
// "zh_CN.UTF-8" -> "zh", "en@quot" -> "en", "C.UTF-8" -> "c".
std::string LanguagePart(std::string_view name) {
  std::string part(name.substr(0, name.find_first_of("_.@-")));
  for (char& c : part) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return part;
}

bool IsPlainLocale(std::string_view name) {
  const std::string part = LanguagePart(name);
  return part.empty() || part == "c" || part == "posix";
}

// The program's language that `name` asks for, when it asks for one of them.
std::optional<Language> Named(std::string_view name) {
  const std::string part = LanguagePart(name);
  if (part == "zh") return Language::kChinese;
  if (part == "en") return Language::kEnglish;
  return std::nullopt;
}

std::optional<Language> FromLanguageList(std::string_view list) {
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    if (std::optional<Language> named = Named(list.substr(0, colon))) return named;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Language FromLinux(const LanguageSettings& s) {
  std::string_view locale = s.lcAll;
  if (locale.empty()) locale = s.lcMessages;
  if (locale.empty()) locale = s.lang;
  if (IsPlainLocale(locale)) return Language::kChinese;
  if (std::optional<Language> listed = FromLanguageList(s.language)) return *listed;
  return LanguagePart(locale) == "zh" ? Language::kChinese : Language::kEnglish;
}

constexpr std::uint16_t kPrimaryChinese = 0x04;  // PRIMARYLANGID of every Chinese LANGID

std::atomic<int> chosen{-1};

}  // namespace

Language ChooseLanguage(const LanguageSettings& settings) {
  if (std::optional<Language> forced = Named(settings.qiheLang)) return *forced;
  if (settings.windowsUiLanguage) {
    return (*settings.windowsUiLanguage & 0x3ff) == kPrimaryChinese ? Language::kChinese
                                                                     : Language::kEnglish;
  }
  return FromLinux(settings);
}

Language ProgramLanguage() {
  int language = chosen.load(std::memory_order_acquire);
  if (language < 0) {
    // Two first callers choose alike: whichever stores first wins.
    int expected = -1;
    const int mine = static_cast<int>(ChooseLanguage(UserLanguageSettings()));
    chosen.compare_exchange_strong(expected, mine, std::memory_order_acq_rel);
    language = chosen.load(std::memory_order_acquire);
  }
  return static_cast<Language>(language);
}

void SetProgramLanguage(Language language) {
  chosen.store(static_cast<int>(language), std::memory_order_release);
}

}  // namespace qihe
