// HttpRequest against a recording server on 127.0.0.1.
#include "http/http_request.h"

#include <gtest/gtest.h>

#include "common/under_wine.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "http/exchange.h"
#include "http/support/test_server.h"
#include "platform/codepage.h"
#include "platform/pump.h"

namespace qihe {
namespace {

using testing::RecordedRequest;
using testing::RecordingServer;
using testing::Reply;
using testing::Response;

constexpr const char* kAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
constexpr const char* kDefaults =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache";
constexpr const char* kPostDefaults =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Cache-Control: no-cache";

// Every argument of one call; std::nullopt = not given.
struct Call {
  Text url = {};
  std::optional<std::int32_t> method = {};
  std::optional<std::string> postText = {};
  std::optional<Text> cookies = {};
  std::optional<Text> receivedCookies = {};
  std::optional<std::string> extraHeaders = {};
  std::optional<bool> noRedirect = {};
  std::optional<std::string> userName = {}, password = {}, proxy = {}, proxyUserName = {},
                             proxyPassword = {};
  std::optional<std::int32_t> timeoutSeconds = {};
  std::optional<bool> mergeCookies = {}, addDefaultHeaders = {};
  std::optional<Bytes> postBytes = {};
  std::optional<bool> normaliseHeaders = {};
};

// What came back. The outputs start with these markers so that a test sees
// which ones the call left alone.
struct Outcome {
  Text result;
  Text cookies;
  Text receivedCookies;
  Text responseHeaders = "(headers)";
  Text redirectLocation = "(location)";
  Text statusText = "(status)";
  Bytes responseBytes = ToBytes("(bytes)");
};

std::optional<std::string_view> View(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

Outcome Send(const Call& c) {
  Outcome o;
  o.cookies = c.cookies.value_or("");
  o.receivedCookies = c.receivedCookies.value_or("");
  std::optional<std::span<const std::uint8_t>> postBytes;
  if (c.postBytes) postBytes = std::span<const std::uint8_t>(*c.postBytes);
  o.result = HttpRequest(c.url, c.method, View(c.postText), c.cookies ? &o.cookies : nullptr,
                         c.receivedCookies ? &o.receivedCookies : nullptr, View(c.extraHeaders),
                         &o.responseHeaders, c.noRedirect, View(c.userName), View(c.password),
                         View(c.proxy), View(c.proxyUserName), View(c.proxyPassword),
                         c.timeoutSeconds, &o.redirectLocation, &o.statusText, &o.responseBytes,
                         c.mergeCookies, c.addDefaultHeaders, postBytes, c.normaliseHeaders);
  return o;
}

Reply Ok(const std::string& body = "hello") { return Reply{Response("200 OK", {}, body)}; }

std::string HostLine(const RecordingServer& server) {
  return "Host: 127.0.0.1:" + std::to_string(server.Port());
}

TEST(HttpRequest, OnlyTheAddressAndNothingElse) {
  RecordingServer server([](const RecordedRequest&, int) { return Ok("hi"); });
  EXPECT_EQ(HttpRequest(server.Url("/api?x=1")), "hi");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head,
            "GET /api?x=1 HTTP/1.1\r\n" + HostLine(server) + "\r\n" + kDefaults + "\r\n\r\n");
  EXPECT_EQ(requests[0].body, "");
}

TEST(HttpRequest, RequestHeaderBlocks) {
  struct Case {
    const char* name;
    Call call;
    std::string requestLine;  // without " HTTP/1.1"
    std::string block;        // header lines after Host, "\r\n" between them
    std::string body;
  };
  const Bytes bytes = {'b', 0, 'y'};
  const Case cases[] = {
      {"post",
       {.method = 1, .postText = "a=1"},
       "POST /p",
       std::string(kPostDefaults) + "\r\nContent-Length: 3",
       "a=1"},
      {"big post, no Expect",
       {.method = 1, .postText = std::string(1 << 21, 'x')},
       "POST /p",
       std::string(kPostDefaults) + "\r\nContent-Length: 2097152",
       std::string(1 << 21, 'x')},
      {"post without body",
       {.method = 1},
       "POST /p",
       std::string(kPostDefaults) + "\r\nContent-Length: 0",
       ""},
      {"method 8", {.method = 8}, "GET /p", kDefaults, ""},
      {"method -1", {.method = -1}, "GET /p", kDefaults, ""},
      {"head", {.method = 2}, "HEAD /p", kDefaults, ""},
      {"put",
       {.method = 3, .postText = "x"},
       "PUT /p",
       std::string(kDefaults) + "\r\nContent-Length: 1",
       "x"},
      {"delete", {.method = 5}, "DELETE /p", kDefaults, ""},
      {"options", {.method = 4}, "OPTIONS /p", kDefaults, ""},
      {"get with a body",
       {.postText = "q"},
       "GET /p",
       std::string(kDefaults) + "\r\nContent-Length: 1",
       "q"},
      {"postBytes win",
       {.method = 1, .postText = "text", .postBytes = bytes},
       "POST /p",
       std::string(kPostDefaults) + "\r\nContent-Length: 3",
       std::string("b\0y", 3)},
      {"own content type",
       {.method = 1, .postText = "{}", .extraHeaders = "content-type: application/json"},
       "POST /p",
       std::string("Content-Type: application/json\r\n") + kAgent +
           "\r\nAccept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\n"
           "Accept-Language: zh-cn\r\nCache-Control: no-cache\r\nContent-Length: 2",
       "{}"},
      {"agent given, any case",
       {.extraHeaders = "user-agent: X"},
       "GET /p",
       "User-Agent: X\r\nAccept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, "
       "GB2312\r\nAccept-Language: zh-cn\r\nCache-Control: no-cache",
       ""},
      {"not normalised",
       {.extraHeaders = "user-agent: X\r\nno colon",
        .addDefaultHeaders = false,
        .normaliseHeaders = false},
       "",
       "",
       ""},  // a line without ":" cannot go out: 710
      {"not normalised, valid",
       {.extraHeaders = "user-agent: X", .addDefaultHeaders = false, .normaliseHeaders = false},
       "GET /p",
       "user-agent: X",
       ""},
      {"keep-alive removed", {.extraHeaders = "Connection: keep-alive"}, "GET /p", kDefaults, ""},
      {"keep-alive last stays",
       {.extraHeaders = "A: 1\r\nConnection: keep-alive", .addDefaultHeaders = false},
       "GET /p",
       "A: 1\r\nConnection: keep-alive",
       ""},
      {"no defaults", {.addDefaultHeaders = false}, "GET /p", "", ""},
      {"empty value",
       {.extraHeaders = "X-Empty:", .addDefaultHeaders = false},
       "GET /p",
       "X-Empty:",
       ""},
      {"own accept",
       {.extraHeaders = "Accept: a/b", .addDefaultHeaders = false},
       "GET /p",
       "Accept: a/b",
       ""},
      {"cookies",
       {.cookies = "a=1; b=2"},
       "GET /p",
       std::string(kDefaults) + "\r\nCookie: a=1; b=2",
       ""},
      {"cookie header given",
       {.cookies = "Cookie: a=1", .addDefaultHeaders = false},
       "GET /p",
       "Cookie: a=1",
       ""},
      {"cookie line in extras wins",
       {.cookies = "a=1", .extraHeaders = "cookie: z=9", .addDefaultHeaders = false},
       "GET /p",
       "Cookie: z=9",
       ""},
      {"server credentials",
       {.userName = "user", .password = "pw", .addDefaultHeaders = false},
       "GET /p",
       "Authorization: Basic dXNlcjpwdw==",
       ""},
      {"one credential only", {.userName = "user", .addDefaultHeaders = false}, "GET /p", "", ""},
      {"proxy credentials without proxy",
       {.proxyUserName = "u", .proxyPassword = "p", .addDefaultHeaders = false},
       "GET /p",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server([](const RecordedRequest&, int) { return Ok(); });
    Call call = c.call;
    call.url = server.Url("/p");
    const Outcome o = Send(call);
    const auto requests = server.Requests();
    if (c.requestLine.empty()) {
      EXPECT_EQ(o.statusText, Gbk("710 设置协议头失败!"));
      EXPECT_EQ(requests.size(), 0u);
      continue;
    }
    EXPECT_EQ(o.statusText, "200 OK");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), c.requestLine + " HTTP/1.1");
    EXPECT_EQ(requests[0].HeaderBlock(),
              HostLine(server) + (c.block.empty() ? "" : "\r\n" + c.block));
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST(HttpRequest, AddressesAreSplitAsTheRoutineReadsThem) {
  struct Case {
    std::string suffix;  // after "http://127.0.0.1:<port>"
    std::string target;
  } cases[] = {
      {"/a/../b?x=1#frag", "/a/../b?x=1"},
      {"?x=1", "/"},  // a query without a path asks for "/" without the query
      {"", "/"},
      {"/p q\"<>", "/p%20q%22%3C%3E"},
      {"/" + Gbk("中") + "?k=" + Gbk("文"), "/%E4%B8%AD?k=%E6%96%87"},
      {"/%41%zz", "/%41%zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    RecordingServer server([](const RecordedRequest&, int) { return Ok(); });
    const Outcome o = Send({.url = "http://127.0.0.1:" + std::to_string(server.Port()) + c.suffix});
    EXPECT_EQ(o.statusText, "200 OK");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].RequestLine(), "GET " + c.target + " HTTP/1.1");
  }

  RecordingServer server([](const RecordedRequest&, int) { return Ok(); });
  const std::string port = std::to_string(server.Port());
  const Outcome upper = Send({.url = "HTTP://127.0.0.1:" + port + "/Up"});
  const Outcome userInfo = Send({.url = "http://me:secret@127.0.0.1:" + port + "/u"});
  EXPECT_EQ(upper.statusText, "200 OK");
  EXPECT_EQ(userInfo.statusText, "200 OK");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[0].RequestLine(), "GET /Up HTTP/1.1");
  EXPECT_EQ(server.Requests()[1].RequestLine(), "GET /u HTTP/1.1");
  EXPECT_FALSE(server.Requests()[1].HasHeader("Authorization"));  // not taken from the address
}

TEST(HttpRequest, AddressesThatCannotBeSplit) {
  const Text expected = Gbk("701 解析URL地址失败!");
  for (const char* url :
       {"", "ftp://127.0.0.1/", "127.0.0.1/x", "http:/127.0.0.1/", "http:///x",
        "http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1:8a/", "http://:80/"}) {
    SCOPED_TRACE(url);
    const Outcome o = Send({.url = url, .cookies = "a=1", .receivedCookies = "r"});
    EXPECT_EQ(o.statusText, expected);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(o.responseHeaders, "(headers)");
    EXPECT_EQ(o.redirectLocation, "(location)");
    EXPECT_EQ(o.responseBytes, ToBytes("(bytes)"));
    EXPECT_EQ(o.cookies, "a=1");
    EXPECT_EQ(o.receivedCookies, "r");
  }
}

TEST(HttpRequest, ResponsesAndTheirOutputs) {
  struct Case {
    const char* name;
    std::string reply;
    Call call;
    Text status, result, receivedCookies, cookies, location;
  } cases[] = {
      {"cookies",
       Response("200 OK", {"Set-Cookie: sid=1; path=/", "Set-Cookie: x=2"}, "b"),
       {},
       "200 OK",
       "b",
       "sid=1; x=2",
       "",
       "(location)"},
      {"cookies after caller's text",
       Response("200 OK", {"Set-Cookie: sid=1; path=/"}, "b"),
       {.receivedCookies = "old=0"},
       "200 OK",
       "b",
       "old=0sid=1",
       "",
       "(location)"},
      {"only exact Set-Cookie",
       Response("200 OK", {"set-cookie: a=1", "Set-Cookie:b=2"}, "b"),
       {},
       "200 OK",
       "b",
       "",
       "",
       "(location)"},
      {"merged",
       Response("200 OK", {"Set-Cookie: b=3; Path=/", "Set-Cookie: c=4"}),
       {.cookies = "a=1; b=2"},
       "200 OK",
       "",
       "b=3; c=4; a=1",
       "b=3; c=4; a=1",
       "(location)"},
      {"deleted",
       Response("200 OK", {"Set-Cookie: b=deleted"}),
       {.cookies = "a=1; b=2"},
       "200 OK",
       "",
       "a=1",
       "a=1",
       "(location)"},
      {"merge off",
       Response("200 OK", {"Set-Cookie: b=3"}),
       {.cookies = "a=1; b=2", .mergeCookies = false},
       "200 OK",
       "",
       "b=3",
       "a=1; b=2",
       "(location)"},
      {"not found",
       Response("404 Not Found", {}, "nope"),
       {},
       "404 Not Found",
       "nope",
       "",
       "",
       "(location)"},
      {"redirect not followed",
       Response("302 Found", {"Location: /next"}),
       {.noRedirect = true},
       "302 Found",
       "",
       "",
       "",
       "/next"},
      {"lower-case location",
       Response("301 Moved Permanently", {"location: http://x/"}),
       {.noRedirect = true},
       "301 Moved Permanently",
       "",
       "",
       "",
       "http://x/"},
      {"own reason phrase",
       "HTTP/1.0 200 Fine By Me\r\nContent-Length: 1\r\n\r\nz",
       {},
       "200 Fine By Me",
       "z",
       "",
       "",
       "(location)"},
      {"zero byte in the body",
       Response("200 OK", {}, std::string("a\0b", 3)),
       {},
       "200 OK",
       "a",
       "",
       "",
       "(location)"},
      {"meta charset",
       Response("200 OK", {}, "<meta charset=utf-8>\xE4\xB8\xAD\xE6\x96\x87"),
       {},
       "200 OK",
       "<meta charset=utf-8>" + Gbk("中文"),
       "",
       "",
       "(location)"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       {},
       "200 OK",
       "abcde",
       "",
       "",
       "(location)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server([&](const RecordedRequest&, int) { return Reply{c.reply}; });
    Call call = c.call;
    call.url = server.Url("/");
    if (!call.cookies) call.cookies = "";
    if (!call.receivedCookies) call.receivedCookies = "";
    const Outcome o = Send(call);
    EXPECT_EQ(o.statusText, c.status);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.receivedCookies, c.receivedCookies);
    EXPECT_EQ(o.cookies, c.cookies);
    EXPECT_EQ(o.redirectLocation, c.location);
    const std::size_t split = c.reply.find("\r\n\r\n") + 4;
    EXPECT_EQ(o.responseHeaders, c.reply.substr(0, split));
    const std::string body = c.name == std::string("chunked") ? "abcde" : c.reply.substr(split);
    EXPECT_EQ(o.responseBytes, ToBytes(body));
  }
}

TEST(HttpRequest, BigHeaderBlocksComeBackWhole) {
  std::vector<std::string> headers;
  for (int i = 0; i < 2000; ++i)
    headers.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(40, 'v'));
  headers.push_back("Set-Cookie: last=1");
  const std::string reply = Response("200 OK", headers, "ok");
  RecordingServer server([&](const RecordedRequest&, int) { return Reply{reply}; });
  const Outcome o = Send({.url = server.Url("/"), .receivedCookies = ""});
  EXPECT_EQ(o.responseHeaders, reply.substr(0, reply.size() - 2));
  EXPECT_EQ(o.receivedCookies, "last=1");
  EXPECT_EQ(o.result, "ok");
}

