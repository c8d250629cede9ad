#include "platform/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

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

}  // namespace

std::u16string DecodeWith(const char* converter, std::string_view bytes, bool* ok) {
  Converter conv = Open(converter, ok);
  if (!conv) return {};
  if (bytes.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // Invalid or unmapped input becomes U+FFFD (ICU's default substitution callback).
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  const char* src = bytes.data();
  const char* srcEnd = bytes.data() + bytes.size();
  UChar* dst = out.data();
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &dst, out.data() + out.size(), &src, srcEnd, nullptr, true, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const std::size_t used = static_cast<std::size_t>(dst - out.data());
    out.resize(out.size() * 2);  // the conversion goes on where it stopped
    dst = out.data() + used;
  }
  if (U_FAILURE(status)) {
    if (ok) *ok = false;
    return {};
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

std::string EncodeWith(const char* converter, std::u16string_view units, char substitute, bool* ok) {
  Converter conv = Open(converter, ok);
  if (!conv) return {};
  if (units.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), &substitute, 1, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &status);
  // Four bytes per unit covers every target (GB18030 and UTF-8 need at most 4
  // bytes for a surrogate pair, i.e. 2 per unit; stateful encodings need more).
  // Stateful targets (ISO-2022, UTF-7) can need more; the loop grows the buffer.
  std::string out(units.size() * 4 + 16, '\0');
  const UChar* src = units.data();
  const UChar* srcEnd = units.data() + units.size();
  char* dst = out.data();
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(conv.get(), &dst, out.data() + out.size(), &src, srcEnd, nullptr, true,
                     &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const std::size_t used = static_cast<std::size_t>(dst - out.data());
    out.resize(out.size() * 2);  // the conversion goes on where it stopped
    dst = out.data() + used;
  }
  if (U_FAILURE(status)) {
    if (ok) *ok = false;
    return {};
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

Text Gbk(std::string_view utf8) { return EncodeWith("GB18030", DecodeWith("UTF-8", utf8)); }

std::string ToNative(std::string_view text) {
  return EncodeWith("UTF-8", DecodeWith("GB18030", text));
}

Text FromNative(std::string_view utf8) { return EncodeWith("GB18030", DecodeWith("UTF-8", utf8)); }

}  // namespace qihe
