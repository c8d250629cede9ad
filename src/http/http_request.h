#pragma once
// HttpRequest: one complete HTTP or HTTPS exchange, the body handed back as text.
//
// Argument conventions (all arguments after the address are optional):
//   - In-values are std::optional: std::nullopt (or {}) means "not given" and
//     takes the default in the table; a given 0, false or empty text counts as
//     given. The three switches mergeCookies, addDefaultHeaders and
//     normaliseHeaders default to true, everything else to 0, false or empty.
//   - Outputs and in/out values are pointers to the caller's variables;
//     nullptr means "not given". An in/out pointer that is not given counts as
//     an empty text.
//
//  #  name               kind     default  meaning
//  1  url                in       -        absolute http:// or https:// address
//  2  method             in       0        0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS,
//                                          5 DELETE, 6 TRACE, 7 CONNECT, other GET
//  3  postText           in       ""       body as text, used when postBytes is empty
//  4  cookies            in/out   ""       cookies to send; gets the merged list
//  5  receivedCookies    in/out   ""       the response's cookies are appended
//  6  extraHeaders       in       ""       header lines separated by "\r\n"
//  7  responseHeaders    out               the final response's header block
//  8  noRedirect         in       false    true: redirects are not followed
//  9  userName           in       ""       server Basic credentials (both needed)
// 10  password           in       ""
// 11  proxy              in       ""       proxy host[:port]; "" = direct
// 12  proxyUserName      in       ""       proxy Basic credentials (both needed)
// 13  proxyPassword      in       ""
// 14  timeoutSeconds     in       0        0 or less: 30 seconds
// 15  redirectLocation   out               value of a "Location: " response line
// 16  statusText         out               "200 OK" or a numbered failure text
// 17  responseBytes      out               the raw body
// 18  mergeCookies       in       true     merge cookies with the received ones
// 19  addDefaultHeaders  in       true     add the default lines that are missing
// 20  postBytes          in       empty    body as bytes; wins over postText
// 21  normaliseHeaders   in       true     tidy the header block first
//
// Result: the body as text (decoded from a charset its meta tag declares), or
// empty when the exchange failed before a response header block arrived.
//
// Failures are written to *statusText only ("700 ..." to "713 ..."; the table
// is in http_request.cpp where the failure points are). The routine blocks;
// it lets the window process pending messages after each response header line
// and once at the end (platform/pump.h). The RequestLimits in force on the
// calling thread (request_limits.h) add a deadline and a byte cap on top of
// timeoutSeconds; an exchange they cut off fails with 712 or 713 and returns
// an empty text.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/types.h"

namespace qihe {

Text HttpRequest(const Text& url, std::optional<std::int32_t> method = std::nullopt,
                 std::optional<std::string_view> postText = std::nullopt, Text* cookies = nullptr,
                 Text* receivedCookies = nullptr,
                 std::optional<std::string_view> extraHeaders = std::nullopt,
                 Text* responseHeaders = nullptr, std::optional<bool> noRedirect = std::nullopt,
                 std::optional<std::string_view> userName = std::nullopt,
                 std::optional<std::string_view> password = std::nullopt,
                 std::optional<std::string_view> proxy = std::nullopt,
                 std::optional<std::string_view> proxyUserName = std::nullopt,
                 std::optional<std::string_view> proxyPassword = std::nullopt,
                 std::optional<std::int32_t> timeoutSeconds = std::nullopt,
                 Text* redirectLocation = nullptr, Text* statusText = nullptr,
                 Bytes* responseBytes = nullptr, std::optional<bool> mergeCookies = std::nullopt,
                 std::optional<bool> addDefaultHeaders = std::nullopt,
                 std::optional<std::span<const std::uint8_t>> postBytes = std::nullopt,
                 std::optional<bool> normaliseHeaders = std::nullopt);

// The address split as the request routine uses it. False when the address
// cannot be split: a scheme other than http or https (letter case ignored),
// no "://", an empty host, or a port that is not a number from 1 to 65535.
// User name and password in the address are skipped. `objectName` is the
// path followed by the query (and fragment), or "/" alone when the path is
// empty, so "http://host?x=1" asks for "/" without the query.
struct SplitUrl {
  bool secure = false;
  Text host;
  std::int32_t port = 0;
  Text objectName;
};
bool SplitHttpUrl(std::string_view url, SplitUrl& out);

}  // namespace qihe
