#include "shell/main_window.h"

#include "engine/job/job_messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/file_bytes.h"
#include "common/settings_splitter.h"
#include "platform/codepage.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/support/window_fixture.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  return ReadBytes(path);
}

class MainWindowTest : public WindowTest {
 protected:
  QString Status() const { return window_->StatusText(); }
  void SplitBy(const char* radio) { Find<QRadioButton>(radio)->click(); }
  std::vector<std::uintmax_t> PartSizes(const std::string& base, const std::string& ext) const {
    std::vector<std::uintmax_t> sizes;
    for (int n = 1;; ++n) {
      fs::path part = fs::path(PartsFolder(base)) / (base + "_part" + std::to_string(n) + ext);
      if (!fs::exists(part)) break;
      sizes.push_back(fs::file_size(part));
    }
    return sizes;
  }
};

TEST_F(MainWindowTest, StartsAsDesigned) {
  EXPECT_EQ(window_->windowTitle(), QGbk("【栖禾】zip、rar等压缩文件分割"));
  EXPECT_EQ(window_->pos(), QPoint(50, 50));
  EXPECT_EQ(window_->width(), 437);

  struct Control {
    const char* name;
    const char* parent;  // nullptr: the window's client area
    QRect geometry;
    const char* text;  // nullptr: not checked
    bool enabled;
  } controls[] = {
      {"透明标签1", nullptr, {16, 144, 416, 32}, "把需要分割的zip、rar等文件拖拽进来", true},
      {"btn_hb", "分组框1", {312, 32, 80, 80}, "合 并", true},
      {"bjk_files", "分组框2", {8, 16, 400, 112}, "", true},
      {"bjk_1", "分组框1", {84, 85, 48, 20}, "10", false},
      {"zhk_2", "分组框1", {136, 85, 48, 24}, nullptr, false},
      {"zhk_1", "分组框1", {84, 37, 100, 20}, nullptr, true},
      {"dxk_2", "分组框1", {16, 80, 64, 32}, "按大小", true},
      {"dxk_1", "分组框1", {16, 32, 64, 32}, "按份数", true},
      {"btn_fg", "分组框1", {216, 32, 80, 80}, "分 割", true},
      {"fxk_1", "分组框1", {16, 112, 190, 20}, "生成 .001 分卷(7-Zip 可合并)", true},
      {"fxk_2", "分组框1", {216, 112, 120, 20}, "生成恢复分卷", true},
      {"bjk_rec", "分组框1", {340, 112, 40, 20}, "1", false},
      // No join page beside the test program: the box is unusable.
      {"fxk_3", "分组框1", {216, 10, 190, 20}, "同时写合并网页", false},
      {"分组框2", nullptr, {16, 168, 416, 136}, "", true},
      {"分组框1", nullptr, {16, 8, 416, 136}, "", true},
      {"图片框ad", nullptr, {432, 8, 328, 432}, nullptr, true},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    auto* widget = Find<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(),
              c.parent ? QString::fromUtf8(c.parent) : QStringLiteral("client"));
    EXPECT_EQ(widget->geometry(), c.geometry);
    EXPECT_EQ(widget->isEnabled(), c.enabled);
    if (c.text) {
      QString text;
      if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
      if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) text = box->toPlainText();
      if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
      EXPECT_EQ(text, QGbk(c.text));
    }
  }
  EXPECT_TRUE(Find<QLabel>("透明标签1")->isVisible());
  EXPECT_FALSE(Find<QLabel>("图片框ad")->isVisible());

  QStringList counts;
  for (int i = 0; i < Find<QComboBox>("zhk_1")->count(); ++i)
    counts << Find<QComboBox>("zhk_1")->itemText(i);
  EXPECT_EQ(counts, QStringList({"1", "2", "3", "4", "5", "10", "15", "20", "30", "50", "100"}));
  EXPECT_EQ(Find<QComboBox>("zhk_1")->currentText(), "2");
  auto* units = Find<QComboBox>("zhk_2");
  ASSERT_EQ(units->count(), 3);
  EXPECT_EQ(units->itemText(0), "B");
  EXPECT_EQ(units->itemText(1), "KB");
  EXPECT_EQ(units->itemText(2), "MB");
  EXPECT_EQ(units->currentIndex(), 2);

  auto* byCount = Find<QRadioButton>("dxk_1");
  auto* bySize = Find<QRadioButton>("dxk_2");
  EXPECT_TRUE(byCount->isChecked());
  EXPECT_FALSE(bySize->isChecked());
  ASSERT_NE(byCount->group(), nullptr);
  EXPECT_EQ(byCount->group(), bySize->group());
  // The volumes box, the recovery box and its count sit in the strip along
  // the bottom of 分组框1: inside it, clear of the controls above them and of
  // each other. Both boxes are off, their texts whole; the count shows three
  // digits whole.
  const char* const strip[] = {"fxk_1", "fxk_2", "bjk_rec"};
  auto* group1 = Find<QGroupBox>("分组框1");
  for (const char* name : strip) {
    SCOPED_TRACE(name);
    auto* widget = Find<QWidget>(name);
    ASSERT_NE(widget, nullptr);
    EXPECT_LE(widget->geometry().bottom(), group1->height() - 1);
    EXPECT_LE(widget->geometry().right(), group1->width() - 1);
    for (const char* above : {"dxk_2", "bjk_1", "zhk_2", "btn_fg", "btn_hb"}) {
      EXPECT_FALSE(widget->geometry().intersects(Find<QWidget>(above)->geometry())) << above;
    }
    for (const char* other : strip) {
      if (other == name) continue;
      EXPECT_FALSE(widget->geometry().intersects(Find<QWidget>(other)->geometry())) << other;
    }
  }
  // The join page box sits in the strip along the top of 分组框1, clear of
  // every other control in it, and says why it is unusable.
  auto* page = Find<QCheckBox>("fxk_3");
  ASSERT_NE(page, nullptr);
  EXPECT_LE(page->geometry().right(), group1->width() - 1);
  for (QWidget* other : group1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other == page) continue;
    EXPECT_FALSE(page->geometry().intersects(other->geometry())) << other->objectName().toStdString();
  }
  EXPECT_EQ(page->toolTip(), QGbk("找不到合并网页: 程序旁边和程序的数据文件夹里都没有它"));
  for (const char* name : {"fxk_1", "fxk_2", "fxk_3"}) {
    auto* box = Find<QCheckBox>(name);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_FALSE(box->isChecked()) << name;
    EXPECT_LE(box->sizeHint().width(), box->width()) << name;
  }
  auto* recoveryCount = Find<QLineEdit>("bjk_rec");
  // The frame and the text margins take a few pixels on each side.
  EXPECT_LE(recoveryCount->fontMetrics().horizontalAdvance(QStringLiteral("255")) + 8,
            recoveryCount->width());

  auto* status = Find<StatusBar>("状态条1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->geometry(), QRect(0, 313, 437, 20));
  EXPECT_EQ(status->PartText(1), "");
  EXPECT_FALSE(status->Progress()->isVisible());
  auto* timer = Find<QTimer>("时钟1");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());
  EXPECT_NE(window_->findChild<QObject*>(QString::fromUtf8("拖放对象1")), nullptr);
  EXPECT_TRUE(window_->acceptDrops());
  EXPECT_EQ(split_mode, 1);
  EXPECT_EQ(drop_path, "");
}

