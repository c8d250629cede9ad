#pragma once
// Response text decoding: turns a response body into the request
// routine's result text.

#include "platform/types.h"

namespace qihe {

// The body taken as a program text (ending at a zero byte if it holds one),
// decoded from the charset that a meta tag in its first 1024 bytes declares
// ("<meta.+?charset=[^\w]?([-\w]+)", found with RegexSearch). "gbk" and
// "gb2312" in exactly that letter case leave the bytes as they are; any other
// name is decoded by ICU into GBK text ("?" for characters GBK cannot hold).
// No declaration, an unknown charset name or a failed conversion: the
// undecoded text.
// The body is taken by value and, unless it is decoded, handed back in place.
//   Text page = DecodeBody(std::move(bodyText));
Text DecodeBody(Text body);

}  // namespace qihe
