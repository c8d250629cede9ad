// What both request routines put on the wire, one table for every system: the
// request line, header lines and body of each request that reaches a recording
// server, for each method, with and without a body, with cookies and across
// redirects.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/under_wine.h"
#include "http/http_request.h"
#include "http/inet_request.h"
#include "http/request_limits.h"
#include "http/support/test_server.h"

namespace qihe {
namespace {

using testing::RecordedRequest;
using testing::RecordingServer;
using testing::Reply;
using testing::Response;

constexpr const char* kInetAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

enum class Routine { kHttp, kInet };

// The arguments a row sets; default headers are always left out.
struct Args {
  std::optional<std::int32_t> method = {};
  std::optional<std::string> postText = {};
  std::optional<Text> cookies = {};
  std::optional<Text> extraHeaders = {};
  std::optional<bool> noRedirect = {};
};

// One request as the server received it.
struct Sent {
  std::string requestLine;  // without " HTTP/1.1"
  std::string block;        // header lines after Host, "\r\n" between them
  std::string body = "";
};

struct Row {
  const char* name;
  Routine routine;
  const char* path;  // /start answers 302, /see 303, /keep 307, all to /end
  Args args;
  std::vector<Sent> sent;
  const char* wineSkip = nullptr;  // why Wine can't answer as Windows does
};

// HEAD is answered with a declared length and no body, on a connection that
// stays open: a client that waits for that body runs into its timeout. Every
// other answer closes its connection and says so, as a server should: a
// client that took the connection for kept alive would send the redirect's
// next request into a closing socket (Wine's WinHTTP then fails the call
// rather than retry on a new connection).
Reply Answer(const RecordedRequest& r, int) {
  const std::string line = r.RequestLine();
  auto at = [&](const char* path) { return line.find(path) != std::string::npos; };
  const char* close = "Connection: close";
  if (at(" /start ")) {
    return Reply{Response("302 Found", {"Location: /end", "Set-Cookie: hop=1", close})};
  }
  if (at(" /see ")) return Reply{Response("303 See Other", {"Location: /end", close})};
  if (at(" /keep ")) return Reply{Response("307 Temporary Redirect", {"Location: /end", close})};
  if (line.rfind("HEAD ", 0) == 0) {
    return Reply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", .close = false};
  }
  return Reply{Response("200 OK", {close}, "ok")};
}

// Calls the row's routine; returns the body it handed back. `status`: the
// final status ("200 OK") as HttpRequest reports it, or as the status line of
// InetRequest's response headers. The deadline ends a client that waits for
// a body that never comes (and its status says so).
std::string Call(const Row& row, const Text& url, Text& status) {
  ScopedRequestLimits limits({.deadlineMs = 10000});
  Args a = row.args;
  std::optional<std::string_view> postText;
  if (a.postText) postText = *a.postText;
  Text* cookies = a.cookies ? &*a.cookies : nullptr;
  if (row.routine == Routine::kHttp) {
    std::optional<std::string_view> extra;
    if (a.extraHeaders) extra = *a.extraHeaders;
    return HttpRequest(url, a.method, postText, cookies, nullptr, extra, nullptr, a.noRedirect, {},
                       {}, {}, {}, {}, {}, nullptr, &status, nullptr, {}, false);
  }
  Text extra = a.extraHeaders.value_or("");
  Text headers;
  const Bytes body = InetRequest(url, a.method, postText, cookies, nullptr, &extra, &headers,
                                 a.noRedirect, nullptr, {}, {}, false);
  if (headers.rfind("HTTP/1.1 ", 0) == 0) status = headers.substr(9, headers.find("\r\n") - 9);
  return std::string(body.begin(), body.end());
}

TEST(RequestWire, SameRequestsOnEverySystem) {
  const std::string agent = kInetAgent;
  const Row rows[] = {
      // Methods and bodies.
      {"http get", Routine::kHttp, "/p", {}, {{"GET /p", ""}}},
      {"http get with a body",
       Routine::kHttp,
       "/p",
       {.postText = "q"},
       {{"GET /p", "Content-Length: 1", "q"}}},
      {"http post",
       Routine::kHttp,
       "/p",
       {.method = 1, .postText = "a=1"},
       {{"POST /p", "Content-Length: 3", "a=1"}}},
      {"http post without a body",
       Routine::kHttp,
       "/p",
       {.method = 1},
       {{"POST /p", "Content-Length: 0"}}},
      {"http head", Routine::kHttp, "/p", {.method = 2}, {{"HEAD /p", ""}}},
      {"http head with a body",
       Routine::kHttp,
       "/p",
       {.method = 2, .postText = "head-body"},
       {{"HEAD /p", "Content-Length: 9", "head-body"}}},
      {"http put",
       Routine::kHttp,
       "/p",
       {.method = 3, .postText = "x"},
       {{"PUT /p", "Content-Length: 1", "x"}}},
      {"http options with a body",
       Routine::kHttp,
       "/p",
       {.method = 4, .postText = "o"},
       {{"OPTIONS /p", "Content-Length: 1", "o"}}},
      {"http delete with a body",
       Routine::kHttp,
       "/p",
       {.method = 5, .postText = "d"},
       {{"DELETE /p", "Content-Length: 1", "d"}}},
      {"inet get", Routine::kInet, "/p", {}, {{"GET /p", agent}}},
      {"inet post",
       Routine::kInet,
       "/p",
       {.method = 1, .postText = "a=1"},
       {{"POST /p", agent + "\r\nContent-Length: 3", "a=1"}}},
      {"inet head",
       Routine::kInet,
       "/p",
       {.method = 2},
       {{"HEAD /p", agent}},
       "Wine's WinINet writes Content-Length: 0 on a HEAD without a body"},
      {"inet head with a body",
       Routine::kInet,
       "/p",
       {.method = 2, .postText = "head-body"},
       {{"HEAD /p", agent + "\r\nContent-Length: 9", "head-body"}}},
      {"inet put",
       Routine::kInet,
       "/p",
       {.method = 3, .postText = "x"},
       {{"PUT /p", agent + "\r\nContent-Length: 1", "x"}}},

      // Cookies.
      {"http cookies",
       Routine::kHttp,
       "/p",
       {.cookies = "a=1; b=2", .extraHeaders = "X-A: 1"},
       {{"GET /p", "X-A: 1\r\nCookie: a=1; b=2"}}},
      {"inet cookies",
       Routine::kInet,
       "/p",
       {.cookies = "a=1; b=2"},
       {{"GET /p", agent + "\r\nCookie: a=1; b=2"}}},

      // Redirects.
      {"http 302 without cookies keeps none",
       Routine::kHttp,
       "/start",
       {},
       {{"GET /start", ""}, {"GET /end", ""}}},
      {"http 302: the hop's cookie joins the caller's line",
       Routine::kHttp,
       "/start",
       {.cookies = "a=1"},
       {{"GET /start", "Cookie: a=1"}, {"GET /end", "Cookie: hop=1; a=1"}},
       "Wine's WinHTTP leaves the cookie a redirect set out of the next request when the "
       "caller sends cookies"},
      {"http 302 not followed",
       Routine::kHttp,
       "/start",
       {.noRedirect = true},
       {{"GET /start", ""}}},
      {"http 303 after post",
       Routine::kHttp,
       "/see",
       {.method = 1, .postText = "a=1"},
       {{"POST /see", "Content-Length: 3", "a=1"}, {"GET /end", ""}},
       "Wine's WinHTTP does not follow a 303 that answers a POST"},
      {"http 307 keeps post and body",
       Routine::kHttp,
       "/keep",
       {.method = 1, .postText = "a=1"},
       {{"POST /keep", "Content-Length: 3", "a=1"}, {"POST /end", "Content-Length: 3", "a=1"}}},
      {"http 307 keeps head and body",
       Routine::kHttp,
       "/keep",
       {.method = 2, .postText = "head-body"},
       {{"HEAD /keep", "Content-Length: 9", "head-body"},
        {"HEAD /end", "Content-Length: 9", "head-body"}}},
      {"inet 302: the store carries the hop's cookie",
       Routine::kInet,
       "/start",
       {},
       {{"GET /start", agent}, {"GET /end", agent + "\r\nCookie: hop=1"}},
       "Wine's WinINet stalls on these redirects until the test times out"},
      {"inet 302: the hop's cookie joins the caller's line",
       Routine::kInet,
       "/start",
       {.extraHeaders = "Cookie: a=1"},
       {{"GET /start", agent + "\r\nCookie: a=1"}, {"GET /end", agent + "\r\nCookie: hop=1; a=1"}},
       "Wine's WinINet stalls on these redirects until the test times out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.wineSkip != nullptr && UnderWine()) {
      std::cout << "[ skipped  ] " << row.name << " under Wine: " << row.wineSkip << "\n";
      continue;
    }
    RecordingServer server(Answer);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
    Text status;
    const std::string body = Call(row, server.Url(row.path), status);
    // "ok" from /p and /end; nothing from a HEAD or a redirect not followed.
    const bool bodiless = row.args.method == 2 || row.args.noRedirect.value_or(false);
    EXPECT_EQ(body, bodiless ? "" : "ok");
    EXPECT_EQ(status, row.args.noRedirect.value_or(false) ? "302 Found" : "200 OK");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), row.sent.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].RequestLine(), row.sent[i].requestLine + " HTTP/1.1");
      EXPECT_EQ(requests[i].HeaderBlock(),
                host + (row.sent[i].block.empty() ? "" : "\r\n" + row.sent[i].block));
      EXPECT_EQ(requests[i].body, row.sent[i].body);
    }
  }
}