TEST_F(MainWindowTest, PressesBeforeADropOnlyShowTheirHints) {
  Find<QPushButton>("btn_fg")->click();
  EXPECT_EQ(Status(), QGbk(" 请拖拽待处理文件至此窗口"));
  EXPECT_FALSE(window_->JobRunning(kSplitJob));
  Find<QPushButton>("btn_hb")->click();
  EXPECT_EQ(Status(), QGbk(" 请拖拽待处理文件(任意一个部分即可) 至此窗口"));
  EXPECT_FALSE(window_->JobRunning(kMergeJob));
}

TEST_F(MainWindowTest, ModesSwitchTheInputsAndKeepTheDroppedFile) {
  std::string file = MakeFile("a.bin", 30);
  Drop(file);
  SplitBy("dxk_2");
  EXPECT_EQ(split_mode, 2);
  EXPECT_FALSE(Find<QComboBox>("zhk_1")->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>("bjk_1")->isEnabled());
  EXPECT_TRUE(Find<QComboBox>("zhk_2")->isEnabled());
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(drop_path, FromNative(file));

  SplitBy("dxk_1");
  EXPECT_EQ(split_mode, 1);
  EXPECT_TRUE(Find<QComboBox>("zhk_1")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>("bjk_1")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>("zhk_2")->isEnabled());

  PressAndWait("btn_fg", kSplitJob);
  EXPECT_EQ(PartSizes("a", ".bin"), (std::vector<std::uintmax_t>{15, 15}));
}

TEST_F(MainWindowTest, DropsTakeTheFirstLocalFile) {
  std::string first = MakeFile("备份 1.zip", 3);
  std::string second = MakeFile("second.zip", 3);
  fs::create_directory(dir_ / "folder");
  QUrl folder = QUrl::fromLocalFile(QString::fromStdString(Native("folder")));
  QUrl web("http://127.0.0.1/x.zip");
  QUrl missing = QUrl::fromLocalFile(QString::fromStdString(Native("gone.zip")));
  auto url = [](const std::string& p) { return QUrl::fromLocalFile(QString::fromStdString(p)); };

  struct Case {
    QList<QUrl> urls;
    std::string taken;  // "" : not taken, drop_path keeps the file before
  } cases[] = {
      {{url(first)}, first},
      {{folder}, ""},
      {{url(second), url(first)}, second},
      {{web}, ""},
      {{missing}, ""},
      {{folder, web, url(first)}, first},
      {{}, ""},
  };
  Text before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    DropOn(*window_, c.urls);
    if (c.taken.empty()) {
      EXPECT_EQ(drop_path, before);
      EXPECT_EQ(Status(), QGbk(" 拖拽进来的不是文件，请拖拽一个本地文件至此窗口"));
    } else {
      EXPECT_EQ(drop_path, FromNative(c.taken));
      EXPECT_EQ(Status(), QString::fromStdString(c.taken));
      before = drop_path;
    }
  }
}

TEST_F(MainWindowTest, AFileOnTheCommandLineIsTakenLikeADrop) {
  std::string file = MakeFile("arg.zip", 3);
  QString cwd = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir_.string()));
  window_->TakeFile("arg.zip");
  QDir::setCurrent(cwd);
  EXPECT_EQ(drop_path, FromNative(file));
  EXPECT_EQ(Status(), QString::fromStdString(file));
}

