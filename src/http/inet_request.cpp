/*
 * Fetches one address and returns the raw body, with failures shown by empty results instead of a
 * status text. UrlHost, UrlPort and UrlPath take their parts out of the address by searching its
 * text, and InetRequest joins those parts again into the address the Exchange is given. The setup
 * calls form a chain that must succeed as a whole before Perform runs. The caller's header, post
 * and cookie variables are used by reference, so the request is assembled in them and they may
 * have changed on return.
 */
#include "http/inet_request.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/headers.h"
#include "platform/codepage.h"
#include "text/replace.h"

namespace qihe {
namespace {

constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// The longest header block kept is 4999 bytes. A longer one is cleared, and its cookies are lost
// with it, while the body is still returned.
constexpr std::size_t kHeaderBufferSize = 5000;
constexpr std::int64_t kWaitMs = 60000;

// The integer at the start of a text: leading spaces, a sign, digits; 0 when
// there are none.
std::int64_t LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits stop counting once value reaches 2^40, though they are still skipped. A value just
    // below that, times ten plus nine, is about 1.1e13 and fits easily in 64 bits.
    if (value < (std::int64_t{1} << 40)) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

Text UrlHost(std::string_view url, bool keepPort) {
  Text address = LowerAscii(url);
  if (address.empty() || address.back() != '/') address += '/';
  Text host;
  if (address.compare(0, 8, "https://") == 0) {
    host = TextBetween(address, "https://", "/");
  } else {
    if (FindText(address, "http://") == -1) address = "http://" + address;
    host = TextBetween(address, "http://", "/");
  }
  if (!keepPort) {
    const std::size_t colon = host.find(':');
    if (colon != Text::npos) host.resize(colon);
  }
  return host;
}

// Returns the number as written after the last colon: "host:8080" gives 8080, and a bare "host:"
// gives 0, which InetRequest replaces by the scheme's port.
std::int32_t UrlPort(std::string_view url) {
  const Text host = UrlHost(url, true);
  const std::size_t colon = host.rfind(':');
  if (colon != Text::npos) {
    return static_cast<std::int32_t>(LeadingInteger(std::string_view(host).substr(colon + 1)));
  }
  return LowerAscii(url.substr(0, 5)) == "https" ? 443 : 80;
}

Text UrlPath(std::string_view url) {
  // The host is looked for after the scheme, so that a host such as "h" or
  // "tp" is not found inside "http://" itself.
  const Text lower = LowerAscii(url.substr(0, 8));
  const std::int32_t from = lower.starts_with("https://")  ? 9
                            : lower.starts_with("http://") ? 8
                                                           : 1;
  const std::int32_t hostAt = FindText(url, UrlHost(url), from, true);
  const std::int32_t slash = FindText(url, "/", hostAt < 1 ? 1 : hostAt);
  if (slash < 1) return "/";
  return Text(url.substr(static_cast<std::size_t>(slash - 1)));
}

Bytes InetRequest(const Text& url, std::optional<std::int32_t> methodArg,
                  std::optional<std::string_view> postTextArg, Text* cookiesArg,
                  Text* receivedCookiesArg, Text* extraHeadersArg, Text* responseHeadersArg,
                  std::optional<bool> noRedirectArg, Bytes* postBytesArg,
                  std::optional<std::string_view> proxyArg, std::optional<bool> mergeCookiesArg,
                  std::optional<bool> addDefaultHeadersArg,
                  std::optional<bool> normaliseHeadersArg) {
  // Omitted in/out arguments are temporaries that start empty.
  Text cookiesTemp, receivedTemp, extraTemp, responseTemp;
  Bytes postBytesTemp;
  // What counts is the pointer, not the content: passing even an empty text turns the exchange's
  // cookie store off and allows merging.
  const bool cookiesPassed = cookiesArg != nullptr;
  Text& cookies = cookiesPassed ? *cookiesArg : cookiesTemp;
  // With a given pointer this is the caller's own variable, so the normalised block, the added
  // defaults and the cookie line are all visible there afterwards.
  Text& extraHeaders = extraHeadersArg != nullptr ? *extraHeadersArg : extraTemp;
  Bytes& postBytes = postBytesArg != nullptr ? *postBytesArg : postBytesTemp;
  const std::string_view postText = postTextArg.value_or(std::string_view());
  const bool noRedirect = noRedirectArg.value_or(false);
  const std::string_view proxy = proxyArg.value_or(std::string_view());
  const bool mergeCookies = mergeCookiesArg.value_or(true);
  const bool addDefaultHeaders = addDefaultHeadersArg.value_or(true);
  const bool normaliseHeaders = normaliseHeadersArg.value_or(true);

  if (normaliseHeaders) extraHeaders = NormaliseHeaderBlock(extraHeaders);

  std::int32_t method = methodArg.value_or(0);
  if (method < 0 || method > 7) method = 0;
  static constexpr std::array<const char*, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                                        "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  const std::string verb = kVerbs[static_cast<std::size_t>(method)];
  const bool secure = LowerAscii(std::string_view(url).substr(0, 8)) == "https://";

  std::string agent = kDefaultAgent;
  if (FindText(extraHeaders, "User-Agent:", 1, true) != -1) {
    // The added line break gives a User-Agent on the last line an end marker too.
    agent = TrimSpaces(TextBetween(extraHeaders + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) {
      const std::size_t colon = extraHeaders.find(':');
      agent = TrimSpaces(colon == Text::npos ? Text() : extraHeaders.substr(colon + 1));
    }
    // The agent is one header value: it never carries a line break.
    agent.resize(std::min(agent.find_first_of("\r\n"), agent.size()));
  }

  // Session: the proxy ("http=" + proxy for a plain request).
  const std::unique_ptr<Exchange> owned = NewExchange(ExchangeApi::kInet);
  Exchange& exchange = *owned;
  std::string proxyUrl;
  // The early returns from here to the host check leave the response outputs as they were, though
  // extraHeaders may already be normalised.
  if (!ExchangePlatformReady(ExchangeApi::kInet) || !exchange.Open()) return {};
  if (!proxy.empty() &&
      !PickProxy(secure ? Text(proxy) : "http=" + Text(proxy), secure, proxyUrl)) {
    return {};
  }
  // Connection: host and port as UrlHost and UrlPort read them. The port is
  // a 16-bit number; 0 stands for the scheme's own.
  const Text host = UrlHost(url);
  if (host.empty()) return {};
  std::int32_t port = static_cast<std::int32_t>(static_cast<std::uint16_t>(UrlPort(url)));
  if (port == 0) port = secure ? 443 : 80;

  // Request: the path goes out as written, its bytes beyond ASCII escaped;
  // the fragment stays behind.
  const Text path = UrlPath(url);
  const std::string target = EscapeRequestTarget(std::string_view(path).substr(0, path.find('#')));

  if (addDefaultHeaders) {
    // An empty block gets its first line without a leading line break; the later additions each
    // bring their own.
    if (extraHeaders.empty()) extraHeaders = "Accept: */*";
    if (FindText(extraHeaders, "Accept:", 1, true) == -1) extraHeaders += "\r\nAccept: */*";
    if (FindText(extraHeaders, "Referer:", 1, true) == -1) extraHeaders += "\r\nReferer: " + url;
    if (FindText(extraHeaders, "Accept-Language:", 1, true) == -1) {
      extraHeaders += "\r\nAccept-Language: zh-cn";
    }
    if (method == 1 && FindText(extraHeaders, "Content-Type:", 1, true) == -1) {
      extraHeaders += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
  }
  if (!cookies.empty()) {
    if (cookies.find("Cookie:") != Text::npos) {
      extraHeaders += "\r\n" + cookies;
    } else {
      extraHeaders += "\r\nCookie: " + cookies;
    }
  }
  // GET sends no body and leaves postBytes alone. For other methods given bytes win over the text,
  // which is otherwise converted into postBytes; body then views that storage, so it must stay
  // unchanged until Perform is done.
  if (method != 0 && postBytes.empty()) postBytes = ToBytes(postText);
  const std::span<const std::uint8_t> body =
      method == 0 ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(postBytes);

  // Lines that are not headers cannot go out; they are left behind.
  std::vector<std::string> lines;
  for (const Text& line : SplitText(extraHeaders, "\r\n")) {
    if (IsHeaderLine(line)) lines.push_back(line);
  }

  const bool defaultPort = port == (secure ? 443 : 80);
  const std::string address = (secure ? "https://" : "http://") + host +
                              (defaultPort ? "" : ":" + std::to_string(port)) + target;
  ExchangeOutcome outcome = ExchangeOutcome::kNotSent;
  // Chosen before Perform because the body is fetched with TakeBodyBytes below.
  exchange.KeepBodyAsBytes(true);
  // The chain stops at the first step that fails. Perform is then skipped, outcome stays kNotSent,
  // and the body and response headers come out empty.
  if (exchange.SetProxy(proxyUrl) && exchange.SetTimeouts(kWaitMs) &&
      exchange.SetUserAgent(agent) && exchange.SetMethod(verb, body) &&
      exchange.SetCookieStore(!cookiesPassed) && exchange.SetFollowRedirects(!noRedirect) &&
      exchange.SetHeaders(lines, !proxyUrl.empty()) && UsableHostName(host) &&
      exchange.SetTarget(address)) {
    outcome = exchange.Perform();
  }

  Bytes result;
  Text headers;
  if (outcome == ExchangeOutcome::kComplete || outcome == ExchangeOutcome::kBodyBroken) {
    result = exchange.TakeBodyBytes();
    headers = exchange.ResponseHeaders();
    if (const std::size_t zero = headers.find('\0'); zero != Text::npos) headers.resize(zero);
    // The header buffer holds 5000 bytes with the terminator.
    if (headers.size() >= kHeaderBufferSize) headers.clear();
  }
  if (responseHeadersArg != nullptr) *responseHeadersArg = headers;

  // Starts empty, so receivedCookiesArg is replaced here and not appended to as in HttpRequest.
  Text received;
  for (const Text& line : SplitText(headers, "\r\n")) {
    if (TextBeforeMarker(line, ": ") != "Set-Cookie") continue;
    const Text cookie =
        line.find(';') != Text::npos
            ? TextBetween(line, "Set-Cookie:", ";")
            : ReplaceAll(line, "Set-Cookie:", "", {.ignoreCase = true, .unit = MatchUnit::kByte});
    received += TrimSpaces(cookie) + "; ";
  }
  // Each cookie added above ends with "; ", so the two characters cut here are the last separator;
  // the size test covers a response without cookies.
  if (received.size() >= 2) received.resize(received.size() - 2);
  // Merging is given the caller's own cookies variable, and its result replaces the received list.
  if (mergeCookies && cookiesPassed) received = MergeCookies(cookies, received);
  if (receivedCookiesArg != nullptr) *receivedCookiesArg = received;
  return result;
}

}  // namespace qihe
