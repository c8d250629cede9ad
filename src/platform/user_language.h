#pragma once
// What the system says of the user's language, read as it stands: the
// choice between the program's languages is made above, from these values.

#include <cstdint>
#include <optional>
#include <string>

namespace qihe {

// Linux fills the environment variables (empty when unset); Windows fills
// QIHE_LANG and the user's interface language, a LANGID such as 0x0804
// (Chinese, PRC) or 0x0409 (English, United States).
struct LanguageSettings {
  std::string qiheLang = {};    // QIHE_LANG: "zh" or "en" overrides the rest
  std::string language = {};    // LANGUAGE: "de:en" (a list, most wanted first)
  std::string lcAll = {};       // LC_ALL: "en_US.UTF-8"
  std::string lcMessages = {};  // LC_MESSAGES
  std::string lang = {};        // LANG
  std::optional<std::uint16_t> windowsUiLanguage = {};  // GetUserDefaultUILanguage()
};

// The current process's settings.
LanguageSettings UserLanguageSettings();

}  // namespace qihe