TEST_F(MainWindowTest, SplitsAndMergesThroughTheWindow) {
  std::string source = MakeFile("backup.zip", 1000);
  Drop(source);
  Find<QComboBox>("zhk_1")->setEditText("3");
  PressAndWait("btn_fg", kSplitJob);

  EXPECT_EQ(Status(), SplitDone("backup"));
  Text expected =
      Gbk("文件分割 处理完成\r\n") + SplitWrittenLine(5, FromNative(PartsFolder("backup"))) +
      "\r\nbackup.sfv\r\nbackup.crc\r\nbackup_part3.zip\r\nbackup_part2.zip\r\n"
      "backup_part1.zip\r\n" + Gbk("文件分割 开始");
  EXPECT_EQ(job_log.Get(), expected);
  EXPECT_EQ(Log(), Q(expected).replace("\r\n", "\n"));
  EXPECT_EQ(PartSizes("backup", ".zip"), (std::vector<std::uintmax_t>{333, 333, 334}));
  EXPECT_TRUE(Find<QPushButton>("btn_fg")->isEnabled());
  EXPECT_FALSE(Find<QTimer>("时钟1")->isActive());
  EXPECT_FALSE(Find<StatusBar>("状态条1")->Progress()->isVisible());

  Drop(PartsFolder("backup") + "/backup_part2.zip");
  PressAndWait("btn_hb", kMergeJob);
  EXPECT_EQ(Status(), MergeDone(PartsFolder("backup") + "/backup.zip"));
  // The split wrote the set's checksum file, so the merge checked the joined bytes.
  std::vector<Text> lines = Lines(job_log.Get());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(
      lines[1].rfind(Gbk("合并后的文件已通过校验 backup.zip (校验文件 backup.crc，CRC32 "), 0), 0u);
  lines.erase(lines.begin() + 1);
  EXPECT_EQ(lines,
            (std::vector<Text>{Gbk("文件合并 处理完成"), "backup_part3.zip", "backup_part2.zip",
                               "backup_part1.zip", Gbk("文件合并 开始")}));
  EXPECT_EQ(ReadAll(PartsFolder("backup") + "/backup.zip"), ReadAll(source));
  EXPECT_TRUE(Find<QPushButton>("btn_hb")->isEnabled());

  // Numbered volumes made by other tools join the same way.
  std::ofstream(Native("movie.mkv.001")) << "first ";
  std::ofstream(Native("movie.mkv.002")) << "second";
  Drop(Native("movie.mkv.001"));
  PressAndWait("btn_hb", kMergeJob);
  EXPECT_EQ(Status(), MergeDone(Native("movie.mkv")));
  EXPECT_EQ(job_log.Get(),
            Gbk("文件合并 处理完成\r\nmovie.mkv.002\r\nmovie.mkv.001\r\n文件合并 开始"));
  EXPECT_EQ(ReadAll(Native("movie.mkv")), "first second");
}

TEST_F(MainWindowTest, CountsAndSizesReachTheEngineAsShown) {
  const Text limit = Gbk("每个分割文件最大 200MB ");
  struct Case {
    const char* radio;
    const char* text;
    int unit;
    std::size_t fileSize;
    std::vector<std::uintmax_t> parts;
    bool limitMessage;
  } cases[] = {
      {"dxk_1", "10", 0, 1000, std::vector<std::uintmax_t>(10, 100), false},
      {"dxk_1", " 4", 0, 10, {2, 2, 2, 4}, false},
      {"dxk_2", "1.5", 2, 2621440, {1048576, 1048576, 524288}, false},
      {"dxk_2", "10", 0, 25, {10, 10, 5}, false},
      {"dxk_2", "2", 1, 5000, {2048, 2048, 904}, false},
      {"dxk_2", "300", 2, 10, {10}, true},
      {"dxk_2", "4096", 2, 10, {10}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.radio) + " '" + c.text + "'");
    std::string base = "case" + std::to_string(++n);
    Drop(MakeFile(base + ".bin", c.fileSize));
    SplitBy(c.radio);
    if (std::string(c.radio) == "dxk_1") {
      Find<QComboBox>("zhk_1")->setEditText(c.text);
    } else {
      Find<QLineEdit>("bjk_1")->setText(c.text);
      Find<QComboBox>("zhk_2")->setCurrentIndex(c.unit);
    }
    PressAndWait("btn_fg", kSplitJob);
    EXPECT_EQ(PartSizes(base, ".bin"), c.parts);
    std::vector<Text> lines = Lines(job_log.Get());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), Gbk("文件分割 处理完成"));
    EXPECT_EQ(lines.back(), Gbk("文件分割 开始"));
    EXPECT_EQ(lines[lines.size() - 2] == limit, c.limitMessage);
    // The parts, the .crc and .sfv and where they are, between the start and the end.
    EXPECT_EQ(lines.size(), c.parts.size() + 5 + (c.limitMessage ? 1 : 0));
  }
}

// Above a thousand parts the window asks, naming the count and the part
// size, and writes nothing on no; yes splits. The volumes box, ticked, reaches
// the split's engine.
TEST_F(MainWindowTest, ManyPartsAskFirstAndTheVolumesBoxReachesTheSplit) {
  Drop(MakeFile("many.bin", 1500));
  SplitBy("dxk_2");
  Find<QLineEdit>("bjk_1")->setText("1");
  Find<QComboBox>("zhk_2")->setCurrentIndex(0);
  const auto question = [&] {
    return window_->findChild<QMessageBox*>(QStringLiteral("manyPartsQuestion"));
  };
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    Find<QPushButton>("btn_fg")->click();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), QGbk("这次分割将生成 1500 个分割文件，每个 1 字节。\n"
                                       "文件这么多，写入和传送都会很慢。仍然要分割吗？"));
    EXPECT_FALSE(window_->JobRunning(kSplitJob));
    Answer(question(), answer == QMessageBox::Yes);
    WaitUntil([&] { return question() == nullptr; });
    if (answer == QMessageBox::No) {
      EXPECT_FALSE(window_->JobRunning(kSplitJob));
      EXPECT_FALSE(fs::exists(PartsFolder("many")));
    }
  }
  WaitUntil([&] { return !window_->JobRunning(kSplitJob); });
  EXPECT_EQ(PartSizes("many", ".bin"), std::vector<std::uintmax_t>(1500, 1));

  // The engine of each split takes the box as it was at the press.
  auto seen = std::make_shared<testing::SettingsSplitter::Seen>();
  splitter = std::make_unique<testing::SettingsSplitter>(splitter->PartsRoot(), seen);
  Drop(MakeFile("vol.bin", 10));
  Find<QLineEdit>("bjk_1")->setText("5");
  Find<QCheckBox>("fxk_1")->setChecked(true);
  PressAndWait("btn_fg", kSplitJob);
  Find<QCheckBox>("fxk_1")->setChecked(false);
  PressAndWait("btn_fg", kSplitJob);
  EXPECT_EQ(seen->volumes, (std::vector<bool>{true, false}));
}

