#pragma once
// InetRequest: one complete HTTP or HTTPS exchange, the raw body handed back
// as bytes. Failures are never reported: an empty result and empty outputs are
// the only signs.
//
// Argument conventions as for HttpRequest: in-values are std::optional
// (std::nullopt = not given), outputs and in/out values are pointers to the
// caller's variables (nullptr = not given: the routine works on a temporary
// that starts empty). Whether `cookies` is given matters apart from its text:
// a caller that passes it, even empty, gets no cookie store during the call
// and the merge of the received cookies; a caller that omits it gets a cookie
// store that lives for this call's redirects only.
//
//  #  name               kind     default  meaning
//  1  url                in       -        address; http:// or https:// or none (http)
//  2  method             in       0        0..7 as HttpRequest; out of range: 0 (GET)
//  3  postText           in       ""       body as text, used when postBytes is empty
//  4  cookies            in/out   -        cookies to send; gets the merged list
//  5  receivedCookies    out               the response's cookies, "; "-separated
//  6  extraHeaders       in/out   ""       header lines; gets the final header block
//  7  responseHeaders    out               the response header block (empty when it
//                                          is 5000 bytes or longer)
//  8  noRedirect         in       false    true: redirects are not followed
//  9  postBytes          in/out   empty    body bytes; gets postText's bytes when
//                                          empty and a body is sent
// 10  proxy              in       ""       proxy host[:port]; "" = direct
// 11  mergeCookies       in       true
// 12  addDefaultHeaders  in       true     Accept, Referer, Accept-Language,
//                                          Content-Type for POST
// 13  normaliseHeaders   in       true     tidy extraHeaders first
//
// No timeout is given by the caller; connecting and every wait on the server
// are bounded to 60 seconds, as the system defaults it stands in for. The
// RequestLimits in force on the calling thread (request_limits.h) add a
// deadline and a byte cap; an exchange they cut off returns an empty array.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/types.h"

namespace qihe {

Bytes InetRequest(const Text& url, std::optional<std::int32_t> method = std::nullopt,
                  std::optional<std::string_view> postText = std::nullopt, Text* cookies = nullptr,
                  Text* receivedCookies = nullptr, Text* extraHeaders = nullptr,
                  Text* responseHeaders = nullptr, std::optional<bool> noRedirect = std::nullopt,
                  Bytes* postBytes = nullptr, std::optional<std::string_view> proxy = std::nullopt,
                  std::optional<bool> mergeCookies = std::nullopt,
                  std::optional<bool> addDefaultHeaders = std::nullopt,
                  std::optional<bool> normaliseHeaders = std::nullopt);

// Address helpers of InetRequest. They read the address as text, not as a
// URL library would:
// UrlHost: the lower-cased address from its scheme ("http://" put in front
// when the address holds none) to the first "/" after it; without keepPort,
// cut at the first ":". A query right after the host stays part of it.
Text UrlHost(std::string_view url, bool keepPort = false);
// The number after the last ":" of UrlHost(url, true), else 443 for an
// address starting with "https" (any case), else 80.
std::int32_t UrlPort(std::string_view url);
// From the first "/" at or after the host (looked for after the scheme) to
// the end (query and fragment included, letter case unchanged), or "/" when
// there is none.
Text UrlPath(std::string_view url);

}  // namespace qihe
