// Both request routines through a real forward proxy (tinyproxy) and against a
// TLS server with a throwaway certificate, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.h"
#include "http/curl_exchange.h"
#include "http/http_request.h"
#include "http/inet_request.h"
#include "http/support/test_server.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

using testing::RecordedRequest;
using testing::RecordingServer;
using testing::Reply;
using testing::Response;
using testing::TempDir;

// The route a request took is proved at the far ends: by the Via header a proxied plain request
// gains, by the proxy's log for a tunnel, and by the server's request count where nothing may
// arrive. Get narrows HttpRequest to address, proxy, credentials and status, and InetRequest is
// called beside it with the same proxy text. The Tls fixture creates its certificates before each
// test and resets the CA file afterwards. Answer's script keeps its own copy of the body, because
// it runs after Answer has returned.
RecordingServer::Script Answer(const std::string& body) {
  return [body](const RecordedRequest&, int) { return Reply{Response("200 OK", {}, body)}; };
}

// A failure comes back as an empty body with its code and reason in status; the 5 is the timeout
// in seconds.
Text Get(const Text& url, const std::string& proxy, Text* status, const std::string& proxyUser = "",
         const std::string& proxyPassword = "") {
  return HttpRequest(url, {}, {}, nullptr, nullptr, {}, nullptr, {}, {}, {}, proxy, proxyUser,
                     proxyPassword, 5, nullptr, status);
}

TEST(Proxy, PlainRequestsGoThroughTheProxy) {
  // Declared before the proxy that works in it, so that it is destroyed after it.
  TempDir dir;
  testing::Tinyproxy proxy(dir.path());
  ASSERT_TRUE(proxy.Ok()) << proxy.Log();
  RecordingServer server(Answer("via proxy"));
  const std::string port = std::to_string(proxy.Port());

  struct Case {
    std::string proxy;
    bool viaProxy;  // false: direct; empty status: 702
    std::string status;
  } cases[] = {
      {"127.0.0.1:" + port, true, "200 OK"},
      {"http://127.0.0.1:" + port, true, "200 OK"},
      {"", false, "200 OK"},
      {"https=127.0.0.1:" + port, false, ""},  // "http=https=..." names no usable proxy
      {"127.0.0.1:0", false, ""},
      {"127.0.0.1:" + port + "x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    const std::size_t before = server.Requests().size();
    Text status;
    const Text body = Get(server.Url("/p?q=1"), c.proxy, &status);
    if (c.status.empty()) {
      EXPECT_EQ(status, Gbk("702 创建WinHttp会话失败!"));
      // An unusable proxy is not bypassed: the unchanged count shows that no direct request was
      // made instead.
      EXPECT_EQ(server.Requests().size(), before);
      continue;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, "via proxy");
    ASSERT_EQ(server.Requests().size(), before + 1);
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.RequestLine(), "GET /p?q=1 HTTP/1.1");
    // Checked in both directions: the row with an empty proxy must arrive without the mark, or it
    // did not go direct.
    EXPECT_EQ(request.Header("Via").find("tinyproxy") != std::string::npos, c.viaProxy)
        << request.head;
    EXPECT_FALSE(request.HasHeader("Proxy-Connection"));
    EXPECT_EQ(request.Header("User-Agent"),
              "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
  }

  // InetRequest: the same proxy text, the same way.
  EXPECT_EQ(InetRequest(server.Url("/img"), {}, {}, nullptr, nullptr, nullptr, nullptr, {}, nullptr,
                        "127.0.0.1:" + port),
            ToBytes("via proxy"));
  EXPECT_NE(server.Requests().back().Header("Via").find("tinyproxy"), std::string::npos);
}

TEST(Proxy, BasicAuthentication) {
  TempDir dir;
  testing::Tinyproxy proxy(dir.path(), "puser", "ppass");
  ASSERT_TRUE(proxy.Ok()) << proxy.Log();
  RecordingServer server(Answer("behind auth"));
  const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());

  Text status;
  EXPECT_EQ(Get(server.Url("/"), address, &status, "puser", "ppass"), "behind auth");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(server.Requests().size(), 1u);

  // Without credentials (only one half of them is none) the proxy's answer comes back.
  for (const auto& [user, password] :
       {std::pair<std::string, std::string>{"", ""}, {"puser", ""}, {"puser", "wrong"}}) {
    SCOPED_TRACE(user + ":" + password);
    Get(server.Url("/"), address, &status, user, password);
    // tinyproxy asks with 407 and turns wrong credentials away with 401.
    EXPECT_TRUE(status.starts_with("407 ") || status.starts_with("401 ")) << status;
  }
  // Still the one request from the authorised call: none of the three refused ones got past the
  // proxy.
  EXPECT_EQ(server.Requests().size(), 1u);

  Text headers;
  InetRequest(server.Url("/"), {}, {}, nullptr, nullptr, nullptr, &headers, {}, nullptr, address);
  EXPECT_EQ(headers.substr(0, 13), "HTTP/1.0 407 ");
}

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::MakeCertificate(dir_.path(), "server"));
    ASSERT_TRUE(testing::MakeCertificate(dir_.path(), "other", "127.0.0.2"));
    testing::WriteFile(dir_.path() + "/index.txt", "secret page");
  }
  // The CA file setting is shared by both routines and outlasts a test. Teardown also runs after a
  // failed ASSERT in the test body, so the reset belongs here.
  void TearDown() override { SetCaFileForTesting(""); }

  TempDir dir_;
};

