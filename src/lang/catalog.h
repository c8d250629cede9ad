#pragma once
// The program's texts in every language, from one catalog per language.
//
// Texts are written in Chinese in the code, through Tr(); po/<code>.po gives
// each of them in another language, in gettext's form (msgid: the Chinese
// text as written in the code; msgstr: its translation). The build turns
// every po/*.po into tables compiled into the programs, and refuses a
// catalog with an untranslated entry.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// A value for a template's placeholder: `{name}` in the text becomes `value`.
struct Field {
  const char* name;
  Text value;
};

// A number as a placeholder's value, in decimal.
//
//   Num(1001) == "1001"
Text Num(std::uint64_t n);

// `text` with each `{name}` of `fields` replaced by its value, in one pass:
// a value is never searched again, and a brace no field names stays as it
// is. `text` is GBK, so a brace that is a double-byte letter's second byte
// is not a placeholder.
//
//   Fill("{n} parts in {folder}", {{"n", Num(3)}, {"folder", "/tmp"}})
//       == "3 parts in /tmp"
Text Fill(const Text& text, std::initializer_list<Field> fields);

// A template in the program's language, filled: a whole sentence, so that
// each language may place the names and numbers where it reads naturally.
//
//   TrFill("缺少分割文件 {name}", {{"name", path}})
Text TrFill(const char* chinese, std::initializer_list<Field> fields);

// As TrFill, for a sentence whose form follows a count: the catalog's entry
// has a singular and a plural form (msgid_plural, msgstr[0] and msgstr[1]),
// and `count` picks one. Chinese has one form.
//
//   SetProgramLanguage(Language::kEnglish);
//   TrCount("{count} 个分割文件", 1, {{"count", Num(1)}}) == "1 part"
//   TrCount("{count} 个分割文件", 2, {{"count", Num(2)}}) == "2 parts"
Text TrCount(const char* chinese, std::uint64_t count, std::initializer_list<Field> fields);

// One entry of a catalog, the texts in UTF-8. `plural` is the form for
// counts other than one, for entries made with msgid_plural; else null.
struct CatalogEntry {
  const char* chinese;
  const char* translation;
  const char* plural = nullptr;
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
