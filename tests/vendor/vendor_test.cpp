// The start-up notice and the advertisement against the stand-in service.

#include "vendor/vendor.h"

#include <gtest/gtest.h>

#include "common/under_wine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/vendor_service.h"
#include "platform/codepage.h"
#include "text/encoding.h"

namespace qihe {
namespace {

// A window that records what the routines write.
class FakeWindow : public VendorWindow {
 public:
  std::int32_t Width() const override { return width; }
  void SetWidth(std::int32_t w) override {
    // Each setter stores the value and also notes its name, so a test can check the order of the
    // writes as well as the result.
    width = w;
    writes.push_back("width");
  }
  Text Title() const override { return title; }
  void SetTitle(const Text& t) override {
    title = t;
    writes.push_back("title");
  }
  void SetPicture(const Bytes& image) override {
    picture = image;
    pictureSet = true;
    writes.push_back("picture");
  }
  Text Tag() const override { return tag; }
  void SetTag(const Text& t) override {
    tag = t;
    writes.push_back("tag");
  }
  void OpenAddress(const Text& address) override { opened.push_back(address); }

  // This width and title are the state before an advertisement. Tests that expect no change
  // compare against them, or against the title of a fresh FakeWindow.
  std::int32_t width = 437;
  Text title = Gbk("【栖禾】zip、rar等压缩文件分割");
  Bytes picture;
  // Tells a picture that was set to empty bytes from one that was never set; the picture member
  // alone looks the same in both cases.
  bool pictureSet = false;
  Text tag;
  std::vector<Text> opened;
  std::vector<std::string> writes;  // the properties written, in order
};

// A stand-in for a window's event queue: the worker posts, the test's thread
// (the "window's thread") runs what was posted, in order.
class UpdateQueue {
 public:
  VendorPost Poster() {
    // The function captures this, so the queue has to outlive the worker that posts through it.
    return [this](VendorUpdate update) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(update));
      // Counts what was ever posted. RunAll does not lower it, so a test can prove that nothing
      // came in at all.
      ++posted_;
    };
  }
  void RunAll(VendorWindow& window) {
    std::deque<VendorUpdate> batch;
    {
      // The lock is held only for the swap. The updates then run without it, so the worker can go
      // on posting meanwhile; anything posted after the swap waits for the next RunAll.
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
    }
    for (VendorUpdate& update : batch) update(window);
  }
  int Posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::deque<VendorUpdate> queue_;
  int posted_ = 0;
};

// Polls every 5 ms and gives up after two minutes without reporting it, so the caller has to check
// Finished afterwards.
void WaitFor(const VendorWorker& worker) {
  const auto start = std::chrono::steady_clock::now();
  while (!worker.Finished() && std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The lengths are given explicitly because the second part contains a zero byte: 10 characters,
// the zero and 5 more make 16. Built as a plain C string it would end at "image", and a picture
// cut at a zero byte would go unnoticed.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("fake image\0bytes", 16);

class VendorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Running()) << "the stand-in service did not start";
    SetVendorHost(service_.Host());
  }
  void TearDown() override {
    // Puts host and limits back to their defaults, because they would otherwise carry over into
    // the next test.
    SetVendorHost("");
    SetVendorLimits(VendorLimits());
  }

  // An answer as the service writes it: UTF-8, with every "/" escaped.
  std::string Answer(const std::string& firstElement, const std::string& more = "") const {
    // "more" is appended directly after the first element, so it must bring its own leading comma.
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
  // The answer lists two advertisements. The checks below accept only values of the first, so the
  // second must be ignored.
  service_.Serve("ad.json", Answer(R"({"id":3,"title":"栖禾 新品","imgurl":")" + ImageUrl() +
                                       R"(","url":"https://example.test/a?b=1"})",
                                   R"(,{"id":9,"title":"second","imgurl":"x","url":"y"})"));
  vendor_requests(window_);

  EXPECT_EQ(window_.width, 770);
  // The new title is the old one, three spaces and the advertisement's title, converted from the
  // service's UTF-8 to GBK.
  EXPECT_EQ(window_.title, Gbk("【栖禾】zip、rar等压缩文件分割   栖禾 新品"));
  EXPECT_EQ(ToText(window_.picture), kPng);
  EXPECT_EQ(window_.tag, "https://example.test/a?b=1");

  // Notice, advertisement, image, each once and in that order; the image
  // address was written with escaped slashes and is requested with plain ones.
  const auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Only the request line, up to the first CRLF, is compared here; the headers have a test of
  // their own.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /api-index-get_notice_alert?soft_id=15 HTTP/1.1");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
            "GET /api-index-get_ad?soft_id=15&ad_ids=7 HTTP/1.1");
  EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "GET /img/ad.png HTTP/1.1");
}

