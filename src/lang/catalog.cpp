#include "lang/catalog.h"

#include <array>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/codepage.h"

namespace qihe {
namespace {

constexpr std::array<const char*, kLanguageCount> kCodes = {"zh", "en"};

using Lookup = std::unordered_map<std::string_view, const char*>;

const Lookup& LookupOf(Language language) {
  static std::array<Lookup, kLanguageCount> lookups;
  static std::array<std::once_flag, kLanguageCount> made;
  const auto index = static_cast<std::size_t>(language);
  std::call_once(made[index], [&] {
    for (const CatalogEntry& e : CatalogOf(language).entries) lookups[index][e.chinese] = e.translation;
  });
  return lookups[index];
}

}  // namespace

Catalog CatalogOf(Language language) {
  const char* code = kCodes[static_cast<std::size_t>(language)];
  for (const Catalog& c : Catalogs()) {
    if (std::string_view(c.code) == code) return c;
  }
  return Catalog{code, {}};
}

Text Tr(Language language, const char* chinese) {
  if (language == Language::kChinese) return Gbk(chinese);
  const Lookup& lookup = LookupOf(language);
  const auto found = lookup.find(chinese);
  // A text the catalog lacks stays Chinese; the catalog's test catches it.
  return Gbk(found != lookup.end() ? found->second : chinese);
}

Text Tr(const char* chinese) { return Tr(ProgramLanguage(), chinese); }

}  // namespace qihe
