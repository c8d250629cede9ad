// The start-up notice and the advertisement against the stand-in service.

#include "vendor/vendor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vendor_service.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// A window that records what the routines write.
class FakeWindow : public VendorWindow {
 public:
  std::int32_t Width() const override { return width; }
  void SetWidth(std::int32_t w) override { width = w; }
  Text Title() const override { return title; }
  void SetTitle(const Text& t) override { title = t; }
  void SetPicture(const Bytes& image) override {
    picture = image;
    pictureSet = true;
  }
  Text Tag() const override { return tag; }
  void SetTag(const Text& t) override { tag = t; }
  void OpenAddress(const Text& address) override { opened.push_back(address); }

  std::int32_t width = 437;
  Text title = Gbk("【栖禾】zip、rar等压缩文件分割");
  Bytes picture;
  bool pictureSet = false;
  Text tag;
  std::vector<Text> opened;
};

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("fake image\0bytes", 16);

class VendorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Running()) << "the stand-in service did not start";
    SetVendorHost(service_.Host());
  }
  void TearDown() override { SetVendorHost(""); }

  // An answer as the service writes it: UTF-8, with every "/" escaped.
  std::string Answer(const std::string& firstElement, const std::string& more = "") const {
    std::string json = R"({"code":1,"data":[)" + firstElement + more + "]}";
    std::string escaped;
    for (char c : json) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
  }
  std::string ImageUrl(const std::string& name = "ad.png") const {
    return "http://" + service_.Host() + "/img/" + name;
  }

  testing::VendorService service_;
  FakeWindow window_;
};

TEST_F(VendorTest, AnAdvertisementWidensTitlesShowsAndTags) {
  service_.Serve("ad.png", kPng);
  service_.Serve("ad.json", Answer(R"({"id":3,"title":"栖禾 新品","imgurl":")" + ImageUrl() +
                                       R"(","url":"https://example.test/a?b=1"})",
                                   R"(,{"id":9,"title":"second","imgurl":"x","url":"y"})"));
  vendor_requests(window_);

  EXPECT_EQ(window_.width, 770);
  EXPECT_EQ(window_.title, Gbk("【栖禾】zip、rar等压缩文件分割   栖禾 新品"));
  EXPECT_EQ(ToText(window_.picture), kPng);
  EXPECT_EQ(window_.tag, "https://example.test/a?b=1");

  // Notice, advertisement, image, each once and in that order; the image
  // address was written with escaped slashes and is requested with plain ones.
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /api-index-get_notice_alert?soft_id=15 HTTP/1.1");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
            "GET /api-index-get_ad?soft_id=15&ad_ids=7 HTTP/1.1");
  EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "GET /img/ad.png HTTP/1.1");
}

TEST_F(VendorTest, BothRoutinesSendTheirDefaultHeaders) {
  service_.Serve("ad.png", kPng);
  service_.Serve("ad.json", Answer(R"({"id":"3","title":"t","imgurl":")" + ImageUrl() +
                                   R"(","url":"http://a/"})"));
  vendor_requests(window_);
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string host = service_.Host();
  const std::string httpHeaders =
      "Host: " + host +
      "\r\n"
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
      "Accept: text/html, application/xhtml+xml, */*\r\n"
      "Accept-Encoding: gbk, GB2312\r\n"
      "Accept-Language: zh-cn\r\n"
      "Cache-Control: no-cache\r\n";
  EXPECT_EQ(requests[0], "GET /api-index-get_notice_alert?soft_id=15 HTTP/1.1\r\n" + httpHeaders);
  EXPECT_EQ(requests[1], "GET /api-index-get_ad?soft_id=15&ad_ids=7 HTTP/1.1\r\n" + httpHeaders);
  EXPECT_EQ(requests[2],
            "GET /img/ad.png HTTP/1.1\r\n"
            "Host: " + host +
                "\r\n"
                "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
                "Accept: */*\r\n"
                "Referer: " + ImageUrl() +
                "\r\n"
                "Accept-Language: zh-cn\r\n");
}

TEST_F(VendorTest, AnswersWithoutAUsableAdvertisementChangeNothing) {
  const std::string img = ImageUrl();
  const char* firstElements[] = {
      R"({"id":0,"title":"t","url":"http://a/"})",
      R"({"id":-1,"title":"t","url":"http://a/"})",
      R"({"id":"","title":"t","url":"http://a/"})",
      R"({"id":"abc","title":"t","url":"http://a/"})",
      R"({"title":"no id","url":"http://a/"})",
  };
  for (const char* element : firstElements) {
    service_.Serve("ad.json", Answer(element));
    FakeWindow window;
    load_advertisement(window);
    EXPECT_EQ(window.width, 437) << element;
    EXPECT_EQ(window.title, FakeWindow().title) << element;
    EXPECT_FALSE(window.pictureSet) << element;
    EXPECT_EQ(window.tag, "") << element;
  }
  for (const char* answer : {R"({"code":1})", R"({"code":1,"data":[]})", "not json at all", ""}) {
    service_.Serve("ad.json", answer);
    FakeWindow window;
    load_advertisement(window);
    EXPECT_EQ(window.width, 437) << answer;
    EXPECT_FALSE(window.pictureSet) << answer;
  }
}

TEST_F(VendorTest, MissingValuesLeaveTheirPropertiesEmpty) {
  // No title: the separator alone. No image: an empty picture, the tag still set.
  service_.Serve("ad.json", Answer(R"({"id":"12","url":"http://a/"})"));
  load_advertisement(window_);
  EXPECT_EQ(window_.width, 770);
  EXPECT_EQ(window_.title, FakeWindow().title + "   ");
  EXPECT_TRUE(window_.pictureSet);
  EXPECT_TRUE(window_.picture.empty());
  EXPECT_EQ(window_.tag, "http://a/");

  // An image that fails to download, and no url.
  FakeWindow window;
  service_.Serve("ad.json", Answer(R"({"id":5,"title":"t","imgurl":")" + ImageUrl("missing.png") +
                                   R"("})"));
  load_advertisement(window);
  EXPECT_EQ(window.width, 770);
  EXPECT_TRUE(window.pictureSet);
  EXPECT_TRUE(window.picture.empty());
  EXPECT_EQ(window.tag, "");
}

TEST_F(VendorTest, AServiceThatIsDownChangesNothing) {
  SetVendorHost("127.0.0.1:1");  // nothing listens there: refused at once
  vendor_requests(window_);
  SetVendorHost("");  // no host built in: fails before any traffic
  vendor_requests(window_);
  EXPECT_EQ(window_.width, 437);
  EXPECT_FALSE(window_.pictureSet);
  EXPECT_TRUE(service_.Requests().empty());
}

TEST(OpenAdvertisement, OnlyWebAddressesReachTheBrowser) {
  struct Case {
    const char* tag;
    bool opens;
  } cases[] = {
      {"http://example.test/", true},
      {"https://example.test/x?y=1", true},
      {"HTTPS://Example.test", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/share/applications/evil.desktop", false},
      {"evil.desktop", false},
      {"http:///nohost", false},
      {"http://", false},
      {"ftp://example.test/", false},
      {"http://a b/", false},
      {"http://a/\nfile:///x", false},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    window.tag = c.tag;
    open_advertisement(window, 10, 20, 1);
    EXPECT_EQ(window.opened.size(), c.opens ? 1u : 0u) << c.tag;
    if (c.opens) {
      EXPECT_EQ(window.opened[0], c.tag);
    }
  }
}

}  // namespace
}  // namespace qihe
