#include "http/decode_body.h"

#include <algorithm>

#include "platform/codepage.h"
#include "text/regex_search.h"

namespace qihe {

Text DecodeBody(Text body) {
  // As a program text the body ends at a zero byte if it holds one; the
  // charset declaration is looked for in that text, the decoding takes all.
  const std::size_t end = std::min(body.find('\0'), body.size());

  RegexSearch search;
  static const Text kPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
  Text charset;
  if (search.Create(kPattern, body.substr(0, std::min<std::size_t>(end, 1024)))) {
    charset = search.SubMatchText(1, 1);
  }
  // No declaration, or already in the program's code page.
  if (charset.empty() || charset == "gbk" || charset == "gb2312") {
    body.resize(end);
    return body;
  }

  bool ok = false;
  const std::u16string units = DecodeWith(charset.c_str(), body, &ok);
  Text decoded;
  if (ok) decoded = EncodeWith("windows-936", units, '?', &ok);
  if (!ok) {  // a charset name the converter does not know
    body.resize(end);
    return body;
  }
  const std::size_t zero = decoded.find('\0');
  if (zero != Text::npos) decoded.resize(zero);
  return decoded;
}

}  // namespace qihe
