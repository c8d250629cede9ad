/*
 * Looks a Chinese text up in the catalog of a language, falls back to the Chinese when there is no
 * entry, and converts the result to GBK before any placeholder is filled. The lookup table of a
 * language is built from its catalog on first use and only read afterwards. TrFill and TrCount
 * both end in Fill and differ in how they choose the sentence.
 */
#include "lang/catalog.h"

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/codepage.h"

namespace qihe {
namespace {

// Indexed by the value of Language, so the order must follow that enumeration.
constexpr std::array<const char*, kLanguageCount> kCodes = {"zh", "en"};

using Lookup = std::unordered_map<std::string_view, const CatalogEntry*>;

const Lookup& LookupOf(Language language) {
  static std::array<Lookup, kLanguageCount> lookups;
  static std::array<std::once_flag, kLanguageCount> made;
  const auto index = static_cast<std::size_t>(language);
  // Threads asking at once wait for a single build, after which the map is read without a lock.
  // Its keys and pointers refer to the catalog's own tables, which must outlive it.
  std::call_once(made[index], [&] {
    for (const CatalogEntry& e : CatalogOf(language).entries) lookups[index][e.chinese] = &e;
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

namespace {

// The entry for `chinese` in `language`'s catalog, or null: a text the
// catalog lacks stays Chinese, and the catalog's test catches it.
const CatalogEntry* Find(Language language, const char* chinese) {
  if (language == Language::kChinese) return nullptr;
  const Lookup& lookup = LookupOf(language);
  const auto found = lookup.find(chinese);
  return found != lookup.end() ? found->second : nullptr;
}

bool IsGbkLead(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

Text Tr(Language language, const char* chinese) {
  const CatalogEntry* entry = Find(language, chinese);
  return Gbk(entry ? entry->translation : chinese);
}

Text Tr(const char* chinese) { return Tr(ProgramLanguage(), chinese); }

Text Num(std::uint64_t n) { return std::to_string(n); }

Text Fill(const Text& text, std::initializer_list<Field> fields) {
  Text out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Both bytes are copied together, so the second is never tested as a brace. A lead byte ending
    // the text falls through and is copied alone.
    if (IsGbkLead(text[i]) && i + 1 < text.size()) {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    const Field* named = nullptr;
    if (text[i] == '{') {
      for (const Field& f : fields) {
        const std::string_view name(f.name);
        // The closing brace must follow the name directly, so a field `n` does not match `{name}`.
        // If two fields share a name, the first wins.
        if (text.compare(i + 1, name.size(), name) == 0 && i + 1 + name.size() < text.size() &&
            text[i + 1 + name.size()] == '}') {
          named = &f;
          break;
        }
      }
    }
    if (named) {
      out += named->value;
      i += std::string_view(named->name).size() + 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

Text TrFill(const char* chinese, std::initializer_list<Field> fields) {
  return Fill(Tr(chinese), fields);
}

Text TrCount(const char* chinese, std::uint64_t count, std::initializer_list<Field> fields) {
  const CatalogEntry* entry = Find(ProgramLanguage(), chinese);
  const char* form = chinese;
  // Zero takes the plural too. `count` only picks the form; the number shown has to come in
  // through `fields`.
  if (entry) form = (count != 1 && entry->plural) ? entry->plural : entry->translation;
  return Fill(Gbk(form), fields);
}

}  // namespace qihe
