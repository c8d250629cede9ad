// The window in each language it speaks: its texts, that they fit the
// controls they are written in, and a split and a merge with their log and
// status lines.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QStyle>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped_language.h"
#include "common/window_speech.h"
#include "engine/job/file_splitter.h"
#include "engine/job/job_messages.h"
#include "platform/codepage.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/support/window_fixture.h"
#include "shell/texts.h"

namespace qihe::testing {
namespace {

class WindowLanguageTest : public WindowTest, public ::testing::WithParamInterface<Speech> {
 protected:
  // The window is built in the language under test.
  void SetUp() override {
    language_.emplace(GetParam().language);
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    language_.reset();
  }
  static QString U(const char* utf8) { return QString::fromUtf8(utf8); }
  QString Status() const { return window_->StatusText(); }

  // Fails unless `button`'s text fits beside its check or radio mark.
  void ExpectFitsBesideItsMark(QAbstractButton* button, QStyle::PixelMetric mark,
                               QStyle::PixelMetric spacing) const {
    const QStyle* style = button->style();
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    const int needed = text + style->pixelMetric(mark, nullptr, button) +
                       style->pixelMetric(spacing, nullptr, button);
    EXPECT_LE(needed, button->width())
        << button->objectName().toStdString() << ": text " << text << " px";
  }

 private:
  std::optional<ScopedLanguage> language_;
};

TEST_P(WindowLanguageTest, ShowsItsTextsAndTheyFitTheirControls) {
  const Speech& s = GetParam();
  EXPECT_EQ(window_->windowTitle(), U(s.title));
  EXPECT_EQ(Find<QLabel>("透明标签1")->text(), U(s.hint));
  EXPECT_EQ(Find<QPushButton>("btn_fg")->text(), U(s.split));
  EXPECT_EQ(Find<QPushButton>("btn_hb")->text(), U(s.merge));
  EXPECT_EQ(Find<QRadioButton>("dxk_1")->text(), U(s.byCount));
  EXPECT_EQ(Find<QRadioButton>("dxk_2")->text(), U(s.bySize));
  EXPECT_EQ(Find<QCheckBox>("fxk_1")->text(), U(s.volumes));
  EXPECT_EQ(Find<QCheckBox>("fxk_2")->text(), U(s.recovery));
  EXPECT_EQ(Find<QCheckBox>("fxk_3")->text(), U(s.page));
  auto* status = Find<StatusBar>("状态条1");
  EXPECT_EQ(status->Progress()->toolTip(), U(s.cancelHint));
  EXPECT_EQ(status->toolTip(), U(s.partsFolder) + Q(splitter->PartsRoot()));

  // The controls keep their places whatever the language.
  EXPECT_EQ(Find<QLabel>("透明标签1")->geometry(), QRect(16, 144, 416, 32));
  EXPECT_EQ(Find<QPushButton>("btn_fg")->geometry(), QRect(216, 32, 80, 80));
  EXPECT_EQ(Find<QPushButton>("btn_hb")->geometry(), QRect(312, 32, 80, 80));
  EXPECT_EQ(Find<QRadioButton>("dxk_1")->geometry(), QRect(16, 32, 64, 32));
  EXPECT_EQ(Find<QRadioButton>("dxk_2")->geometry(), QRect(16, 80, 64, 32));
  EXPECT_EQ(Find<QCheckBox>("fxk_1")->geometry(), QRect(16, 112, 190, 20));
  EXPECT_EQ(Find<QCheckBox>("fxk_2")->geometry(), QRect(216, 112, 120, 20));
  EXPECT_EQ(Find<QCheckBox>("fxk_3")->geometry(), QRect(216, 10, 190, 20));

  auto* hint = Find<QLabel>("透明标签1");
  EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width());
  for (const char* name : {"btn_fg", "btn_hb"}) {
    auto* button = Find<QPushButton>(name);
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin, button->width())
        << name;
  }
  for (const char* name : {"dxk_1", "dxk_2"}) {
    ExpectFitsBesideItsMark(Find<QRadioButton>(name), QStyle::PM_ExclusiveIndicatorWidth,
                            QStyle::PM_RadioButtonLabelSpacing);
  }
  for (const char* name : {"fxk_1", "fxk_2", "fxk_3"}) {
    ExpectFitsBesideItsMark(Find<QCheckBox>(name), QStyle::PM_IndicatorWidth,
                            QStyle::PM_CheckBoxLabelSpacing);
  }
}