// A merge that finds a file of the user's at its joined name asks before it
// replaces it: no leaves it, yes merges again and replaces it.
TEST_F(MainWindowTest, AMergeAsksBeforeItReplacesAFile) {
  const std::string source = MakeFile("doc.bin", 40);
  Drop(source);
  PressAndWait("btn_fg", kSplitJob);
  const std::string joined = PartsFolder("doc") + "/doc.bin";
  const auto question = [&] {
    return window_->findChild<QMessageBox*>(QStringLiteral("replaceQuestion"));
  };
  Drop(PartsFolder("doc") + "/doc_part1.bin");
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    std::ofstream(fs::path(joined), std::ios::binary) << "the user's own";
    Find<QPushButton>("btn_hb")->click();
    WaitUntil([&] { return question() != nullptr; });
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(ReadAll(joined), "the user's own");
    Answer(question(), answer == QMessageBox::Yes);
    WaitUntil([&] { return question() == nullptr && !window_->JobRunning(kMergeJob); });
    EXPECT_EQ(ReadAll(joined), answer == QMessageBox::No ? "the user's own" : ReadAll(source));
  }
}

// The recovery count is usable only while its box is ticked and takes up to
// three digits. A split takes the count as shown at the press (none with the
// box off); a count that is no whole number from 1 starts nothing and says so.
TEST_F(MainWindowTest, TheRecoveryBoxEnablesItsCountAndReachesTheSplit) {
  auto* box = Find<QCheckBox>("fxk_2");
  auto* count = Find<QLineEdit>("bjk_rec");
  box->click();
  EXPECT_TRUE(count->isEnabled());
  count->selectAll();
  QTest::keyClicks(count, "4x5-67");
  EXPECT_EQ(count->text(), "456");
  box->click();
  EXPECT_FALSE(count->isEnabled());

  auto seen = std::make_shared<testing::SettingsSplitter::Seen>();
  splitter = std::make_unique<testing::SettingsSplitter>(splitter->PartsRoot(), seen);
  Drop(MakeFile("rec.bin", 10));
  struct Case {
    bool ticked;
    const char* text;
    bool starts;
  } cases[] = {
      {false, "2", true}, {true, "2", true},  {true, "0", false},
      {true, "", false},  {true, "x", false}, {true, " 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ticked ? "ticked '" : "off '") + c.text + "'");
    box->setChecked(c.ticked);
    count->setText(c.text);
    Find<StatusBar>("状态条1")->SetPartText(1, QString());
    if (!c.starts) {
      Find<QPushButton>("btn_fg")->click();
      EXPECT_FALSE(window_->JobRunning(kSplitJob));
      EXPECT_EQ(Status(), QGbk(" 恢复分卷数无效"));
      continue;
    }
    PressAndWait("btn_fg", kSplitJob);
  }
  EXPECT_EQ(seen->recovery, (std::vector<std::int32_t>{0, 2, 1}));
}

// Needs the recovery engine: until it is in, the split writes no .rec files.
// A split with the recovery box ticked writes as many recovery parts as its
// count says, named after the joined file.
TEST_F(MainWindowTest, ASplitWithTheRecoveryBoxTickedWritesRecoveryParts) {
  Drop(MakeFile("rec.zip", 1000));
  Find<QComboBox>("zhk_1")->setEditText("3");
  Find<QCheckBox>("fxk_2")->click();
  Find<QLineEdit>("bjk_rec")->setText("2");
  PressAndWait("btn_fg", kSplitJob);
  EXPECT_EQ(Status(), SplitDone("rec"));
  EXPECT_EQ(PartSizes("rec", ".zip"), (std::vector<std::uintmax_t>{333, 333, 334}));
  const fs::path folder = PartsFolder("rec");
  EXPECT_TRUE(fs::exists(folder / "rec.zip.rec1"));
  EXPECT_TRUE(fs::exists(folder / "rec.zip.rec2"));
  EXPECT_FALSE(fs::exists(folder / "rec.zip.rec3"));
}

// With a join page at hand the box can be ticked, and a split then leaves
// the page's own bytes beside its set and says so in the log.
TEST_F(MainWindowTest, ASplitWithThePageBoxTickedWritesTheJoinPage) {
  const std::string page = MakeFile("page.html", 300);
  window_->UseJoinPage(FromNative(page));
  auto* box = Find<QCheckBox>("fxk_3");
  ASSERT_TRUE(box->isEnabled());
  EXPECT_NE(box->toolTip(), QGbk("找不到合并网页: 程序旁边和程序的数据文件夹里都没有它"));
  Drop(MakeFile("sent.zip", 1000));
  box->click();
  PressAndWait("btn_fg", kSplitJob);
  EXPECT_EQ(Status(), SplitDone("sent"));
  const fs::path written = fs::path(PartsFolder("sent")) / "qihe-join.html";
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(fs::file_size(written), 300u);
  EXPECT_TRUE(Log().contains(QGbk("合并网页也写好了 ")));
  // Unticked, the next split writes none.
  fs::remove(written);
  box->click();
  PressAndWait("btn_fg", kSplitJob);
  EXPECT_FALSE(fs::exists(written));
}

TEST_F(MainWindowTest, FailedJobsSayTheyFailedAndWhy) {
  // A merge of a file that is not one part of a set.
  Drop(MakeFile("plain.zip", 5));
  PressAndWait("btn_hb", kMergeJob);
  Text notPart = Gbk("文件合并 处理失败=>plain.zip 不是分割出的部分文件(文件名中没有_part)");
  EXPECT_EQ(Status(), Q(" " + notPart));
  EXPECT_EQ(job_log.Get(), notPart + "\r\n" + Gbk("文件合并 开始"));

  // Failures the engine explains: its newest line is the reason, said once
  // in the log, and again behind the failed text in the status bar.
  struct Case {
    const char* button;
    int kind;
    const char* file;
    const char* count;
    bool removeFirst;
    const char* headUtf8;
  } cases[] = {
      {"btn_fg", kSplitJob, "zero.bin", "0", false, "文件分割 处理失败"},
      {"btn_fg", kSplitJob, "gone.bin", "2", true, "文件分割 处理失败"},
      {"btn_hb", kMergeJob, "my_party.zip", "2", false, "文件合并 处理失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = MakeFile(c.file, 10);
    Drop(file);
    if (c.removeFirst) fs::remove(file);
    Find<QComboBox>("zhk_1")->setEditText(c.count);
    PressAndWait(c.button, c.kind);
    std::vector<Text> lines = Lines(job_log.Get());
    ASSERT_GE(lines.size(), 3u);
    const Text head = Gbk(c.headUtf8);
    EXPECT_EQ(lines[0], head);
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(Status(), Q(" " + head + "=>" + lines[1]));
  }
  EXPECT_FALSE(fs::exists(dir_ / "my_party.zip.zip"));
}

// A splitter whose splits by count and merges wait at a gate, to hold a job
// running. A held job that is cancelled ends as the engine ends a cancelled
// job: false, with a newest log line saying so, and nothing written.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool holdMerges = false;  // merges pass at once unless set
  int entered = 0;
  std::vector<Text> paths;
};

class GatedSplitter : public FileSplitter {
 public:
  GatedSplitter(Text root, std::shared_ptr<Gate> gate)
      : FileSplitter(std::move(root)), gate_(std::move(gate)) {}
  std::unique_ptr<FileSplitter> Clone() const override {
    return std::make_unique<GatedSplitter>(PartsRoot(), gate_);
  }
  JobOutcome SplitByCount(const Text& path, std::int32_t count, Text& log,
                          const JobProgress& progress, const CancelFlag* cancel) override {
    if (!Pass(path, cancel)) return Cancelled(path, log, progress);
    return FileSplitter::SplitByCount(path, count, log, progress, cancel);
  }
  JobOutcome MergeStreamed(const Text& path, Text& log, const JobProgress& progress,
                           const CancelFlag* cancel) override {
    if (gate_->holdMerges && !Pass(path, cancel)) return Cancelled(path, log, progress);
    return FileSplitter::MergeStreamed(path, log, progress, cancel);
  }

 private:
  // Waits for the gate; false when the job was cancelled first.
  bool Pass(const Text& path, const CancelFlag* cancel) {
    std::unique_lock lock(gate_->mutex);
    ++gate_->entered;
    gate_->paths.push_back(path);
    gate_->changed.notify_all();
    // The flag has no way to wake a waiter, so the wait looks at it often.
    while (!gate_->open) {
      if (cancel && cancel->Cancelled()) return false;
      gate_->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
  static JobOutcome Cancelled(const Text& path, Text& log, const JobProgress& progress) {
    log = Gbk("操作已取消，没有写入任何文件") + "\r\n" + log;
    if (progress) progress(0, 0);
    return JobOutcome::Cancel(path);
  }

  std::shared_ptr<Gate> gate_;
};

class HeldJobTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gate_ = std::make_shared<Gate>();
    splitter = std::make_unique<GatedSplitter>(splitter->PartsRoot(), gate_);
  }
  void TearDown() override {
    Open();
    MainWindowTest::TearDown();
  }
  void WaitEntered(int n) {
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait(lock, [&] { return gate_->entered >= n; });
  }
  void Open() {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
  }
  // Starts a split of a fresh 10-byte file into 2 parts, or a merge of a
  // 2-part set, and waits until the job is held at the gate.
  void StartHeld(int kind) {
    if (kind == kSplitJob) {
      Drop(MakeFile("held.bin", 10));
    } else {
      std::ofstream(Native("held_part1.bin")) << "abc";
      std::ofstream(Native("held_part2.bin")) << "def";
      Drop(Native("held_part1.bin"));
    }
    Find<QPushButton>(kind == kSplitJob ? "btn_fg" : "btn_hb")->click();
    WaitEntered(1);
    WaitUntil(
        [&] { return !Find<QPushButton>(kind == kSplitJob ? "btn_fg" : "btn_hb")->isEnabled(); });
  }
  // Nothing that the held job would have written exists.
  void ExpectNothingWritten() {
    EXPECT_EQ(PartSizes("held", ".bin"), std::vector<std::uintmax_t>{});
    EXPECT_FALSE(fs::exists(Native("held.bin.bin")));
    EXPECT_FALSE(fs::exists(Native("held.bin")) && fs::file_size(Native("held.bin")) == 6);
  }
  // The window as the user left it after a cancelled job of `kind`.
  void ExpectCancelled(int kind) {
    const Text head = Gbk(kind == kSplitJob ? "文件分割 已取消" : "文件合并 已取消");
    EXPECT_EQ(Status(), Q(" " + head));
    std::vector<Text> lines = Lines(job_log.Get());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], head);
    EXPECT_EQ(lines[1], Gbk("操作已取消，没有写入任何文件"));
    EXPECT_EQ(Log(), Q(job_log.Get()).replace("\r\n", "\n"));
    EXPECT_TRUE(Find<QPushButton>(kind == kSplitJob ? "btn_fg" : "btn_hb")->isEnabled());
    EXPECT_FALSE(Find<QTimer>("时钟1")->isActive());
    EXPECT_FALSE(Find<StatusBar>("状态条1")->Progress()->isVisible());
    ExpectNothingWritten();
  }
  void PressEsc() {
    window_->activateWindow();
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_Escape);
  }
  QMessageBox* CloseQuestion() const {
    return window_->findChild<QMessageBox*>(QStringLiteral("closeQuestion"));
  }
  std::shared_ptr<Gate> gate_;
};

