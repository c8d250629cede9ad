/*
 * Fills the language settings from environment variables and leaves windowsUiLanguage without a
 * value.
 */
#include <cstdlib>

#include "platform/user_language.h"

namespace qihe {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // A std::string can't be built from the null that getenv gives for an unset name.
  return value != nullptr ? value : "";
}

}  // namespace

LanguageSettings UserLanguageSettings() {
  return LanguageSettings{
      .qiheLang = Variable("QIHE_LANG"),
      .language = Variable("LANGUAGE"),
      .lcAll = Variable("LC_ALL"),
      .lcMessages = Variable("LC_MESSAGES"),
      .lang = Variable("LANG"),
  };
}

}  // namespace qihe
