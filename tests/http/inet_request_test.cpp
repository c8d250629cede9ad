// InetRequest and its address helpers, against a recording server on 127.0.0.1.
#include "http/inet_request.h"

#include <gtest/gtest.h>

#include "common/under_wine.h"

#include <optional>
#include <string>

#include "http/support/test_server.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

using testing::RecordedRequest;
using testing::RecordingServer;
using testing::Reply;
using testing::Response;

// Each test looks at both ends of a call: what the server recorded (request line, header block,
// body) and what the call returned or left in its in/out arguments. Send takes a Call by value,
// hands InetRequest pointers into that copy and returns the copy in an Outcome, so table rows stay
// unchanged. Tests that need few arguments call InetRequest directly. The address helpers are
// checked on their own, without a server.
constexpr const char* kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Every argument of one call; std::nullopt = not given.
struct Call {
  Text url = {};
  std::optional<std::int32_t> method = {};
  std::optional<std::string> postText = {};
  // An empty text and no text differ: "" reaches InetRequest as a pointer to an empty string,
  // std::nullopt as a null pointer, and the tests expect different merging for the two.
  std::optional<Text> cookies = {};
  std::optional<Text> receivedCookies = {};
  std::optional<Text> extraHeaders = {};
  std::optional<Text> responseHeaders = {};
  std::optional<bool> noRedirect = {};
  std::optional<Bytes> postBytes = {};
  std::optional<std::string> proxy = {};
  std::optional<bool> mergeCookies = {}, addDefaultHeaders = {}, normaliseHeaders = {};
};

struct Outcome {
  Bytes result;
  Call after;  // the in/out arguments as the call left them
};

Outcome Send(Call c) {
  Outcome o;
  // The views and pointers refer to storage inside c, so c has to stay in place until the call
  // returns; only then may it be moved into the outcome.
  o.result = InetRequest(
      c.url, c.method, c.postText ? std::optional<std::string_view>(*c.postText) : std::nullopt,
      c.cookies ? &*c.cookies : nullptr, c.receivedCookies ? &*c.receivedCookies : nullptr,
      c.extraHeaders ? &*c.extraHeaders : nullptr,
      c.responseHeaders ? &*c.responseHeaders : nullptr, c.noRedirect,
      c.postBytes ? &*c.postBytes : nullptr,
      c.proxy ? std::optional<std::string_view>(*c.proxy) : std::nullopt, c.mergeCookies,
      c.addDefaultHeaders, c.normaliseHeaders);
  o.after = std::move(c);
  return o;
}

