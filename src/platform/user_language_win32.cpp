#include <windows.h>

#include <string>

#include "platform/user_language.h"

namespace qihe {

LanguageSettings UserLanguageSettings() {
  LanguageSettings settings;
  // QIHE_LANG holds "zh" or "en": plain ASCII, whatever the code page.
  wchar_t value[16];
  const DWORD length = ::GetEnvironmentVariableW(L"QIHE_LANG", value, 16);
  if (length > 0 && length < 16) {
    for (DWORD i = 0; i < length; ++i) {
      if (value[i] < 0x80) settings.qiheLang += static_cast<char>(value[i]);
    }
  }
  settings.windowsUiLanguage = ::GetUserDefaultUILanguage();
  return settings;
}

}  // namespace qihe
