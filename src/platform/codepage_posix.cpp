#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

#include "platform/codepage.h"

namespace qihe {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(const char* name, bool* ok) {
  if (!name || !*name) {  // ICU would open its default converter for an empty name
    if (ok) *ok = false;
    return nullptr;
  }
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(name, &status));
  if (U_FAILURE(status) || !conv) {
    if (ok) *ok = false;
    return nullptr;
  }
  if (ok) *ok = true;
  return conv;
}

// Runs an ICU conversion into `out`, doubling it whenever it is full; the
// conversion goes on where it stopped.
template <typename Out, typename Step>
bool ConvertAll(Out& out, Step step) {
  auto* dst = out.data();
  UErrorCode status = U_ZERO_ERROR;
  for (;;) {
    status = U_ZERO_ERROR;
    step(&dst, out.data() + out.size(), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const std::size_t used = static_cast<std::size_t>(dst - out.data());
    out.resize(out.size() * 2);
    dst = out.data() + used;
  }
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return true;
}

}  // namespace

std::u16string DecodeWith(const char* converter, std::string_view bytes, bool* ok) {
  Converter conv = Open(converter, ok);
  if (!conv || bytes.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // Invalid or unmapped input becomes U+FFFD (ICU's default substitution callback).
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  const char* src = bytes.data();
  const bool done = ConvertAll(out, [&](UChar** dst, UChar* end, UErrorCode* st) {
    ucnv_toUnicode(conv.get(), dst, end, &src, bytes.data() + bytes.size(), nullptr, true, st);
  });
  if (!done) {
    if (ok) *ok = false;
    return {};
  }
  return out;
}

std::string EncodeWith(const char* converter, std::u16string_view units, char substitute,
                       bool* ok) {
  Converter conv = Open(converter, ok);
  if (!conv || units.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), &substitute, 1, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &status);
  // Four bytes per unit fits the usual targets; stateful ones (ISO-2022,
  // UTF-7) may need more, and the buffer grows for them.
  std::string out(units.size() * 4 + 16, '\0');
  const UChar* src = units.data();
  const bool done = ConvertAll(out, [&](char** dst, char* end, UErrorCode* st) {
    ucnv_fromUnicode(conv.get(), dst, end, &src, units.data() + units.size(), nullptr, true, st);
  });
  if (!done) {
    if (ok) *ok = false;
    return {};
  }
  return out;
}

std::string ToSystemText(std::string_view text) { return ToNative(text); }

}  // namespace qihe
