/*
 * Runs one HTTP or HTTPS exchange from start to end and hands its answer back through a text
 * result and optional caller variables. HttpRequest splits the address with SplitHttpUrl, sets up
 * a single Exchange step by step, lets BuildHeaderBlock assemble the headers and calls Perform
 * once. A failing step leaves through one local lambda, which turns a Failure value into status
 * text. After Perform the header block is read first and supplies status, cookies and redirect
 * target; the body is taken last and decoded.
 */
#include "http/http_request.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "http/decode_body.h"
#include "http/exchange.h"
#include "http/headers.h"
#include "platform/codepage.h"
#include "platform/pump.h"
#include "text/replace.h"

// Failure points: the table in http_request.h, one failure per step below.

namespace qihe {
namespace {

enum Failure {
  kNoPlatform = 700,
  kBadUrl = 701,
  kNoSession = 702,
  kNoConnection = 703,
  kNoRequest = 704,
  kNoTimeouts = 705,
  kNoCredentials = 707,
  kNoCookieSetting = 708,
  kNoRedirectSetting = 709,
  kBadHeaders = 710,
  kSendFailed = 711,
  kNoResponse = 712,
  kReadFailed = 713,
};

Text FailureText(Failure failure) {
  switch (failure) {
    case kNoPlatform:
      return Gbk("700 当前系统不支持WinHttp服务!");
    case kBadUrl:
      return Gbk("701 解析URL地址失败!");
    case kNoSession:
      return Gbk("702 创建WinHttp会话失败!");
    case kNoConnection:
      return Gbk("703 创建WinHttp连接失败!");
    case kNoRequest:
      return Gbk("704 创建WinHttp请求失败!");
    case kNoTimeouts:
      return Gbk("705 设置超时时间失败!");
    case kNoCredentials:
      return Gbk("707 设置代理凭证失败!");
    case kNoCookieSetting:
      return Gbk("708 禁止自动设置Cookies失败!");
    case kNoRedirectSetting:
      return Gbk("709 重定向设置失败!");
    case kBadHeaders:
      return Gbk("710 设置协议头失败!");
    case kSendFailed:
      return Gbk("711 发送请求失败!");
    case kNoResponse:
      return Gbk("712 服务器未响应!");
    case kReadFailed:
      return Gbk("713 读取数据失败!");
  }
  return {};
}

// Maps the method number to its verb by position, so the array order is the numbering callers rely
// on. The range test comes before the cast because a negative number would turn into a huge index;
// -1 and 8 both give GET.
const char* Verb(std::int32_t method) {
  static constexpr std::array<const char*, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                                        "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  if (method < 0 || method >= static_cast<std::int32_t>(kVerbs.size())) return "GET";
  return kVerbs[static_cast<std::size_t>(method)];
}

// Writes to port only on success, so a default already stored there survives a failure. The limit
// of five digits keeps value at 99999 or less, which cannot overflow; "00080" gives 80, while
// "65536" and "+80" are refused.
bool ParsePort(std::string_view digits, std::int32_t& port) {
  if (digits.empty() || digits.size() > 5) return false;
  std::int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// The header block as it goes out, before it is handed over line by line.
Text BuildHeaderBlock(std::string_view extraHeaders, std::int32_t method, const Text& cookies,
                      bool addDefaultHeaders, bool normaliseHeaders) {
  Text block = extraHeaders.empty() ? Text() : Text(extraHeaders) + "\r\n";
  if (addDefaultHeaders) {
    struct Row {
      const char* probe;
      const char* line;
      bool postOnly;
    };
    // The colon in each probe keeps "Accept" from being found in "Accept-Encoding", so one header
    // does not stand in for another.
    static constexpr Row kDefaults[] = {
        {"User-Agent: ",
         "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
         false},
        {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
        {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
        {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
        {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
        {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
    };
    for (const Row& row : kDefaults) {
      if (row.postOnly && method != 1) continue;
      if (FindText(block, row.probe, 1, true) == -1) block += row.line;
    }
  }
  // Normalising comes after the defaults so that both the caller's lines and the added ones pass
  // through it; the cookie line is appended later and does not.
  if (normaliseHeaders) block = NormaliseHeaderBlock(block);
  if (block.find("Connection") != Text::npos &&
      GetHeaderValue(block, "Connection") == "keep-alive") {
    block = ReplaceAll(block, "Connection: keep-alive\r\n", "", {.unit = MatchUnit::kByte});
  }
  // A Cookie line already in the block takes precedence, and the cookies argument is then left
  // out. Otherwise a bare list such as "a=1" becomes "Cookie: a=1", and text that already carries
  // the header name is added unchanged.
  if (FindText(block, "Cookie:", 1, true) == -1 && !cookies.empty()) {
    if (FindText(cookies, "Cookie:", 1, true) != -1) {
      block += "\r\n" + cookies + "\r\n";
    } else {
      block += "\r\nCookie: " + cookies + "\r\n";
    }
  }
  return block;
}

}  // namespace

bool SplitHttpUrl(std::string_view url, SplitUrl& out) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const Text scheme = LowerAscii(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = url.substr(sep + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  // The last @ is the separator, so an @ inside the password does not end up in the host.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  SplitUrl split;
  split.secure = scheme == "https";
  split.port = split.secure ? 443 : 80;
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  // A bracketed IPv6 address has colons of its own, so the port is looked for only after the
  // closing bracket: "[::1]:8080" gives host "[::1]", brackets included, and port 8080.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      hasPort = true;
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  if (host.empty()) return false;
  if (hasPort && !port.empty() && !ParsePort(port, split.port)) return false;
  split.host = Text(host);

  const std::string_view tail = rest.substr(authorityEnd);
  const std::size_t extraAt = std::min(tail.find_first_of("?#"), tail.size());
  const std::string_view path = tail.substr(0, extraAt);
  split.objectName = path.empty() ? Text("/") : Text(tail);
  out = std::move(split);
  return true;
}

Text HttpRequest(const Text& url, std::optional<std::int32_t> methodArg,
                 std::optional<std::string_view> postTextArg, Text* cookiesArg,
                 Text* receivedCookiesArg, std::optional<std::string_view> extraHeadersArg,
                 Text* responseHeadersOut, std::optional<bool> noRedirectArg,
                 std::optional<std::string_view> userNameArg,
                 std::optional<std::string_view> passwordArg,
                 std::optional<std::string_view> proxyArg,
                 std::optional<std::string_view> proxyUserNameArg,
                 std::optional<std::string_view> proxyPasswordArg,
                 std::optional<std::int32_t> timeoutSecondsArg, Text* redirectLocationOut,
                 Text* statusTextOut, Bytes* responseBytesOut, std::optional<bool> mergeCookiesArg,
                 std::optional<bool> addDefaultHeadersArg,
                 std::optional<std::span<const std::uint8_t>> postBytesArg,
                 std::optional<bool> normaliseHeadersArg) {
  // Defaults: the three switches are on unless given; everything else is 0,
  // false or empty.
  const std::int32_t method = methodArg.value_or(0);
  const std::string_view postText = postTextArg.value_or(std::string_view());
  const std::string_view extraHeaders = extraHeadersArg.value_or(std::string_view());
  const bool noRedirect = noRedirectArg.value_or(false);
  const std::string userName(userNameArg.value_or(std::string_view()));
  const std::string password(passwordArg.value_or(std::string_view()));
  const std::string_view proxy = proxyArg.value_or(std::string_view());
  const std::string proxyUserName(proxyUserNameArg.value_or(std::string_view()));
  const std::string proxyPassword(proxyPasswordArg.value_or(std::string_view()));
  const std::int32_t timeoutSeconds = timeoutSecondsArg.value_or(0);
  const bool mergeCookies = mergeCookiesArg.value_or(true);
  const bool addDefaultHeaders = addDefaultHeadersArg.value_or(true);
  const std::span<const std::uint8_t> postBytes =
      postBytesArg.value_or(std::span<const std::uint8_t>());
  const bool normaliseHeaders = normaliseHeadersArg.value_or(true);
  // Work goes on in a copy, so the caller's cookies stay unchanged on a failure and when no
  // merging takes place.
  Text cookies = cookiesArg != nullptr ? *cookiesArg : Text();

  // Gives the failing steps a common exit: it records the text if the caller wants it and returns
  // the empty result. The pump argument decides per step whether the window may process messages
  // first.
  auto fail = [&](Failure failure, bool pump) {
    if (statusTextOut != nullptr) *statusTextOut = FailureText(failure);
    if (pump) PumpMessages();
    return Text();
  };

  if (!ExchangePlatformReady(ExchangeApi::kHttp)) return fail(kNoPlatform, false);

  SplitUrl split;
  if (!SplitHttpUrl(url, split)) return fail(kBadUrl, true);

  // The pointer owns the exchange, so the early returns below release it too.
  const std::unique_ptr<Exchange> owned = NewExchange(ExchangeApi::kHttp);
  Exchange& exchange = *owned;
  // Stays empty for a direct connection. SetProxy receives it either way, and SetHeaders is later
  // told from it whether a proxy is in use.
  std::string proxyUrl;
  if (!exchange.Open()) return fail(kNoSession, true);
  if (!proxy.empty()) {
    // A plain request names its proxy "http=" + proxy: only plain requests use
    // that entry. A secure request uses the proxy as is and tunnels through it.
    const Text list = split.secure ? Text(proxy) : "http=" + Text(proxy);
    if (!PickProxy(list, split.secure, proxyUrl)) return fail(kNoSession, true);
  }
  if (!exchange.SetProxy(proxyUrl)) return fail(kNoSession, true);

  // Widened before multiplying: 3000000 seconds, for one, are 3000000000 ms, more than a signed
  // 32-bit number can hold.
  const std::int64_t waitMs =
      timeoutSeconds > 0 ? static_cast<std::int64_t>(timeoutSeconds) * 1000 : 30000;
  if (!exchange.SetTimeouts(waitMs)) return fail(kNoTimeouts, true);

  // The fragment never goes on the wire.
  const std::string_view object =
      std::string_view(split.objectName).substr(0, std::string_view(split.objectName).find('#'));
  const std::string target = EscapeRequestTarget(ToNative(object));
  const bool defaultPort = split.port == (split.secure ? 443 : 80);
  const std::string address = (split.secure ? "https://" : "http://") + ToNative(split.host) +
                              (defaultPort ? "" : ":" + std::to_string(split.port)) + target;
  if (!exchange.SetTarget(address)) return fail(kNoConnection, true);

  // Declared outside the branch because body is only a view and must not outlive the bytes it
  // points to.
  Bytes postTextBytes;
  std::span<const std::uint8_t> body = postBytes;
  if (body.empty()) {
    postTextBytes = ToBytes(postText);
    body = postTextBytes;
  }
  if (!exchange.SetMethod(Verb(method), body)) return fail(kNoRequest, true);

  if (!userName.empty() && !password.empty() &&
      !exchange.SetServerCredentials(userName, password)) {
    return fail(kNoCredentials, false);
  }
  if (!proxyUserName.empty() && !proxyPassword.empty() &&
      !exchange.SetProxyCredentials(proxyUserName, proxyPassword)) {
    return fail(kNoCredentials, false);
  }
  // No cookies given: no cookie store at all. Cookies given: cookies set
  // during this call's redirects go on to the later hops of this call only.
  if (!exchange.SetCookieStore(!cookies.empty())) return fail(kNoCookieSetting, false);
  if (!exchange.SetFollowRedirects(!noRedirect)) return fail(kNoRedirectSetting, false);

  const Text block =
      BuildHeaderBlock(extraHeaders, method, cookies, addDefaultHeaders, normaliseHeaders);
  // One unacceptable line ends the call before anything is sent, rather than being dropped.
  std::vector<std::string> lines;
  for (const Text& line : SplitText(block, "\r\n")) {
    if (!IsHeaderLine(line)) return fail(kBadHeaders, true);
    lines.push_back(line);
  }
  if (!exchange.SetHeaders(lines, !proxyUrl.empty())) return fail(kBadHeaders, true);

  // A host that no resolver could find is not looked up at all.
  const ExchangeOutcome outcome =
      UsableHostName(split.host) ? exchange.Perform() : ExchangeOutcome::kNotSent;
  // The first three outcomes end the call. The last two go on to the outputs below, because with a
  // broken body the headers and the part that arrived are still delivered.
  switch (outcome) {
    case ExchangeOutcome::kNotSent:
      return fail(kSendFailed, true);
    case ExchangeOutcome::kNoResponse:
      return fail(kNoResponse, true);
    case ExchangeOutcome::kCutOff:
      // A limit of the caller's ended it: nothing of the answer counts.
      return fail(exchange.HeaderBlockArrived() ? kReadFailed : kNoResponse, true);
    case ExchangeOutcome::kBodyBroken:
      // This text lasts only if the header block turns out empty; otherwise the status line
      // overwrites it below.
      if (statusTextOut != nullptr) *statusTextOut = FailureText(kReadFailed);
      break;
    case ExchangeOutcome::kComplete:
      break;
  }

  // The response header block, as text (it ends at a zero byte, should one arrive).
  Text headers = exchange.ResponseHeaders();
  if (const std::size_t zero = headers.find('\0'); zero != Text::npos) headers.resize(zero);
  // Without header text the remaining outputs keep the caller's values and the body is not taken.
  if (headers.empty()) {
    PumpMessages();
    return {};
  }
  if (responseHeadersOut != nullptr) *responseHeadersOut = headers;
  if (statusTextOut != nullptr) {
    // The nine characters of "HTTP/1.1 " are skipped, so "HTTP/1.1 200 OK" gives "200 OK". The
    // length is tested below because substr throws for a start beyond the end.
    const std::size_t end = headers.find("\r\n", 9);
    *statusTextOut =
        headers.size() > 9 ? headers.substr(9, end == Text::npos ? Text::npos : end - 9) : Text();
  }
  Text received = receivedCookiesArg != nullptr ? *receivedCookiesArg : Text();
  // Redirect lines overwrite one another, so the last one counts. Only a copy is lowered for that
  // comparison, and the ten characters of "location: " are cut from the original line, which keeps
  // the address in its own letter case.
  for (const Text& line : SplitText(headers, "\r\n")) {
    // Attributes are dropped: "Set-Cookie: id=7; Path=/" adds "id=7; ". A line without a semicolon
    // has none and loses just the header name.
    if (TextBeforeMarker(line, ": ") == "Set-Cookie") {
      const Text cookie = line.find(';') != Text::npos
                              ? TextBetween(line, "Set-Cookie:", ";")
                              : ReplaceAll(line, "Set-Cookie:", "", {.unit = MatchUnit::kByte});
      received += TrimSpaces(cookie) + "; ";
    }
    // "Location: " is matched with letter case ignored: servers write it either way.
    if (line.size() >= 10 && LowerAscii(line.substr(0, 10)) == "location: " &&
        redirectLocationOut != nullptr) {
      *redirectLocationOut = line.substr(10);
    }
    PumpMessages();
  }
  // Removes the separator after the last cookie, so "id=7; lang=en; " ends as "id=7; lang=en". The
  // ending is compared because the text may hold just what the caller passed in.
  if (received.size() >= 2 && received.compare(received.size() - 2, 2, "; ") == 0) {
    received.resize(received.size() - 2);
  }
  // Non-empty cookies can only have come from cookiesArg. The merged list replaces what was
  // collected above, so receivedCookiesArg has to be written afterwards.
  if (mergeCookies && !cookies.empty()) {
    received = MergeCookies(cookies, received);
    if (cookiesArg != nullptr) *cookiesArg = cookies;
  }
  if (receivedCookiesArg != nullptr) *receivedCookiesArg = received;

  // The body is held once, as the result text; the raw bytes are a copy made
  // only for a caller that asks for them.
  Text bodyText = exchange.TakeBodyText();
  // The copy has to be made before the next line moves bodyText away, and it holds the body as it
  // was before decoding.
  if (responseBytesOut != nullptr) *responseBytesOut = ToBytes(bodyText);
  Text result = DecodeBody(std::move(bodyText));
  PumpMessages();
  return result;
}

}  // namespace qihe