TEST(UrlParts, ReadAsText) {
  struct Case {
    const char* url;
    const char* host;
    const char* hostWithPort;
    std::int32_t port;
    const char* path;
  } cases[] = {
      {"HTTPS://Example.COM:8443/Path?Q=1", "example.com", "example.com:8443", 8443, "/Path?Q=1"},
      {"example.com", "example.com", "example.com", 80, "/"},
      {"https://h", "h", "h", 443, "/"},  // "h" is not looked for inside "https://"
      {"http://tp/x", "tp", "tp", 80, "/x"},
      {"http://a.b?x=1", "a.b?x=1", "a.b?x=1", 80, "/"},  // the query stays with the host
      {"http://h:81?x=1", "h", "h:81?x=1", 81, "/"},
      {"http://h:abc/", "h", "h:abc", 0, "/"},
      {"http://user@h:81/p#f", "user@h", "user@h:81", 81, "/p#f"},
      {"h/a/b", "h", "h", 80, "/a/b"},
      {"http://h:1:2/x", "h", "h:1:2", 2, "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlHost(c.url, true), c.hostWithPort);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
  }
}

TEST(InetRequest, OnlyTheAddress) {
  // The length 6 is given because the body holds a zero byte; built from the bare literal, the
  // string would end after "PNG".
  RecordingServer server([](const RecordedRequest&, int) {
    return Reply{Response("200 OK", {}, std::string("\x89PNG\0\x01", 6))};
  });
  const Text url = server.Url("/img.png");
  EXPECT_EQ(InetRequest(url), ToBytes(std::string("\x89PNG\0\x01", 6)));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].head,
            "GET /img.png HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n" +
                kAgentLine + "\r\nAccept: */*\r\nReferer: " + url +
                "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST(InetRequest, RequestsAndTheHeaderBlockLeftBehind) {
  QIHE_SKIP_UNDER_WINE("Wine's WinINet trims the spaces of the agent line");
  struct Case {
    const char* name;
    Call call;
    std::string requestLine;  // without " HTTP/1.1"
    std::string block;        // header lines after Host, "\r\n" between them; "<url>" = the address
    std::string body;
    // An empty text here means the row does not check the argument, not that it should end up
    // empty.
    Text extraHeadersAfter;  // "<url>" = the address
  };
  const std::string defaults =
      std::string(kAgentLine) + "\r\nAccept: */*\r\nReferer: <url>\r\nAccept-Language: zh-cn";
  // Several rules show only in the expected texts. An out-of-range method, 9 or -1, becomes GET.
  // The agent line is sent even without the defaults, yet stays in the caller's block only when
  // the caller gave one. Content-Type is added for POST but not for PUT. The prefix "Cookie: " is
  // recognised in that case only, so "cookie: a=1" is sent whole as a value. In "own lines first"
  // the line without a colon is dropped, x-a becomes X-A and the caller's Accept replaces the
  // default.
  const Case cases[] = {
      {"method 9",
       {.method = 9},
       "GET /p",
       defaults,
       "",
       "Accept: */*\r\nReferer: <url>\r\nAccept-Language: zh-cn"},
      {"method -1", {.method = -1}, "GET /p", defaults, "", ""},
      {"post",
       {.method = 1, .postText = "a=1", .postBytes = Bytes{}},
       "POST /p",
       defaults + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3",
       "a=1",
       "Accept: */*\r\nReferer: <url>\r\nAccept-Language: zh-cn\r\nContent-Type: "
       "application/x-www-form-urlencoded"},
      {"put sends a body as well",
       {.method = 3, .postText = "x"},
       "PUT /p",
       defaults + "\r\nContent-Length: 1",
       "x",
       ""},
      {"get sends no body", {.postText = "ignored"}, "GET /p", defaults, "", ""},
      {"agent given",
       {.extraHeaders = "user-agent:  X "},
       "GET /p",
       "User-Agent:  X \r\nAccept: */*\r\nReferer: <url>\r\nAccept-Language: zh-cn",
       "",
       "User-Agent:  X \r\nAccept: */*\r\nReferer: <url>\r\nAccept-Language: zh-cn"},
      {"cookies", {.cookies = "a=1; b=2"}, "GET /p", defaults + "\r\nCookie: a=1; b=2", "", ""},
      {"cookie header given",
       {.cookies = "Cookie: a=1"},
       "GET /p",
       defaults + "\r\nCookie: a=1",
       "",
       ""},
      {"cookie header in other case",
       {.cookies = "cookie: a=1", .addDefaultHeaders = false},
       "GET /p",
       std::string(kAgentLine) + "\r\nCookie: cookie: a=1",
       "",
       "\r\nCookie: cookie: a=1"},
      {"cookies passed empty", {.cookies = ""}, "GET /p", defaults, "", ""},
      {"no defaults", {.addDefaultHeaders = false}, "GET /p", kAgentLine, "", ""},
      {"own lines first",
       {.extraHeaders = "x-a: 1\r\nbad\r\naccept: text/*"},
       "GET /p",
       std::string(kAgentLine) +
           "\r\nX-A: 1\r\nAccept: text/*\r\nReferer: <url>\r\nAccept-Language: zh-cn",
       "",
       "X-A: 1\r\nAccept: text/*\r\nReferer: <url>\r\nAccept-Language: zh-cn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server(
        [](const RecordedRequest&, int) { return Reply{Response("200 OK", {}, "ok")}; });
    const Text url = server.Url("/p");
    auto fill = [&](std::string s) {
      for (std::size_t at; (at = s.find("<url>")) != std::string::npos;) s.replace(at, 5, url);
      return s;
    };
    Call call = c.call;
    call.url = url;
    // Without a value InetRequest would get a null pointer, and the check of the block left behind
    // would dereference an empty optional.
    if (!call.extraHeaders) call.extraHeaders = "";
    const Outcome o = Send(call);
    EXPECT_EQ(o.result, ToBytes("ok"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), c.requestLine + " HTTP/1.1");
    EXPECT_EQ(requests[0].HeaderBlock(),
              "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n" + fill(c.block));
    EXPECT_EQ(requests[0].body, c.body);
    if (!c.extraHeadersAfter.empty()) {
      EXPECT_EQ(*o.after.extraHeaders, fill(c.extraHeadersAfter));
    }
    // InetRequest fills postBytes with the body it sent: the post row starts with empty bytes and
    // ends with those of "a=1".
    if (c.call.postBytes) {
      EXPECT_EQ(*o.after.postBytes, ToBytes(c.body));
    }
  }
}