TEST_F(HeldJobTest, AFastSecondPressStartsNothing) {
  Drop(MakeFile("once.bin", 100));
  auto* button = Find<QPushButton>("btn_fg");
  button->click();
  button->click();  // before the worker's first write has reached the window
  WaitEntered(1);
  WaitUntil([&] { return !button->isEnabled(); });
  // Only the log timer writes the box while the job runs.
  WaitUntil([&] { return Log() == QGbk("文件分割 开始"); });
  button->click();
  Open();
  WaitUntil([&] { return !window_->JobRunning(kSplitJob); });
  std::lock_guard lock(gate_->mutex);
  EXPECT_EQ(gate_->entered, 1);
  Text log = job_log.Get();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);  // done, where, .sfv, .crc, 2 parts, start
}

TEST_F(HeldJobTest, AMergeDuringASplitLeavesBothJobsAndTheirLogsWhole) {
  std::string source = MakeFile("big.bin", 100);
  std::ofstream(Native("x_part1.bin")) << "abc";
  std::ofstream(Native("x_part2.bin")) << "def";
  Drop(source);
  Find<QPushButton>("btn_fg")->click();
  WaitEntered(1);

  // A new drop and a merge while the split is held.
  Drop(Native("x_part2.bin"));
  PressAndWait("btn_hb", kMergeJob);
  EXPECT_EQ(Status(), MergeDone(Native("x.bin")));
  EXPECT_EQ(ReadAll(Native("x.bin")), "abcdef");
  EXPECT_TRUE(window_->JobRunning(kSplitJob));
  EXPECT_FALSE(Find<QPushButton>("btn_fg")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btn_hb")->isEnabled());
  // The merge's end leaves the log timer and the progress bar to the split.
  EXPECT_TRUE(Find<QTimer>("时钟1")->isActive());
  EXPECT_TRUE(Find<StatusBar>("状态条1")->Progress()->isVisible());
  const Text merged = Gbk("文件合并 处理完成\r\nx_part2.bin\r\nx_part1.bin\r\n文件合并 开始");
  EXPECT_EQ(job_log.Get(), merged + "\r\n" + Gbk("文件分割 开始"));

  Open();
  WaitUntil([&] { return !window_->JobRunning(kSplitJob); });
  {
    std::lock_guard lock(gate_->mutex);
    ASSERT_EQ(gate_->paths.size(), 1u);
    EXPECT_EQ(gate_->paths[0], FromNative(source));  // the path at the press
  }
  EXPECT_EQ(PartSizes("big", ".bin"), (std::vector<std::uintmax_t>{50, 50}));
  EXPECT_EQ(job_log.Get(), merged + "\r\n" + Gbk("文件分割 处理完成\r\n") +
                               SplitWrittenLine(4, FromNative(PartsFolder("big"))) +
                               "\r\nbig.sfv\r\nbig.crc\r\nbig_part2.bin\r\nbig_part1.bin\r\n" +
                               Gbk("文件分割 开始"));
  EXPECT_EQ(Log(), Q(job_log.Get()).replace("\r\n", "\n"));
  EXPECT_FALSE(Find<QTimer>("时钟1")->isActive());
  EXPECT_FALSE(Find<StatusBar>("状态条1")->Progress()->isVisible());
}

TEST_F(HeldJobTest, EscCancelsTheRunningJob) {
  gate_->holdMerges = true;
  for (int kind : {kSplitJob, kMergeJob}) {
    SCOPED_TRACE(kind == kSplitJob ? "split" : "merge");
    {
      std::lock_guard lock(gate_->mutex);
      gate_->entered = 0;
    }
    StartHeld(kind);
    PressEsc();
    EXPECT_EQ(Status(), QGbk(" 正在取消......"));  // at once, before the job has ended
    WaitUntil([&] { return !window_->JobRunning(kind); });
    ExpectCancelled(kind);
    fs::remove(Native("held_part1.bin"));
    fs::remove(Native("held_part2.bin"));
  }
}

TEST_F(HeldJobTest, EscWithoutAJobChangesNothing) {
  Drop(MakeFile("idle.bin", 10));
  const QString status = Status();
  PressEsc();
  EXPECT_EQ(Status(), status);
  Open();
  PressAndWait("btn_fg", kSplitJob);  // a later job is not born cancelled
  EXPECT_EQ(PartSizes("idle", ".bin"), (std::vector<std::uintmax_t>{5, 5}));
}

TEST_F(HeldJobTest, ClosingDuringAJobAsksFirst) {
  struct Case {
    QMessageBox::StandardButton answer;
    bool closes;
  } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closes ? "yes" : "no");
    StartHeld(kSplitJob);
    window_->close();
    EXPECT_TRUE(window_->isVisible()) << "the window stays while the user is asked";
    QMessageBox* question = CloseQuestion();
    ASSERT_NE(question, nullptr);
    window_->close();  // a second close while asked asks nothing more
    EXPECT_EQ(window_->findChildren<QMessageBox*>().size(), 1);
    Answer(question, c.answer == QMessageBox::Yes);
    WaitUntil([&] { return CloseQuestion() == nullptr; });
    if (!c.closes) {
      EXPECT_TRUE(window_->isVisible());
      EXPECT_TRUE(window_->JobRunning(kSplitJob));
      Open();
      WaitUntil([&] { return !window_->JobRunning(kSplitJob); });
      EXPECT_EQ(PartSizes("held", ".bin"), (std::vector<std::uintmax_t>{5, 5}));
      fs::remove_all(PartsFolder("held"));
      std::lock_guard lock(gate_->mutex);
      gate_->open = false;
      gate_->entered = 0;
      continue;
    }
    // Yes: the window shows that it cancels and closes once the job has ended.
    WaitUntil([&] { return !window_->isVisible(); });
    EXPECT_FALSE(window_->JobRunning(kSplitJob));
    ExpectCancelled(kSplitJob);
  }
}

