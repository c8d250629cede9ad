#include "http/decode_body.h"

#include <cstring>

#include "platform/codepage.h"
#include "text/regex_search.h"

namespace qihe {

Text DecodeBody(const Bytes& body) {
  // The body as a program text: it ends at a zero byte if it holds one.
  const char* data = reinterpret_cast<const char*>(body.data());
  const void* zero = body.empty() ? nullptr : std::memchr(data, 0, body.size());
  Text result(data, zero ? static_cast<const char*>(zero) - data : body.size());

  RegexSearch search;
  static const Text kPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
  if (!search.Create(kPattern, result.substr(0, 1024))) return result;
  const Text charset = search.SubMatchText(1, 1);
  if (charset.empty()) return result;
  // Already in the program's code page.
  if (charset == "gbk" || charset == "gb2312") return result;

  bool ok = false;
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  const std::u16string units = DecodeWith(charset.c_str(), bytes, &ok);
  if (!ok) return result;  // a charset name the converter does not know
  Text decoded = EncodeWith("windows-936", units, '?', &ok);
  if (!ok) return result;
  const std::size_t end = decoded.find('\0');
  if (end != Text::npos) decoded.resize(end);
  return decoded;
}

}  // namespace qihe
