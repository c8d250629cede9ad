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
// Failures are written to *statusText only; the result is then empty and the
// other outputs keep the caller's values. Each failure point is one call of
// the system's HTTP interface (exchange.h): WinHTTP on Windows, libcurl on
// Linux.
//
//  text                              WinHTTP call                 libcurl counterpart
//  700 当前系统不支持WinHttp服务!   WinHttpCheckPlatform         curl_global_init; http and
//                                                                https among the protocols
//  701 解析URL地址失败!              (SplitHttpUrl, before any system call, on both: a
//                                    scheme other than http/https, no host, a bad port)
//  702 创建WinHttp会话失败!          WinHttpOpen                  curl_easy_init; a proxy
//                                                                that is no host[:port]
//  705 设置超时时间失败!             WinHttpSetTimeouts           CURLOPT_CONNECTTIMEOUT_MS
//  703 创建WinHttp连接失败!          WinHttpConnect               CURLOPT_URL
//  704 创建WinHttp请求失败!          WinHttpOpenRequest           the verb and body options
//  707 设置代理凭证失败!             WinHttpSetCredentials        CURLOPT_(PROXY)USERNAME,
//                                    (server, then proxy)         (PROXY)PASSWORD, ...AUTH
//  708 禁止自动设置Cookies失败!      WinHttpSetOption             CURLOPT_COOKIEFILE
//                                    (WINHTTP_DISABLE_COOKIES)
//  709 重定向设置失败!               WinHttpSetOption             CURLOPT_FOLLOWLOCATION
//                                    (WINHTTP_DISABLE_REDIRECTS)
//  710 设置协议头失败!               WinHttpAddRequestHeaders     CURLOPT_HTTPHEADER; a line
//                                    (and, on both, a line that is no header: no ":")
//  711 发送请求失败!                 WinHttpSendRequest           curl_multi_perform before the
//                                    (resolve, connect, TLS with  request went out (resolve,
//                                    its certificate checks,      connect, TLS, tunnel, send)
//                                    proxy, send)
//  712 服务器未响应!                 WinHttpReceiveResponse,      curl_multi_perform before a
//                                    WinHttpQueryHeaders          whole response header block
//  713 读取数据失败!                 WinHttpQueryDataAvailable,   curl_multi_perform after the
//                                    WinHttpReadData (the body    final header block (partial
//                                    so far is kept and the       body kept, statusText then
//                                    status line follows)         the status line)
//
// 706 is not used. A deadline, byte cap or stop flag of the caller (below)
// fails with 712 before a whole response header block arrived, 713 after,
// and keeps nothing of the answer. After 700, 707, 708 and 709 the routine
// returns without letting the window process messages. The routine blocks;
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