TEST_F(HeldJobTest, AJobThatEndsWhileTheUserIsAskedLetsTheWindowClose) {
  StartHeld(kSplitJob);
  window_->close();
  ASSERT_NE(CloseQuestion(), nullptr);
  Open();
  WaitUntil([&] { return !window_->JobRunning(kSplitJob); });
  Answer(CloseQuestion(), true);
  WaitUntil([&] { return !window_->isVisible(); });
  EXPECT_EQ(PartSizes("held", ".bin"), (std::vector<std::uintmax_t>{5, 5}));
}

// While a job runs the status bar shows a cancel button beside the progress
// bar; a click cancels the job as Esc does, and the button goes with the job.
TEST_F(HeldJobTest, TheCancelButtonCancelsTheRunningJob) {
  auto* cancel = Find<StatusBar>("状态条1")->Cancel();
  EXPECT_FALSE(cancel->isVisible());
  StartHeld(kSplitJob);
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_EQ(cancel->text(), QGbk("取消"));
  QTest::mouseClick(cancel, Qt::LeftButton);
  WaitUntil([&] { return !window_->JobRunning(kSplitJob); });
  ExpectCancelled(kSplitJob);
  EXPECT_FALSE(cancel->isVisible());
}

TEST_F(HeldJobTest, DestroyingTheWindowCancelsTheRunningJob) {
  StartHeld(kSplitJob);
  window_.reset();  // cancels, then joins the worker; the gate never opens
  ExpectNothingWritten();
}

