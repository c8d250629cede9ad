#pragma once
// A set of texts made once per language, on first use in that language.

#include <array>
#include <mutex>
#include <optional>

#include "lang/language.h"

namespace qihe {

// `T` is default-constructible and fills itself through Tr(), so it takes the
// program's language at the time it is made.
//
//   struct Labels { Text size = Tr("按大小"); };
//   const Labels& labels() { static PerLanguage<Labels> l; return l.Get(); }
template <typename T>
class PerLanguage {
 public:
  const T& Get() {
    const auto index = static_cast<std::size_t>(ProgramLanguage());
    std::call_once(made_[index], [&] { values_[index].emplace(); });
    return *values_[index];
  }

 private:
  std::array<std::once_flag, kLanguageCount> made_;
  std::array<std::optional<T>, kLanguageCount> values_;
};

}  // namespace qihe