TEST(HttpRequest, RedirectsAndTheirCookiesStayInsideOneCall) {
  QIHE_SKIP_UNDER_WINE("Wine's WinHTTP does not follow a 302 that answers a POST");
  RecordingServer server([](const RecordedRequest& r, int) {
    if (r.RequestLine().find(" /start ") != std::string::npos) {
      return Reply{Response("302 Found", {"Location: /end", "Set-Cookie: hop=1; Path=/"})};
    }
    return Ok("end");
  });
  // No cookies given: nothing is stored, so the second hop carries no cookie.
  Outcome o = Send({.url = server.Url("/start")});
  EXPECT_EQ(o.result, "end");
  EXPECT_EQ(o.statusText, "200 OK");
  EXPECT_EQ(o.redirectLocation, "(location)");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].RequestLine(), "GET /end HTTP/1.1");
  EXPECT_FALSE(requests[1].HasHeader("Cookie"));

  // Cookies given: the hop's cookie goes to the next hop of the same call only.
  o = Send({.url = server.Url("/start"), .cookies = "a=1"});
  requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[3].head.find("hop=1"), std::string::npos) << requests[3].head;
  EXPECT_NE(requests[3].head.find("a=1"), std::string::npos) << requests[3].head;
  o = Send({.url = server.Url("/end"), .cookies = "a=1"});
  requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].Header("Cookie"), "a=1");
  EXPECT_EQ(requests[4].head.find("hop=1"), std::string::npos);

  // A POST answered by 302 goes on as a GET without a body.
  o = Send({.url = server.Url("/start"), .method = 1, .postText = "x=1"});
  requests = server.Requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[6].RequestLine(), "GET /end HTTP/1.1");
  EXPECT_EQ(requests[6].body, "");
}