TEST_F(VendorTest, BothRoutinesSendTheirDefaultHeaders) {
  service_.Serve("ad.png", kPng);
  // The id is a string here and a number in the test above; both forms count as an advertisement.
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
  // The whole request text is compared, so a header that is added, missing, moved or spelled in
  // another case fails the test.
  EXPECT_EQ(requests[0], "GET /api-index-get_notice_alert?soft_id=15 HTTP/1.1\r\n" + httpHeaders);
  EXPECT_EQ(requests[1], "GET /api-index-get_ad?soft_id=15&ad_ids=7 HTTP/1.1\r\n" + httpHeaders);
  // The picture is fetched with a different set of headers, among them a Referer that holds the
  // picture's own address.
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
  // An id has to be a number above zero. The elements try zero, a negative number, an empty
  // string, letters and no id at all, each with an otherwise usable title and address.
  const char* firstElements[] = {
      R"({"id":0,"title":"t","url":"http://a/"})",
      R"({"id":-1,"title":"t","url":"http://a/"})",
      R"({"id":"","title":"t","url":"http://a/"})",
      R"({"id":"abc","title":"t","url":"http://a/"})",
      R"({"title":"no id","url":"http://a/"})",
  };
  for (const char* element : firstElements) {
    service_.Serve("ad.json", Answer(element));
    // A new window for each answer keeps a write caused by one from hiding in the checks of the
    // next.
    FakeWindow window;
    load_advertisement(window);
    EXPECT_EQ(window.width, 437) << element;
    EXPECT_EQ(window.title, FakeWindow().title) << element;
    EXPECT_FALSE(window.pictureSet) << element;
    EXPECT_EQ(window.tag, "") << element;
  }
  // These answers have no first element to read: no data member, an empty list, a body that is not
  // JSON and an empty body.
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
  // Nothing was served under this name, so the download fails. The window is still widened and
  // gets an empty picture, the same result as for an answer without an image address.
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

TEST_F(VendorTest, TheWorkerPostsTheSameWritesInTheSameOrder) {
  service_.Serve("ad.png", kPng);
  service_.Serve("ad.json", Answer(R"({"id":3,"title":"t","imgurl":")" + ImageUrl() +
                                   R"(","url":"http://a/"})"));
  UpdateQueue queue;
  VendorWorker worker;
  // The worker hands each window change to the poster as a function. Nothing touches window_ until
  // RunAll executes those functions on the test's own thread.
  worker.Start(queue.Poster());
  WaitFor(worker);
  ASSERT_TRUE(worker.Finished());
  // Has to be checked before RunAll, since afterwards the worker's writes and the queued ones
  // would look the same.
  EXPECT_TRUE(window_.writes.empty()) << "the worker wrote to the window itself";
  queue.RunAll(window_);
  // Order matters as well as content: the picture is written after width and title, and the tag
  // comes last.
  EXPECT_EQ(window_.writes, (std::vector<std::string>{"width", "title", "picture", "tag"}));
  EXPECT_EQ(window_.width, 770);
  EXPECT_EQ(window_.title, FakeWindow().title + "   t");
  EXPECT_EQ(ToText(window_.picture), kPng);
  EXPECT_EQ(window_.tag, "http://a/");
  EXPECT_EQ(service_.Requests().size(), 3u);
}