// A redirect to another host takes none of the caller's cookies along: they
// belong to the host they were given for.
TEST(RequestWire, CallersCookiesStayWithTheirHost) {
  if (UnderWine()) {
    std::cout << "[ skipped  ] WinHTTP keeps its added headers across hosts; checked here only\n";
    return;
  }
  int port = 0;
  RecordingServer server([&port](const RecordedRequest& r, int) {
    if (r.RequestLine().find(" /away ") == std::string::npos) {
      return Reply{Response("200 OK", {}, "ok")};
    }
    const std::string elsewhere = "http://localhost:" + std::to_string(port) + "/end";
    return Reply{Response("302 Found", {"Location: " + elsewhere})};
  });
  port = server.Port();
  ScopedRequestLimits limits({.deadlineMs = 10000});
  Text cookies = "a=1; b=2";
  Text status;
  const std::string body =
      HttpRequest(server.Url("/away"), {}, {}, &cookies, nullptr, {}, nullptr, {}, {}, {}, {}, {},
                  {}, {}, nullptr, &status, nullptr, {}, false);
  EXPECT_EQ(body, "ok");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].HeaderBlock().find("Cookie: a=1; b=2"), std::string::npos)
      << requests[0].HeaderBlock();
  EXPECT_EQ(requests[1].HeaderBlock().find("Cookie"), std::string::npos)
      << requests[1].HeaderBlock();
}

}  // namespace
}  // namespace qihe
