#pragma once
// The program's language for one scope, set back to what it was after. Texts
// made per language (the window's) are made in the language current when
// they are first asked for, so a window built inside the scope speaks it.
//
//   { ScopedLanguage english(Language::kEnglish); MainWindow window; ... }

#include "lang/language.h"

namespace qihe::testing {

class ScopedLanguage {
 public:
  explicit ScopedLanguage(Language language) : old_(ProgramLanguage()) {
    SetProgramLanguage(language);
  }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;
  ~ScopedLanguage() { SetProgramLanguage(old_); }

 private:
  Language old_;
};

}  // namespace qihe::testing