TEST_P(WindowLanguageTest, SplitsAndMergesWithTheirLinesInTheLanguage) {
  const Speech& s = GetParam();
  const std::string source = MakeFile("backup.zip", 1000);
  Drop(source);
  Find<QComboBox>("zhk_1")->setEditText("3");
  PressAndWait("btn_fg", kSplitJob);
  EXPECT_EQ(Status(), U(s.splitDoneIn) + QString::fromStdString(PartsFolder("backup")));
  EXPECT_EQ(job_log.Get(), Gbk(s.splitDone) + "\r\n" +
                               SplitWrittenLine(5, FromNative(PartsFolder("backup"))) +
                               "\r\nbackup.sfv\r\nbackup.crc\r\nbackup_part3.zip\r\nbackup_part2.zip\r\n" +
                               "backup_part1.zip\r\n" + Gbk(s.splitStarted));
  EXPECT_EQ(Log(), Q(job_log.Get()).replace("\r\n", "\n"));
  // The longest fixed status line (a split beside the program) shows whole
  // in the status bar's message part, which takes the bar's width once the
  // progress bar and the cancel button have gone; a line with a long folder
  // in it is read whole in the message's tooltip.
  auto* bar = Find<StatusBar>("状态条1");
  auto* message = bar->findChild<QLabel*>(QStringLiteral("message"));
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(bar->Progress()->isVisible());
  EXPECT_FALSE(bar->Cancel()->isVisible());
  QCoreApplication::sendPostedEvents();
  EXPECT_LE(message->fontMetrics().horizontalAdvance(Q(SplitDoneStatus("", true))),
            message->contentsRect().width());
  EXPECT_TRUE(message->toolTip().startsWith(Status().mid(1) + "\n")) << message->toolTip().toStdString();

  Drop(PartsFolder("backup") + "/backup_part2.zip");
  PressAndWait("btn_hb", kMergeJob);
  EXPECT_EQ(Status(),
            U(s.mergeDoneIs) + QString::fromStdString(PartsFolder("backup") + "/backup.zip"));
  std::vector<Text> lines = Lines(job_log.Get());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].rfind(Gbk(s.joinedChecked), 0), 0u) << lines[1];
  lines.erase(lines.begin() + 1);
  EXPECT_EQ(lines, (std::vector<Text>{Gbk(s.mergeDone), "backup_part3.zip", "backup_part2.zip",
                                      "backup_part1.zip", Gbk(s.mergeStarted)}));
}

// The words of `text` in the other language: in Chinese, runs of Latin
// letters that are no name of a file kind, unit or key; in English, any
// Chinese letter. The scratch folder's path, a menu entry's mnemonic
// ("(&U)", "&") and its shortcut (after a tab) are no words.
QStringList ForeignWords(QString text, Language language, const QString& scratch) {
  text.remove(QRegularExpression(QRegularExpression::escape(scratch) + QStringLiteral("[^\\s\"]*")));
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\t.*$"),
                                 QRegularExpression::MultilineOption));
  QStringList words;
  if (language == Language::kEnglish) {
    for (const QChar c : text) {
      if (c.unicode() >= 0x2e80) words << QString(c);
    }
    return words;
  }
  static const QStringList allowed = {"zip", "rar", "Zip", "Esc", "KB", "MB", "Ctrl"};
  QRegularExpressionMatchIterator latin =
      QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).globalMatch(text);
  while (latin.hasNext()) {
    const QString word = latin.next().captured();
    if (!allowed.contains(word)) words << word;
  }
  return words;
}

// Every text the user can see speaks the program's language alone: the
// window's controls and tooltips, the questions with their buttons, the
// text fields' context menus (Qt's own texts) and the file chooser.
TEST_P(WindowLanguageTest, ShowsNoWordOfTheOtherLanguage) {
  const Speech& s = GetParam();
  const QString scratch = QString::fromStdString(dir_.string());
  QStringList seen;
  const auto look = [&](QWidget* top) {
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      seen << widget->toolTip() << widget->windowTitle();
      if (auto* label = qobject_cast<QLabel*>(widget)) seen << label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) seen << button->text();
      if (auto* box = qobject_cast<QComboBox*>(widget)) {
        for (int i = 0; i < box->count(); ++i) seen << box->itemText(i);
      }
    }
  };
  // A job's end shows its line and the cancel button has come and gone.
  Drop(MakeFile("backup.zip", 1000));
  PressAndWait("btn_fg", kSplitJob);
  seen << window_->windowTitle();
  look(window_.get());
  seen << Find<StatusBar>("状态条1")->Cancel()->text() << Find<StatusBar>("状态条1")->Cancel()->toolTip();

  for (QLineEdit* field : window_->findChildren<QLineEdit*>()) {
    std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
    for (QAction* action : menu->actions()) seen << action->text();
  }
  std::unique_ptr<QMenu> logMenu(Find<QPlainTextEdit>("bjk_files")->createStandardContextMenu());
  for (QAction* action : logMenu->actions()) seen << action->text();

  // The many-parts question, with its buttons.
  Drop(MakeFile("many.bin", 1500));
  Find<QComboBox>("zhk_1")->setEditText("1500");
  Find<QPushButton>("btn_fg")->click();
  auto* question = window_->findChild<QMessageBox*>(QStringLiteral("manyPartsQuestion"));
  ASSERT_NE(question, nullptr);
  look(question);
  Answer(question, false);

  // The file chooser.
  QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
  WaitUntil([&] { return window_->findChild<QFileDialog*>(QStringLiteral("fileChooser")); });
  auto* chooser = window_->findChild<QFileDialog*>(QStringLiteral("fileChooser"));
  look(chooser);
  QMetaObject::invokeMethod(chooser, "reject");

  QStringList foreign;
  for (const QString& text : seen) {
    for (const QString& word : ForeignWords(text, s.language, scratch)) {
      foreign << word + " (in \"" + text + "\")";
    }
  }
  EXPECT_TRUE(foreign.isEmpty()) << foreign.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest, ::testing::ValuesIn(kSpeeches),
                         [](const ::testing::TestParamInfo<Speech>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qihe::testing
