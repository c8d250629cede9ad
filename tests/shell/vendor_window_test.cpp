// The advertisement end to end: the window's created handler asks the
// stand-in vendor service, and the window shows what it answers.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <memory>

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
  }

  // Shows a window whose created handler talks to the stand-in service.
  void Start(bool withService = true) {
    SetVendorHost(withService ? Text(service_.Host()) : Text());
    window_ = std::make_unique<MainWindow>();
    window_->show();
    window_->OnCreated();
    testing::WaitUntil([&] { return window_->VendorSettled(); });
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

}  // namespace
}  // namespace qihe

#include "vendor_window_test.moc"