// Stands in for the browser and the file manager.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }
};

TEST_F(MainWindowTest, OnlyWebAddressesAreOpened) {
  UrlCatcher catcher;
  for (const char* scheme : {"http", "https", "file", "javascript", "ftp"}) {
    QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  }
  for (const char* address :
       {"http://127.0.0.1/ad", "https://127.0.0.1/ad", "", "file:///etc/passwd",
        "javascript:alert(1)", "/usr/share/applications/x.desktop", "ftp://127.0.0.1/x",
        "http://", "file:///no/such/folder"}) {
    window_->OpenAddress(address);
  }
  // A local folder opens in the file manager; a file (above) never does.
  window_->OpenAddress(FolderAddress(FromNative(dir_.string())));
  for (const char* scheme : {"http", "https", "file", "javascript", "ftp"}) {
    QDesktopServices::unsetUrlHandler(scheme);
  }
  EXPECT_EQ(catcher.opened.join(' ').toStdString(), "http://127.0.0.1/ad https://127.0.0.1/ad " +
                                                        QUrl::fromLocalFile(QString::fromStdString(
                                                            dir_.string())).toString().toStdString());
}

// A split into a folder that is not "files" beside the program (here the
// test's scratch folder, as the user's data folder would be) names that
// folder in the status line; a click on the line opens it, and its tooltip
// holds the whole line. After a merge the line names the joined file and a
// click opens its folder.
TEST_F(MainWindowTest, TheStatusNamesTheRealFolderAndAClickOpensIt) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  auto* message = Find<StatusBar>("状态条1")->Message();
  Drop(MakeFile("backup.zip", 1000));
  QTest::mouseClick(message, Qt::LeftButton);
  EXPECT_TRUE(catcher.opened.isEmpty()) << "a file's name is no place to open";

  PressAndWait("btn_fg", kSplitJob);
  EXPECT_EQ(Status(), SplitDone("backup"));
  EXPECT_EQ(message->toolTip(), Status().mid(1) + "\n" + QGbk("单击这里打开文件夹 ") +
                                    QString::fromStdString(PartsFolder("backup")));
  QTest::mouseClick(message, Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(QUrl(catcher.opened[0]).toLocalFile().toStdString(), PartsFolder("backup"));

  Drop(PartsFolder("backup") + "/backup_part1.zip");
  PressAndWait("btn_hb", kMergeJob);
  EXPECT_EQ(Status(), MergeDone(PartsFolder("backup") + "/backup.zip"));
  QTest::mouseClick(message, Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 2);
  EXPECT_EQ(QUrl(catcher.opened[1]).toLocalFile().toStdString(), PartsFolder("backup"));
  QDesktopServices::unsetUrlHandler("file");
}