TEST(InetRequest, AddressesReadAsText) {
  RecordingServer server(
      [](const RecordedRequest&, int) { return Reply{Response("200 OK", {}, "ok")}; });
  const std::string port = std::to_string(server.Port());
  // Each pair is the address given and the target expected on the request line. The fragment is
  // not sent, though UrlPath keeps it; a query straight after the port is lost, since the path is
  // then just "/"; a space becomes %20 and the two GBK bytes of the character go out as %D6%D0.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP://127.0.0.1:" + port + "/Path?Q=1#frag", "/Path?Q=1"},
      {"127.0.0.1:" + port + "/noscheme", "/noscheme"},
      {"http://127.0.0.1:" + port, "/"},
      {"http://127.0.0.1:" + port + "?x=1", "/"},
      {"http://127.0.0.1:" + port + "/a b/" + Gbk("中"), "/a%20b/%D6%D0"},
  };
  for (const auto& [url, target] : cases) {
    SCOPED_TRACE(url);
    const std::size_t before = server.Requests().size();
    EXPECT_EQ(InetRequest(url), ToBytes("ok"));
    ASSERT_EQ(server.Requests().size(), before + 1);
    EXPECT_EQ(server.Requests().back().RequestLine(), "GET " + target + " HTTP/1.1");
  }
}

TEST(InetRequest, ResponseHeadersAndCookies) {
  // The third line, in lower case, is there to be passed over: no=1 appears in none of the cookie
  // lists below.
  const std::string reply =
      Response("200 OK", {"Set-Cookie: sid=1; path=/", "Set-Cookie: x=2", "set-cookie: no=1"}, "b");
  // The script holds reply by reference, so reply has to be declared before the server and outlive
  // it.
  RecordingServer server([&](const RecordedRequest&, int) { return Reply{reply}; });
  // Dropping the one-byte body leaves the header block with its closing blank line, which is how
  // responseHeaders returns it.
  const Text headers = reply.substr(0, reply.size() - 1);

  // Cookies omitted: no merge.
  Outcome o = Send({.url = server.Url("/"), .receivedCookies = "old", .responseHeaders = ""});
  EXPECT_EQ(*o.after.receivedCookies, "sid=1; x=2");
  EXPECT_EQ(*o.after.responseHeaders, headers);
  // Cookies passed, even empty: merged, and the merged list is left in both.
  o = Send({.url = server.Url("/"), .cookies = "", .receivedCookies = ""});
  EXPECT_EQ(*o.after.receivedCookies, "sid=1; x=2");
  EXPECT_EQ(*o.after.cookies, "sid=1; x=2");
  o = Send({.url = server.Url("/"),
            .cookies = "x=1; y=2",
            .receivedCookies = "",
            .mergeCookies = false});
  EXPECT_EQ(*o.after.receivedCookies, "sid=1; x=2");
  EXPECT_EQ(*o.after.cookies, "x=1; y=2");
  o = Send({.url = server.Url("/"), .cookies = "x=1; y=2", .receivedCookies = ""});
  // The response wins for a name both sides have: x=1 gives way to x=2, while y=2, which only the
  // caller had, is kept at the end.
  EXPECT_EQ(*o.after.receivedCookies, "sid=1; x=2; y=2");
}

TEST(InetRequest, HeaderBlocksOf5000BytesOrMoreAreNotRead) {
  QIHE_SKIP_UNDER_WINE("Wine's WinINet rebuilds the header block, so its size is not the one sent");
  for (const std::size_t size : {4999u, 5000u}) {
    SCOPED_TRACE(size);
    std::string reply = Response("200 OK", {"Set-Cookie: a=1", "X-Pad: "}, "body");
    const std::size_t blockSize = reply.size() - 4;
    // Seven is the length of "X-Pad: ", so the padding becomes that header's value. It brings the
    // block, blank line included, to exactly 4999 or 5000 bytes; blockSize leaves out the four
    // bytes of "body".
    reply.insert(reply.find("X-Pad: ") + 7, std::string(size - blockSize, 'p'));
    RecordingServer server([&](const RecordedRequest&, int) { return Reply{reply}; });
    const Outcome o = Send({.url = server.Url("/"), .receivedCookies = "", .responseHeaders = ""});
    EXPECT_EQ(o.result, ToBytes("body"));
    EXPECT_EQ(o.after.responseHeaders->size(), size == 4999u ? 4999u : 0u);
    EXPECT_EQ(*o.after.receivedCookies, size == 4999u ? "a=1" : "");
  }
}

