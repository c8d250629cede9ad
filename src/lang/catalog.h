#pragma once
// The program's texts in every language, from one catalog per language.
//
// Texts are written in Chinese in the code, through Tr(); po/<code>.po gives
// each of them in another language, in gettext's form (msgid: the Chinese
// text as written in the code; msgstr: its translation). The build turns
// every po/*.po into tables compiled into the programs, and refuses a
// catalog with an untranslated entry.

#include <cstddef>
#include <span>
#include <string_view>

#include "lang/language.h"
#include "platform/types.h"

namespace qihe {

// A program text in the program's language, as a program text (GBK). The
// argument is the Chinese text (UTF-8), a literal written in place, so that
// the catalog's check finds it.
//
//   SetProgramLanguage(Language::kEnglish);
//   Tr("按大小") == "Size"
//   SetProgramLanguage(Language::kChinese);
//   Tr("按大小") == Gbk("按大小")
Text Tr(const char* chinese);
Text Tr(Language language, const char* chinese);

// One entry of a catalog, both texts in UTF-8.
struct CatalogEntry {
  const char* chinese;
  const char* translation;
};

// One language's catalog: `code` is the name of its po file ("en").
struct Catalog {
  const char* code;
  std::span<const CatalogEntry> entries;
};

// Every catalog the build compiled in.
std::span<const Catalog> Catalogs();

// The catalog of `language`; empty entries for Chinese.
Catalog CatalogOf(Language language);

}  // namespace qihe