// Ctrl+O, a click on the hint line and a double-click on the empty log open
// the file chooser; the file chosen there is taken as a drop.
TEST_F(MainWindowTest, TheFileChooserTakesAFileAsADrop) {
  const std::string file = MakeFile("chosen.zip", 10);
  const auto chooser = [&] { return window_->findChild<QFileDialog*>(QStringLiteral("fileChooser")); };
  const std::function<void()> ways[] = {
      [&] {
        window_->activateWindow();
        QApplication::setActiveWindow(window_.get());
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
      },
      [&] { QTest::mouseClick(Find<QLabel>("透明标签1"), Qt::LeftButton); },
      [&] {
        QTest::mouseDClick(Find<QPlainTextEdit>("bjk_files")->viewport(), Qt::LeftButton);
      },
  };
  for (const auto& open : ways) {
    drop_path.clear();
    open();
    WaitUntil([&] { return chooser() != nullptr; });
    chooser()->selectFile(QString::fromStdString(file));
    QMetaObject::invokeMethod(chooser(), "accept");
    WaitUntil([&] { return chooser() == nullptr; });
    EXPECT_EQ(drop_path, FromNative(file));
    EXPECT_EQ(Status(), QString::fromStdString(file));
  }
  // Closed without a file: the dropped file stays.
  QTest::mouseClick(Find<QLabel>("透明标签1"), Qt::LeftButton);
  WaitUntil([&] { return chooser() != nullptr; });
  QMetaObject::invokeMethod(chooser(), "reject");
  WaitUntil([&] { return chooser() == nullptr; });
  EXPECT_EQ(drop_path, FromNative(file));
  // A log with lines in it is read, not a way to the chooser.
  PressAndWait("btn_fg", kSplitJob);
  QTest::mouseDClick(Find<QPlainTextEdit>("bjk_files")->viewport(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(chooser(), nullptr);
}

// The count, the size and unit, the three boxes and the recovery count come back
// in the next window, kept by QSettings (in the test's own place).
TEST_F(MainWindowTest, ChoicesComeBackAfterARestart) {
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(dir_.string()));
  }
  MakeWindow(std::make_unique<SettingsChoiceStore>());
  EXPECT_EQ(Find<QComboBox>("zhk_1")->currentText(), "2");
  Find<QComboBox>("zhk_1")->setEditText("7");
  Find<QLineEdit>("bjk_1")->setText("640");
  Find<QComboBox>("zhk_2")->setCurrentIndex(1);
  Find<QCheckBox>("fxk_1")->setChecked(true);
  Find<QCheckBox>("fxk_2")->setChecked(true);
  Find<QLineEdit>("bjk_rec")->setText("3");
  Find<QCheckBox>("fxk_3")->setChecked(true);
  window_->close();

  MakeWindow(std::make_unique<SettingsChoiceStore>());
  EXPECT_EQ(Find<QComboBox>("zhk_1")->currentText(), "7");
  EXPECT_EQ(Find<QLineEdit>("bjk_1")->text(), "640");
  EXPECT_EQ(Find<QComboBox>("zhk_2")->currentIndex(), 1);
  EXPECT_TRUE(Find<QCheckBox>("fxk_1")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("fxk_2")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("fxk_3")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("bjk_rec")->text(), "3");
  EXPECT_TRUE(Find<QLineEdit>("bjk_rec")->isEnabled());
  EXPECT_TRUE(fs::exists(dir_ / "qihe-splitter" / "qihe-splitter.conf"));
}

// The log wraps its lines, never scrolls sideways, and grows with the window;
// the controls above it keep their places.
TEST_F(MainWindowTest, TheLogWrapsAndGrowsWithTheWindow) {
  auto* log = Find<QPlainTextEdit>("bjk_files");
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  const QRect designed = log->geometry();
  window_->resize(700, 500);
  WaitUntil([&] { return window_->width() == 700; });
  EXPECT_EQ(log->x(), designed.x());
  EXPECT_EQ(log->y(), designed.y());
  EXPECT_GT(log->width(), designed.width() + 200);
  EXPECT_GT(log->height(), designed.height() + 100);
  EXPECT_EQ(Find<QPushButton>("btn_hb")->geometry(), QRect(312, 32, 80, 80));
  log->setPlainText(QString(400, QChar('x')));
  EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
}

TEST_F(MainWindowTest, TheVendorSideOfTheWindow) {
  VendorWindow& vendor = *window_;
  EXPECT_EQ(vendor.Width(), 437);
  vendor.SetWidth(770);
  EXPECT_EQ(window_->width(), 770);
  EXPECT_TRUE(Find<QLabel>("图片框ad")->isVisible());
  vendor.SetTitle(vendor.Title() + "   " + Gbk("广告"));
  EXPECT_EQ(window_->windowTitle(), QGbk("【栖禾】zip、rar等压缩文件分割   广告"));
  EXPECT_EQ(vendor.Tag(), "");
  vendor.SetTag("http://127.0.0.1/ad");
  EXPECT_EQ(vendor.Tag(), "http://127.0.0.1/ad");
  vendor.SetPicture(ToBytes("not an image"));
  EXPECT_TRUE(Find<QLabel>("图片框ad")->pixmap().isNull());
}

}  // namespace
}  // namespace qihe::testing

#include "main_window_test.moc"