TEST_F(VendorTest, StoppingAbandonsTheRequestsAtOnce) {
  QIHE_SKIP_UNDER_WINE("closing a handle under Wine does not end a blocking WinHTTP/WinINet call");
  service_.SetModes({"notice silent"});
  UpdateQueue queue;
  auto worker = std::make_unique<VendorWorker>();
  worker->Start(queue.Poster());
  // Waits up to five seconds for the notice request to arrive, so that Stop interrupts a call in
  // progress and not a worker that has yet to send anything.
  for (int i = 0; i < 1000 && service_.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(service_.Requests().size(), 1u);
  worker->Stop();
  EXPECT_TRUE(worker->Finished());  // cut off well within Stop's wait
  // The worker is destroyed before the remaining checks, so the final counts of requests and posts
  // are taken after it is gone.
  worker.reset();
  // The silent notice's connection went with it, long before its deadline,
  // and nothing was asked or posted after it.
  for (int i = 0; i < 1000 && service_.EndedRequests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(service_.EndedRequests().size(), 1u);
  // The service records seconds and the limit is in milliseconds, hence the division. Ending
  // before the deadline shows that Stop closed the connection and not the timeout.
  EXPECT_LT(service_.EndedRequests()[0].seconds, CurrentVendorLimits().noticeDeadlineMs / 1000.0);
  // The advertisement request would come after the notice, so a count that stays at one shows that
  // the sequence was abandoned.
  EXPECT_EQ(service_.Requests().size(), 1u);
  EXPECT_EQ(queue.Posted(), 0);
}

TEST_F(VendorTest, PicturesComeOnlyFromWebAddresses) {
  const std::string port = service_.Port();
  // The list covers other schemes, a missing host, a missing scheme, a space in the path and an
  // empty address. Several point at the picture that is really served, so a request for it would
  // succeed and be noticed.
  const std::string addresses[] = {
      "file:///etc/passwd",
      "ftp://127.0.0.1:" + port + "/img/ad.png",
      "http:///img/ad.png",
      "//127.0.0.1:" + port + "/img/ad.png",
      "127.0.0.1:" + port + "/img/ad.png",
      "http://127.0.0.1:" + port + "/img/a d.png",
      "",
  };
  service_.Serve("ad.png", kPng);
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    // Clears the request log so that the count at the end of the round belongs to this address
    // alone.
    service_.ClearRecords();
    service_.Serve("ad.json", Answer(R"({"id":3,"title":"t","imgurl":")" + address +
                                     R"(","url":"http://a/"})"));
    FakeWindow window;
    load_advertisement(window);
    // A refused picture address does not cancel the advertisement: the four properties are still
    // written in the usual order, with an empty picture.
    EXPECT_EQ(window.writes, (std::vector<std::string>{"width", "title", "picture", "tag"}));
    EXPECT_TRUE(window.picture.empty());
    EXPECT_EQ(service_.Requests().size(), 1u);  // the answer, and no picture request
  }
}

TEST(SafeTitle, ControlsGoAndLongTitlesAreCutBetweenCharacters) {
  QIHE_SKIP_UNDER_WINE("the system's code page 936 turns bidirectional marks into \"?\", harmless in a title");
  const Text zhong = Gbk("中");
  // The limit is 100 characters, not bytes: 150 Chinese characters, 300 bytes, are cut to 200
  // bytes, and a double-byte character in place 100 is kept whole. A lead byte without a valid
  // trail byte is dropped, so in 81 7F both bytes go, while 81 40 is a complete character and
  // stays.
  struct Case {
    const char* name;
    Text title;
    Text expected;
  } cases[] = {
      {"plain", Gbk("栖禾 新品"), Gbk("栖禾 新品")},
      {"C0 and DEL", Text("a\tb\x7F c\x01\r\n", 10), "ab c"},
      {"escape sequence", Gbk("栖禾\x1b[31m红"), Gbk("栖禾[31m红")},
      {"zero byte", Text("a\0b", 3), "ab"},
      {"150 ASCII characters", Text(150, 'x'), Text(100, 'x')},
      {"150 Chinese characters", [&] {
         Text t;
         for (int i = 0; i < 150; ++i) t += zhong;
         return t;
       }(), [&] {
         Text t;
         for (int i = 0; i < 100; ++i) t += zhong;
         return t;
       }()},
      {"a double-byte character as the 100th", Text(99, 'x') + zhong + "y", Text(99, 'x') + zhong},
      {"a lead byte cut off at the end", "ab\x81", "ab"},
      {"a lead byte before a control", "a\x81\x7F\x81\n"
                                       "b",
       "ab"},
      {"a trail byte below 0x80 stays with its lead", "\x81\x40z", "\x81\x40z"},
      {"direction marks after the conversion", Utf8ToGbk("a\u202Eb\u200Fc\u2066"), "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeTitle(c.title), c.expected) << c.name;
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
    // The tag is set directly, as a click handler would find it, so the check on opening is tested
    // apart from the loading routines.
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