TEST(HttpRequest, BasicChallenge) {
  QIHE_SKIP_UNDER_WINE("Wine's WinHTTP fails a request answered by a 401 challenge (712) instead of returning the answer");
  RecordingServer server([](const RecordedRequest& r, int) {
    if (r.Header("Authorization") == "Basic dXNlcjpwdw==") return Ok("in");
    return Reply{Response("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"q\""}, "out")};
  });
  EXPECT_EQ(Send({.url = server.Url("/"), .userName = "user", .password = "pw"}).result, "in");
  const Outcome refused = Send({.url = server.Url("/"), .userName = "user", .password = "bad"});
  EXPECT_EQ(refused.statusText, "401 Unauthorized");
  EXPECT_EQ(refused.result, "out");
  EXPECT_EQ(Send({.url = server.Url("/")}).statusText, "401 Unauthorized");
}

TEST(HttpRequest, FailurePoints) {
  QIHE_SKIP_UNDER_WINE("Wine's WinHTTP does not end a blocking call when the deadline closes its handle, so this runs into the test's time limit");
  const Text sendFailed = Gbk("711 发送请求失败!");
  const Text noResponse = Gbk("712 服务器未响应!");
  struct Case {
    const char* name;
    Reply reply;
    std::int32_t timeoutSeconds;
    Text status;
  } cases[] = {
      {"closed before any answer", Reply{.silent = true}, 5, noResponse},
      {"silent for the timeout", Reply{.hang = true}, 1, noResponse},
      {"garbage instead of HTTP", Reply{"SSH-2.0-nothing here\r\n\r\n"}, 5, noResponse},
      {"headers cut off", Reply{"HTTP/1.1 200 OK\r\nContent-Le"}, 5, noResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server([&](const RecordedRequest&, int) { return c.reply; });
    const Outcome o = Send({.url = server.Url("/"),
                            .cookies = "a=1",
                            .receivedCookies = "r",
                            .timeoutSeconds = c.timeoutSeconds});
    EXPECT_EQ(o.statusText, c.status);
    EXPECT_EQ(o.result, "");
    EXPECT_EQ(o.responseHeaders, "(headers)");
    EXPECT_EQ(o.redirectLocation, "(location)");
    EXPECT_EQ(o.responseBytes, ToBytes("(bytes)"));
    EXPECT_EQ(o.cookies, "a=1");
    EXPECT_EQ(o.receivedCookies, "r");
  }

  // Nothing listens on the port: the request never goes out.
  const int port = testing::FreePort();
  const Outcome refused = Send({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  EXPECT_EQ(refused.statusText, sendFailed);
  EXPECT_EQ(refused.responseHeaders, "(headers)");
  EXPECT_EQ(refused.responseBytes, ToBytes("(bytes)"));

  // A host name no resolver could know is not looked up.
  EXPECT_EQ(Send({.url = "http://bad host/"}).statusText, sendFailed);

  // A TLS handshake that never completes fails like a connection that cannot be made.
  RecordingServer quiet([](const RecordedRequest&, int) { return Reply{.hang = true}; });
  const Outcome handshake =
      Send({.url = "https://127.0.0.1:" + std::to_string(quiet.Port()) + "/", .timeoutSeconds = 1});
  EXPECT_EQ(handshake.statusText, sendFailed);
}

TEST(HttpRequest, BodiesThatBreakOffComeBackInPart) {
  QIHE_SKIP_UNDER_WINE("Wine's WinHTTP reports a chunked body that breaks off as complete");
  struct Case {
    const char* name;
    Reply reply;
    std::string partial;
  } cases[] = {
      {"shorter than its length", Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"},
       "abcd"},
      {"stalls after some bytes",
       Reply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
             .more = {{4000, "efghij"}}},
       "abcd"},
      {"broken chunks",
       Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nZZ"}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server([&](const RecordedRequest&, int) { return c.reply; });
    const Outcome o = Send({.url = server.Url("/"), .timeoutSeconds = 1});
    // The read fails, then the header block is there, so the status line replaces "713".
    EXPECT_EQ(o.statusText, "200 OK");
    EXPECT_EQ(o.result, c.partial);
    EXPECT_EQ(o.responseBytes, ToBytes(c.partial));
    EXPECT_EQ(o.responseHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");

    // Underneath, the exchange itself ends at the read failure (713).
    const std::unique_ptr<Exchange> owned = NewExchange(ExchangeApi::kHttp);
    Exchange& exchange = *owned;
    ASSERT_TRUE(exchange.Open() && exchange.SetProxy("") && exchange.SetTimeouts(1000) &&
                exchange.SetTarget(server.Url("/")) && exchange.SetMethod("GET", {}) &&
                exchange.SetHeaders({}, false));
    EXPECT_EQ(exchange.Perform(), ExchangeOutcome::kBodyBroken);
    EXPECT_EQ(exchange.TakeBodyText(), c.partial);
  }
}

TEST(HttpRequest, TimeoutsBoundEachWaitNotTheTransfer) {
  QIHE_SKIP_UNDER_WINE("Wine's WinHTTP does not cut a wait for the answer at the receive timeout");
  struct Case {
    std::optional<std::int32_t> timeoutSeconds;
    int delayMs;
    bool answered;
  } cases[] = {
      {std::nullopt, 1500, true},  // omitted: 30 seconds
      {0, 1500, true},
      {-7, 1500, true},
      {3, 1500, true},
      {1, 4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutSeconds.value_or(999));
    RecordingServer server([&](const RecordedRequest&, int) {
      Reply reply = Ok("late");
      reply.delayMs = c.delayMs;
      return reply;
    });
    const Outcome o = Send({.url = server.Url("/"), .timeoutSeconds = c.timeoutSeconds});
    EXPECT_EQ(o.statusText, c.answered ? Text("200 OK") : Gbk("712 服务器未响应!"));
  }

  // A body that keeps moving for longer than the timeout (3 s against 2 s) arrives whole.
  Reply trickle{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"};
  for (char c : std::string("abcdef")) trickle.more.push_back({500, std::string(1, c)});
  RecordingServer server([&](const RecordedRequest&, int) { return trickle; });
  const Outcome o = Send({.url = server.Url("/"), .timeoutSeconds = 2});
  EXPECT_EQ(o.statusText, "200 OK");
  EXPECT_EQ(o.result, "abcdef");
}

TEST(HttpRequest, LetsTheWindowProcessMessages) {
  std::atomic<int> pumps = 0;
  SetPumpHook([&] { ++pumps; });
  RecordingServer server([](const RecordedRequest&, int) {
    return Reply{"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nContent-Length: 0\r\n\r\n"};
  });
  Send({.url = server.Url("/")});
  EXPECT_EQ(pumps, 5);  // four header lines (the status line among them), then once at the end
  pumps = 0;
  Send({.url = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/"});
  EXPECT_EQ(pumps, 1);
  SetPumpHook(nullptr);
}

}  // namespace
}  // namespace qihe
