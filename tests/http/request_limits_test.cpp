// The limits a caller puts on top of the request routines: a deadline that
// trickling data cannot extend, a cap on the bytes received and a stop flag.
// Whatever a limit cuts off counts as no answer at all.

#include "http/request_limits.h"

#include <gtest/gtest.h>

#include "common/under_wine.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http/http_request.h"
#include "http/inet_request.h"
#include "http/support/test_server.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RecordingServer;
using testing::Reply;
using testing::Response;

// A body of 1 byte every 100 ms for 10 s: no wait ever reaches the routines'
// own timeouts.
Reply Trickle() {
  Reply reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"};
  for (int i = 0; i < 100; ++i) reply.more.push_back({100, "x"});
  return reply;
}

std::string Chunked(std::size_t bytes) {
  std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t sent = 0; sent < bytes; sent += 1000)
    body += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
  return body + "0\r\n\r\n";
}

struct Case {
  const char* name;
  Reply reply;
  RequestLimits limits;
  const char* status;  // HttpRequest's status text
  bool answered;       // the body comes back
};

TEST(RequestLimits, CutOffExchangesFailWithNothingOfTheAnswer) {
  QIHE_SKIP_UNDER_WINE("closing a handle under Wine does not end a blocking WinHTTP/WinINet call");
  const Case cases[] = {
      {"within every limit",
       Reply{Response("200 OK", {}, "hello")},
       {.deadlineMs = 5000, .maxResponseBytes = 4096},
       "200 OK",
       true},
      {"no limits", Reply{Chunked(100000)}, {}, "200 OK", true},
      {"trickling past the deadline", Trickle(), {.deadlineMs = 800}, "713 读取数据失败!", false},
      {"silent past the deadline",
       Reply{.hang = true},
       {.deadlineMs = 800},
       "712 服务器未响应!",
       false},
      {"a declared length over the cap",
       Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(8192, 'b')},
       {.maxResponseBytes = 4096},
       "713 读取数据失败!",
       false},
      {"a chunked body over the cap",
       Reply{Chunked(100000)},
       {.maxResponseBytes = 4096},
       "713 读取数据失败!",
       false},
      {"a header block over the cap",
       Reply{Response("200 OK", {"X-Big: " + std::string(8000, 'h')}, "small")},
       {.maxResponseBytes = 4096},
       "712 服务器未响应!",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server([&](const testing::RecordedRequest&, int) { return c.reply; });
    ScopedRequestLimits scoped(c.limits);
    Text status = "(status)";
    Bytes bytes = ToBytes("(bytes)");
    const Clock::time_point start = Clock::now();
    const Text text = HttpRequest(server.Url("/"), {}, {}, nullptr, nullptr, {}, nullptr, {}, {},
                                  {}, {}, {}, {}, /*timeoutSeconds=*/30, nullptr, &status, &bytes);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(status, Gbk(c.status));
    EXPECT_EQ(!text.empty(), c.answered);
    // A cut-off exchange leaves the body output as the caller gave it.
    EXPECT_EQ(ToText(bytes) != "(bytes)", c.answered);

    Text headers = "(headers)";
    const Bytes image = InetRequest(server.Url("/"), {}, {}, nullptr, nullptr, nullptr, &headers);
    EXPECT_EQ(!image.empty(), c.answered);
    if (!c.answered) {
      EXPECT_EQ(headers, "");
    }
    if (c.limits.deadlineMs > 0) {
      // Ended by the deadline, though the server would have gone on for 10 s
      // (a generous margin for a loaded machine).
      EXPECT_LT(seconds, c.limits.deadlineMs / 1000.0 + 3);
    }
  }
}

TEST(RequestLimits, AStopFlagEndsTheExchangeFromAnotherThread) {
  QIHE_SKIP_UNDER_WINE("closing a handle under Wine does not end a blocking WinHTTP/WinINet call");
  RecordingServer server([](const testing::RecordedRequest&, int) { return Reply{.hang = true}; });
  std::atomic<bool> stop = false;
  ScopedRequestLimits scoped({.stop = &stop});
  std::thread stopper([&] {
    while (server.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
  });
  Text status;
  // Without the flag the silent server would hold the call for its 30 s timeout.
  EXPECT_EQ(HttpRequest(server.Url("/"), {}, {}, nullptr, nullptr, {}, nullptr, {}, {}, {}, {}, {},
                        {}, {}, nullptr, &status),
            "");
  stopper.join();
  EXPECT_EQ(status, Gbk("712 服务器未响应!"));

  // Once set, later exchanges send nothing.
  const int connections = server.Connections();
  EXPECT_TRUE(InetRequest(server.Url("/")).empty());
  EXPECT_EQ(server.Connections(), connections);
}

TEST(RequestLimits, TheScopeRestoresWhatWasInForce) {
  EXPECT_EQ(CurrentRequestLimits().deadlineMs, 0);
  {
    ScopedRequestLimits outer({.deadlineMs = 100});
    {
      ScopedRequestLimits inner({.maxResponseBytes = 5});
      EXPECT_EQ(CurrentRequestLimits().deadlineMs, 0);
      EXPECT_EQ(CurrentRequestLimits().maxResponseBytes, 5);
    }
    EXPECT_EQ(CurrentRequestLimits().deadlineMs, 100);
    // Another thread has limits of its own.
    std::thread([] { EXPECT_EQ(CurrentRequestLimits().deadlineMs, 0); }).join();
  }
  EXPECT_EQ(CurrentRequestLimits().deadlineMs, 0);
}

}  // namespace
}  // namespace qihe
