// The advertisement end to end: the window's created handler asks the
// stand-in vendor service, and the window shows what it answers.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QUrl>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "common/hostile_vendor_cases.h"
#include "common/vendor_service.h"
#include "platform/codepage.h"
#include "shell/controls.h"
#include "shell/main_window.h"
#include "shell/support/window_fixture.h"
#include "vendor/vendor.h"

namespace qihe {
namespace {

// Stands in for the browser: records the addresses the desktop would open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sanitizer builds run several times slower; bounds on time stretch with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 5;
#else
constexpr double kSlowdown = 1;
#endif

// The most memory this process has held so far (VmHWM), in megabytes.
double PeakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// Notes when the watched widget is first painted.
class PaintWatch : public QObject {
 public:
  std::optional<Clock::time_point> firstPaint;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !firstPaint) firstPaint = Clock::now();
    return QObject::eventFilter(watched, event);
  }
};

// A press and release of the left button, through the event queue as the
// window system would deliver them.
void PostClick(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(at);
  QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                      Qt::LeftButton, Qt::LeftButton,
                                                      Qt::NoModifier));
  QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                      Qt::LeftButton, Qt::NoButton,
                                                      Qt::NoModifier));
}

std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 60, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class VendorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Running());
    QDesktopServices::setUrlHandler("http", &recorder_, "Open");
    QDesktopServices::setUrlHandler("https", &recorder_, "Open");
    QDesktopServices::setUrlHandler("file", &recorder_, "Open");
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    SetVendorHost("");
    SetVendorLimits(VendorLimits());
  }

  // Shows a window whose created handler talks to the stand-in service, and
  // waits until the vendor requests have ended unless told not to.
  void Start(bool withService = true, bool wait = true) {
    SetVendorHost(withService ? Text(service_.Host()) : Text());
    window_ = std::make_unique<MainWindow>();
    window_->installEventFilter(&paints_);
    window_->show();
    window_->OnCreated();
    if (wait) testing::WaitUntil([&] { return window_->VendorSettled(); });
    picture_ = window_->findChild<QLabel*>(QString::fromUtf8("图片框ad"));
    ASSERT_NE(picture_, nullptr);
  }
  void PressPicture() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(picture_, &press);
  }
  std::string Answer(const std::string& image, const std::string& url) const {
    std::string json = R"({"data":[{"id":"3","title":"栖禾 推荐","imgurl":"http://)" +
                       service_.Host() + "/img/" + image + R"(","url":")" + url + R"("}]})";
    std::string escaped;
    for (char c : json) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return escaped;
  }

  testing::VendorService service_;
  PaintWatch paints_;
  UrlRecorder recorder_;
  std::unique_ptr<MainWindow> window_;
  QLabel* picture_ = nullptr;
};

TEST_F(VendorWindowTest, AnAdvertisementIsShownAndOpensOnAPress) {
  service_.Serve("ad.png", Png(328, 432));
  service_.Serve("ad.json", Answer("ad.png", "http://example.test/offer"));
  Start();
  EXPECT_EQ(window_->width(), 770);
  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("【栖禾】zip、rar等压缩文件分割   栖禾 推荐"));
  EXPECT_TRUE(picture_->isVisible());
  EXPECT_FALSE(picture_->pixmap().isNull());
  EXPECT_EQ(picture_->pixmap().width(), 328);
  EXPECT_EQ(service_.Requests().size(), 3u);

  PressPicture();
  ASSERT_EQ(recorder_.opened.size(), 1);
  EXPECT_EQ(recorder_.opened[0], QUrl("http://example.test/offer"));
}

TEST_F(VendorWindowTest, NoAdvertisementLeavesTheFormAsItWas) {
  Start(/*withService=*/false);
  EXPECT_EQ(window_->width(), MainWindow::kWidth);
  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("【栖禾】zip、rar等压缩文件分割"));
  EXPECT_FALSE(picture_->isVisible());
  PressPicture();  // nothing was loaded: nothing opens
  EXPECT_TRUE(recorder_.opened.isEmpty());
}

TEST_F(VendorWindowTest, BytesThatAreNoImageLeaveTheBoxEmptyAndUnsafeTagsOpenNothing) {
  service_.Serve("junk.png", std::string("\x89PNG but not really", 19));
  service_.Serve("ad.json", Answer("junk.png", "file:///etc/passwd"));
  Start();
  EXPECT_EQ(window_->width(), 770);
  EXPECT_TRUE(picture_->pixmap().isNull());
  PressPicture();
  EXPECT_TRUE(recorder_.opened.isEmpty());
}