TEST_F(Tls, UntrustedCertificatesAreRefused) {
  testing::TlsServer server(dir_.path(), "server");
  ASSERT_TRUE(server.Ok());
  const Text url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/index.txt";
  const Text sendFailed = Gbk("711 发送请求失败!");

  // The system's authorities know nothing of it.
  Text status;
  EXPECT_EQ(Get(url, "", &status), "");
  EXPECT_EQ(status, sendFailed);
  // InetRequest has no status argument, so a refusal shows only as an empty body.
  EXPECT_EQ(InetRequest(url), Bytes{});

  // Trusted, but made out to another address.
  testing::TlsServer other(dir_.path(), "other");
  ASSERT_TRUE(other.Ok());
  // Without this line the call would be refused for its unknown issuer, and the test would pass
  // without ever reaching the address check.
  SetCaFileForTesting(dir_.path() + "/other.pem");
  EXPECT_EQ(Get("https://127.0.0.1:" + std::to_string(other.Port()) + "/index.txt", "", &status),
            "");
  EXPECT_EQ(status, sendFailed);
}

TEST_F(Tls, TrustedCertificatesAreAccepted) {
  testing::TlsServer server(dir_.path(), "server");
  ASSERT_TRUE(server.Ok());
  SetCaFileForTesting(dir_.path() + "/server.pem");
  const Text url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/index.txt";

  Text status;
  EXPECT_EQ(Get(url, "", &status), "secret page");
  EXPECT_EQ(status, "200 ok");
  EXPECT_EQ(InetRequest(url), ToBytes("secret page"));

  // A secure request tunnels through the proxy.
  testing::Tinyproxy proxy(dir_.path());
  ASSERT_TRUE(proxy.Ok()) << proxy.Log();
  const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
  EXPECT_EQ(Get(url, address, &status), "secret page");
  EXPECT_EQ(status, "200 ok");
  // The "https=" form serves a secure address here, while PlainRequestsGoThroughTheProxy expects
  // the same form to fail with 702 for a plain one.
  EXPECT_EQ(Get(url, "https=" + address, &status), "secret page");
  EXPECT_EQ(InetRequest(url, {}, {}, nullptr, nullptr, nullptr, nullptr, {}, nullptr, address),
            ToBytes("secret page"));
  // The page reads the same with or without a proxy, so it is the CONNECT line in the log that
  // shows a tunnel was used.
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(server.Port())),
            std::string::npos)
      << proxy.Log();
}

}  // namespace
}  // namespace qihe