TEST(InetRequest, RedirectsAndCookieStores) {
  QIHE_SKIP_UNDER_WINE("Wine's WinINet stalls on these redirects until the test times out");
  RecordingServer server([](const RecordedRequest& r, int) {
    if (r.RequestLine().find(" /start ") != std::string::npos) {
      return Reply{Response("302 Found", {"Location: /end", "Set-Cookie: hop=1"})};
    }
    return Reply{Response("200 OK", {}, "end")};
  });
  // Cookies omitted: this call's own store carries the hop's cookie on.
  EXPECT_EQ(InetRequest(server.Url("/start")), ToBytes("end"));
  // Cookies passed: no store.
  Text cookies;
  // The text is empty, but its address is not null, and that alone counts as passing cookies.
  EXPECT_EQ(InetRequest(server.Url("/start"), {}, {}, &cookies), ToBytes("end"));
  // Not followed: the 302 itself.
  Text headers;
  EXPECT_EQ(InetRequest(server.Url("/start"), {}, {}, nullptr, nullptr, nullptr, &headers, true),
            Bytes{});
  const auto requests = server.Requests();
  // Two followed redirects make two requests each and the last call makes one: 0 and 1 are the
  // first call, 2 and 3 the second, 4 the third. So 1 and 3 are the two requests for /end.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].Header("Cookie"), "hop=1");
  EXPECT_FALSE(requests[3].HasHeader("Cookie"));
  EXPECT_EQ(headers.substr(0, 20), "HTTP/1.1 302 Found\r\n");
}

TEST(InetRequest, Failures) {
  // Nothing listens: an empty body, empty header block, cookies emptied (or merged).
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
  Outcome o =
      Send({.url = closed, .cookies = "a=1", .receivedCookies = "r", .responseHeaders = "h"});
  EXPECT_EQ(o.result, Bytes{});
  EXPECT_EQ(*o.after.responseHeaders, "");
  EXPECT_EQ(*o.after.receivedCookies, "a=1");
  o = Send({.url = closed, .receivedCookies = "r", .responseHeaders = "h"});
  EXPECT_EQ(*o.after.receivedCookies, "");

  // A host that cannot be resolved without asking anyone.
  o = Send({.url = "http://bad host/", .receivedCookies = "r", .responseHeaders = "h"});
  EXPECT_EQ(*o.after.responseHeaders, "");

  // No connection (empty host) or no session (unusable proxy): outputs untouched,
  // the header block already tidied.
  for (const char* url : {"http:///x", "http://127.0.0.1:1/"}) {
    SCOPED_TRACE(url);
    Call call{.url = url,
              .receivedCookies = "r",
              .extraHeaders = "x-a: 1",
              .responseHeaders = "h",
              .postBytes = Bytes{}};
    // Only the second address gets the unusable proxy, so each row fails for its own reason; the
    // first has no host to connect to.
    if (std::string(url) != "http:///x") call.proxy = "http://:0";
    // A POST with a body gives the check on postBytes its meaning: a request that was sent would
    // have filled it with "body".
    call.method = 1;
    call.postText = "body";
    o = Send(call);
    EXPECT_EQ(o.result, Bytes{});
    EXPECT_EQ(*o.after.responseHeaders, "h");
    EXPECT_EQ(*o.after.receivedCookies, "r");
    EXPECT_EQ(*o.after.postBytes, Bytes{});
    EXPECT_EQ(*o.after.extraHeaders, "X-A: 1");
  }

  // A body that breaks off: what arrived, with the header block.
  RecordingServer server([](const RecordedRequest&, int) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"};
  });
  o = Send({.url = server.Url("/"), .responseHeaders = ""});
  EXPECT_EQ(o.result, ToBytes("abc"));
  EXPECT_EQ(*o.after.responseHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
}

}  // namespace
}  // namespace qihe