TEST_F(VendorWindowTest, HostileServicesNeitherFreezeTheWindowNorShowWhatTheyCutOff) {
  const VendorLimits limits = testing::HostileLimits();
  SetVendorLimits(limits);
  service_.Serve("ad.png", Png(328, 432));
  service_.Serve("ad.json", Answer("ad.png", "http://example.test/offer"));
  for (const testing::HostileCase& c : testing::HostileCases()) {
    SCOPED_TRACE(c.name);
    service_.SetModes(c.modes);
    service_.ClearRecords();
    paints_.firstPaint.reset();
    const Clock::time_point start = Clock::now();
    Start(/*withService=*/true, /*wait=*/false);

    // The window paints and takes a click at once, while the requests run on.
    auto* bySize = window_->findChild<QRadioButton*>(QString::fromUtf8("dxk_2"));
    ASSERT_NE(bySize, nullptr);
    PostClick(bySize);
    testing::WaitUntil([&] { return bySize->isChecked() && paints_.firstPaint.has_value(); });
    const double answered = SecondsSince(start);
    EXPECT_LT(answered, 1.0 * kSlowdown);
    if (c.slowStart) {
      EXPECT_FALSE(window_->VendorSettled()) << "the click waited for the service";
    }
    std::printf("[ %-24s ] first paint %.3f s, click answered %.3f s\n", c.name,
                std::chrono::duration<double>(*paints_.firstPaint - start).count(), answered);

    // Every request ends by its deadline (a little later on the service's
    // side, which notices a closed connection within a second).
    testing::WaitUntil([&] { return window_->VendorSettled(); });
    testing::WaitUntil(
        [&] { return service_.EndedRequests().size() >= service_.Requests().size(); });
    for (const auto& ended : service_.EndedRequests()) {
      EXPECT_LE(ended.seconds, testing::DeadlineSeconds(ended.path, limits) + 1.5 * kSlowdown)
          << ended.path;
    }
    const double peak = PeakMemoryMb();
    EXPECT_LT(peak, 200);
    std::printf("[ %-24s ] requests ended, peak memory so far %.0f MB\n", c.name, peak);

    const bool wide = window_->width() == 770;
    EXPECT_EQ(wide, c.advertisement);
    EXPECT_EQ(picture_->isVisible(), c.advertisement);
    EXPECT_EQ(!picture_->pixmap().isNull(), c.picture);
    const QString title = window_->windowTitle();
    if (!c.advertisement) {
      EXPECT_EQ(title, QString::fromUtf8("【栖禾】zip、rar等压缩文件分割"));
    } else {
      // The form's title, three spaces, at most 100 characters without any
      // control or direction mark.
      const QString form = QString::fromUtf8("【栖禾】zip、rar等压缩文件分割   ");
      ASSERT_TRUE(title.startsWith(form)) << title.toStdString();
      const QString added = title.mid(form.size());
      EXPECT_LE(added.size(), 100);
      EXPECT_FALSE(added.isEmpty());
      for (QChar ch : added) {
        EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() != 0x7F &&
                    ch.category() != QChar::Other_Format)
            << "U+" << std::hex << static_cast<int>(ch.unicode());
      }
    }
    window_.reset();
  }
}

TEST_F(VendorWindowTest, ClosingTheWindowAbandonsTheRequests) {
  service_.SetModes({"notice silent"});
  Start(/*withService=*/true, /*wait=*/false);
  testing::WaitUntil([&] { return service_.Requests().size() == 1; });
  const Clock::time_point closing = Clock::now();
  window_.reset();
  const double closed = SecondsSince(closing);
  // The silent notice would hold on for its 4 s deadline; the window goes at once
  // and its connection with it.
  EXPECT_LT(closed, 1.0 * kSlowdown);
  testing::WaitUntil([&] { return service_.EndedRequests().size() == 1; });
  EXPECT_LT(service_.EndedRequests()[0].seconds, 3.0);
  EXPECT_EQ(service_.Requests().size(), 1u);  // and nothing was asked after it
}

}  // namespace
}  // namespace qihe

#include "vendor_window_test.moc"
