#include "shell/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "engine/job/join_page.h"
#include "platform/file.h"
#include "platform/pump.h"
#include "shell/controls.h"
#include "shell/globals.h"
#include "shell/numbers.h"
#include "shell/texts.h"

namespace qihe {
namespace {

// The new widget belongs to its parent, which deletes it. Coordinates are relative to that parent,
// so controls in a group box count from the box's corner.
template <typename Widget>
Widget* Make(QWidget* parent, const char* utf8Name, int x, int y, int w, int h) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromUtf8(utf8Name));
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, std::unique_ptr<ChoiceStore> choices)
    : QMainWindow(parent), choices_(std::move(choices)) {
  FollowProgramLanguage();
  if (!choices_) choices_ = std::make_unique<SettingsChoiceStore>();
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(Q(texts().title));
  QFont small = font();
  small.setPixelSize(12);
  setFont(small);

  MakeFrame();
  MakeSplitControls();
  MakeBottomStrip();
  MakeTopStrip();
  MakeHelpers();
  ConnectHandlers();

  move(kLeft, kTop);
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  behaviour_.UseChoiceStore(choices_.get());
  behaviour_.UseJoinPage(FindJoinPage());
}

// The advertisement, the hint, both groups with the merge button and the log,
// and the status bar, in definition order.
void MainWindow::MakeFrame() {
  const ShellTexts& t = texts();
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);

  // Definition order; group boxes come first here only because Qt needs a
  // parent before its children.
  picture_ = Make<PictureBox>(client, "图片框ad", 432, 8, 328, 432);
  // The picture stays hidden until SetWidth makes the window wider than kWidth.
  picture_->hide();
  hint_ = Make<QLabel>(client, "透明标签1", 16, 144, 416, 32);
  hint_->setText(Q(t.dropHint));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setAttribute(Qt::WA_TranslucentBackground);
  hint_->setToolTip(Q(t.chooseFileHint));
  hint_->setCursor(Qt::PointingHandCursor);
  group2_ = Make<QGroupBox>(client, "分组框2", 16, 168, 416, 136);
  group1_ = Make<QGroupBox>(client, "分组框1", 16, 8, 416, 136);

  mergeButton_ = Make<QPushButton>(group1_, "btn_hb", 312, 32, 80, 80);
  mergeButton_->setText(Q(t.mergeButton));
  logBox_ = Make<QPlainTextEdit>(group2_, "bjk_files", 8, 16, 400, 112);
  logBox_->setReadOnly(true);
  logBox_->setAcceptDrops(false);
  // A text box receives its events through its viewport. With drops refused by both, a file
  // dragged over the log goes up to the window, where the drop target is registered.
  logBox_->viewport()->setAcceptDrops(false);
  logBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Long paths without spaces break inside a word when they would not fit on a line.
  logBox_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

  status_ = new StatusBar(this);
  status_->setObjectName(QString::fromUtf8("状态条1"));
  status_->setFixedHeight(20);
  setStatusBar(status_);
}

// 分组框1's split choices: by count or by size, and the split button.
void MainWindow::MakeSplitControls() {
  const ShellTexts& t = texts();
  sizeBox_ = Make<QLineEdit>(group1_, "bjk_1", 84, 85, 48, 20);
  sizeBox_->setText(QStringLiteral("10"));
  // The size inputs start disabled to match byCount_, which is checked below; EnableModeInputs
  // keeps the two sides opposite afterwards.
  sizeBox_->setEnabled(false);
  sizeBox_->setAcceptDrops(false);
  unitBox_ = Make<QComboBox>(group1_, "zhk_2", 136, 85, 48, 24);
  unitBox_->addItems({QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")});
  unitBox_->setCurrentIndex(2);  // sizes of archives are thought of in MB
  unitBox_->setEnabled(false);
  countBox_ = Make<QComboBox>(group1_, "zhk_1", 84, 37, 100, 20);
  countBox_->setEditable(true);
  countBox_->addItems({"1", "2", "3", "4", "5", "10", "15", "20", "30", "50", "100"});
  countBox_->setCurrentIndex(1);  // "2": the least count that splits anything
  // Pressing Enter on a typed count such as "7" uses it without adding it to the list.
  countBox_->setInsertPolicy(QComboBox::NoInsert);
  countBox_->lineEdit()->setAcceptDrops(false);
  bySize_ = Make<QRadioButton>(group1_, "dxk_2", 16, 80, 64, 32);
  bySize_->setText(Q(t.bySize));
  byCount_ = Make<QRadioButton>(group1_, "dxk_1", 16, 32, 64, 32);
  byCount_->setText(Q(t.byCount));
  byCount_->setChecked(true);
  auto* modes = new QButtonGroup(this);
  modes->addButton(byCount_);
  modes->addButton(bySize_);
  splitButton_ = Make<QPushButton>(group1_, "btn_fg", 216, 32, 80, 80);
  splitButton_->setText(Q(t.splitButton));
}

// The free strip along the bottom of 分组框1: the volumes box, then the
// recovery box and its count.
void MainWindow::MakeBottomStrip() {
  const ShellTexts& t = texts();
  // Off: splits write the set's usual part names unless the user ticks it.
  volumes_ = Make<QCheckBox>(group1_, "fxk_1", 16, 112, 190, 20);
  volumes_->setText(Q(t.volumes));
  // Off, its count unusable until it is ticked: splits write no recovery parts.
  recovery_ = Make<QCheckBox>(group1_, "fxk_2", 216, 112, 120, 20);
  recovery_->setText(Q(t.recovery));
  recoveryCount_ = Make<QLineEdit>(group1_, "bjk_rec", 340, 112, 40, 20);
  recoveryCount_->setText(QStringLiteral("1"));
  recoveryCount_->setMaxLength(3);
  // Typing is limited to digits, and with the length limit to three of them. An empty box also
  // passes, so readers of the text must cope with "".
  recoveryCount_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  recoveryCount_->setEnabled(false);
  recoveryCount_->setAcceptDrops(false);
}

// The free strip along the top of 分组框1, above 分 割 and 合 并: the join
// page box, off unless the user ticks it.
void MainWindow::MakeTopStrip() {
  page_ = Make<QCheckBox>(group1_, "fxk_3", 216, 10, 190, 20);
  page_->setText(Q(texts().pageBox));
}

// The drop target, the timer, the queue from workers and the Esc shortcut.
void MainWindow::MakeHelpers() {
  const ShellTexts& t = texts();
  dropTarget_ = new DropTarget(this);
  dropTarget_->setObjectName(QString::fromUtf8("拖放对象1"));
  timer_ = new QTimer(this);
  timer_->setObjectName(QString::fromUtf8("时钟1"));
  ui_ = new UiQueue(this);
  status_->Progress()->setToolTip(Q(t.cancelHint));
  auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setContext(Qt::WindowShortcut);
  connect(cancel, &QShortcut::activated, this, &MainWindow::OnCancelPressed);
  auto* open = new QShortcut(QKeySequence::Open, this);
  open->setObjectName(QStringLiteral("open"));
  open->setContext(Qt::WindowShortcut);
  connect(open, &QShortcut::activated, this, [this] { behaviour_.OnChooseFile(); });
}

// The controls to their handlers.
void MainWindow::ConnectHandlers() {
  // The mode buttons use clicked, which only a user's action emits, so checking byCount_ in code
  // runs no handler. The recovery box uses toggled, which setChecked emits as well, so behaviour_
  // also hears when ShowChoices changes the tick.
  connect(byCount_, &QRadioButton::clicked, this, &MainWindow::OnCountMode);
  connect(bySize_, &QRadioButton::clicked, this, &MainWindow::OnSizeMode);
  connect(recovery_, &QCheckBox::toggled, this,
          [this](bool ticked) { behaviour_.OnRecoveryToggled(ticked); });
  connect(splitButton_, &QPushButton::clicked, this, &MainWindow::OnSplitPressed);
  connect(mergeButton_, &QPushButton::clicked, this, &MainWindow::OnMergePressed);
  connect(dropTarget_, &DropTarget::Dropped, this, &MainWindow::OnDropped);
  connect(timer_, &QTimer::timeout, this, &MainWindow::OnTimerTick);
  connect(status_, &StatusBar::MessageClicked, this, [this] { behaviour_.OnStatusClicked(); });
  connect(status_->Cancel(), &QPushButton::clicked, this, &MainWindow::OnCancelPressed);
  connect(new ClickWatcher(hint_), &ClickWatcher::Clicked, this,
          [this] { behaviour_.OnChooseFile(); });
  // The viewport is what gets the mouse events of a text box. Once the log has text, a
  // double-click is left to select a word.
  connect(new ClickWatcher(logBox_->viewport()), &ClickWatcher::Double, this, [this] {
    if (logBox_->document()->isEmpty()) behaviour_.OnChooseFile();
  });
  connect(picture_, &PictureBox::LeftPressed, this,
          [this](int x, int y, int keys) { open_advertisement(*this, x, y, keys); });
}

MainWindow::~MainWindow() {
  // An open question answers nothing once the window goes.
  if (manyPartsQuestion_) manyPartsQuestion_->disconnect(this);
  // The base class deletes child dialogs after this class's members are gone, so the signal must
  // not reach behaviour_ through this window any more.
  if (replaceQuestion_) replaceQuestion_->disconnect(this);
  // The vendor requests are abandoned first: nothing more is posted to the queue.
  vendor_.Stop();
  // A job still running is cancelled, and its undoing is waited for, before
  // the window goes; its writes to the controls that are still queued are
  // dropped with the queue. (A closed window gets here with no job running.)
  behaviour_.Shutdown();
}

void MainWindow::OnCreated() {
  behaviour_.OnCreated();
  // The window itself takes the drops, so a file can be let go over child widgets that refuse
  // drops themselves.
  dropTarget_->Register(this);
  // The splitter may not have been made; the folder tip is then left out.
  if (splitter) status_->setToolTip(Q(PartsFolderTip(splitter->PartsRoot())));
  // Long loops on this thread let the window paint and take input through
  // this hook, at most once every 10 ms. Workers never pump.
  SetPumpHook(Throttled([] {
    // A call from another thread, or without an application object, does nothing: Qt's events for
    // the widgets may be processed only on the window's thread.
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
      QCoreApplication::processEvents();
    }
  }));
  // The vendor requests run on their own thread; each update they make comes
  // back to this thread through the queue, in order.
  vendor_.Start([this](VendorUpdate update) {
    // The update is moved into the queued function and gets the window only when Drain runs it. It
    // refers to this window, which is why the destructor stops vendor_ first.
    ui_->Post([this, update = std::move(update)] { update(*this); });
  });
}

void MainWindow::OnCountMode() { behaviour_.OnCountMode(); }

void MainWindow::OnSizeMode() { behaviour_.OnSizeMode(); }

void MainWindow::OnDropped(const QList<QUrl>& urls) {
  // Anything that is not a local file counts as no file.
  std::vector<Text> paths;
  // Each address keeps its place in the list. Dropping a web link and then /d/a.zip gives "" and
  // "/d/a.zip", and dropped text without addresses gives an empty list.
  for (const QUrl& url : urls) {
    paths.push_back(url.isLocalFile() ? FromQ(QFileInfo(url.toLocalFile()).absoluteFilePath())
                                      : Text());
  }
  behaviour_.OnDropped(paths);
}

void MainWindow::TakeFile(const QString& path) { behaviour_.TakeFile(path.toStdString()); }

void MainWindow::OnSplitPressed() { behaviour_.OnSplitPressed(); }

void MainWindow::OnMergePressed() { behaviour_.OnMergePressed(); }

void MainWindow::OnCancelPressed() { behaviour_.OnCancelPressed(); }

void MainWindow::OnTimerTick() { behaviour_.OnTimerTick(); }

// CloseNow comes through here too, since close() sends this event, so OnCloseRequested must agree
// before the window really closes. When it refuses, a question already open is brought to the
// front.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (behaviour_.OnCloseRequested()) {
    QMainWindow::closeEvent(event);
  } else {
    event->ignore();
    if (closeQuestion_) closeQuestion_->raise();
  }
}

void MainWindow::AskClose() {
  Ask(&MainWindow::closeQuestion_, QStringLiteral("closeQuestion"), Q(texts().closeQuestion),
      &WindowBehaviour::OnCloseAnswer);
}

void MainWindow::CloseNow() { close(); }

bool MainWindow::VolumesChosen() const { return volumes_->isChecked(); }

// An unticked box means 0 whatever its count box holds; the text is kept for the next tick.
std::int32_t MainWindow::RecoveryChosen() const {
  return recovery_->isChecked() ? RecoveryCountFromText(FromQ(recoveryCount_->text())) : 0;
}

void MainWindow::EnableRecoveryCount(bool enabled) { recoveryCount_->setEnabled(enabled); }

void MainWindow::AskManyParts(const Text& question) {
  Ask(&MainWindow::manyPartsQuestion_, QStringLiteral("manyPartsQuestion"), Q(question),
      &WindowBehaviour::OnManyPartsAnswer);
}

void MainWindow::AskReplace(const Text& question) {
  Ask(&MainWindow::replaceQuestion_, QStringLiteral("replaceQuestion"), Q(question),
      &WindowBehaviour::OnReplaceAnswer);
}

// Shows a yes-or-no question and returns at once. `open` names the member that points to the
// dialog while it is up, and `answer` the method of behaviour_ that gets the result, so one body
// serves the three questions.
void MainWindow::Ask(QMessageBox* MainWindow::*open, const QString& name, const QString& question,
                     void (WindowBehaviour::*answer)(bool)) {
  auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton,
                              this);
  box->setObjectName(name);
  // The buttons speak the program's language, whatever Qt's translations.
  QPushButton* yesButton = box->addButton(Q(texts().yes), QMessageBox::YesRole);
  yesButton->setObjectName(QStringLiteral("yes"));
  QPushButton* noButton = box->addButton(Q(texts().no), QMessageBox::NoRole);
  noButton->setObjectName(QStringLiteral("no"));
  // Enter and Esc both mean No, so nothing goes ahead unless Yes is chosen.
  box->setDefaultButton(noButton);
  box->setEscapeButton(noButton);
  box->setAttribute(Qt::WA_DeleteOnClose);
  this->*open = box;
  connect(box, &QMessageBox::finished, this, [this, box, open, answer, yesButton] {
    // The button is read while the box still exists; WA_DeleteOnClose removes it later.
    const bool yes = box->clickedButton() == yesButton;
    // The pointer is cleared before the answer is passed on, so the answer may open another
    // question in the same member without having it overwritten.
    this->*open = nullptr;
    (behaviour_.*answer)(yes);
  });
  box->open();
}

// Finished requests alone are not enough: updates they posted may still be waiting in the queue to
// be applied to the window.
bool MainWindow::VendorSettled() const { return vendor_.Finished() && ui_->Idle(); }

QString MainWindow::StatusText() const { return status_->PartText(1); }

void MainWindow::ShowStatus(const Text& text) { status_->SetPartText(1, Q(text)); }

void MainWindow::ShowLog(const Text& log) {
  // The log's lines end in "\r\n"; the box breaks lines at "\n" alone.
  QString shown = Q(log);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  logBox_->setPlainText(shown);
}

void MainWindow::EnableButton(int kind, bool enabled) { Button(kind)->setEnabled(enabled); }

// Exactly one side is usable at a time: the count, or the size with its unit.
void MainWindow::EnableModeInputs(bool byCount) {
  countBox_->setEnabled(byCount);
  sizeBox_->setEnabled(!byCount);
  unitBox_->setEnabled(!byCount);
}

// The bar's range is 0 to 1000, so 455 fills 45.5 percent of it. The value is set even while the
// bar is hidden.
void MainWindow::ShowProgress(bool visible, int permille) {
  status_->ShowJob(visible);
  status_->Progress()->setValue(permille);
}

void MainWindow::ShowStatusTip(const Text& tip) {
  status_->Message()->setToolTip(Q(tip));
  // The hand cursor shows that a click leads somewhere. StatusPlace is read at this moment, so it
  // has to be current before the tip is shown.
  status_->Message()->setCursor(behaviour_.StatusPlace().empty() ? Qt::ArrowCursor
                                                                   : Qt::PointingHandCursor);
}

// Returns while the chooser is still open; OnFileChosen is called later in every case, with ""
// when the user cancels.
void MainWindow::ChooseFile(const Text& title) {
  auto* chooser = new QFileDialog(this, Q(title));
  chooser->setObjectName(QStringLiteral("fileChooser"));
  chooser->setFileMode(QFileDialog::ExistingFile);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  // The chooser starts beside the last dropped file: after /d/a.zip it opens in /d.
  if (!drop_path.empty()) chooser->setDirectory(QFileInfo(Q(drop_path)).absolutePath());
  connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
    const QStringList files = chooser->selectedFiles();
    const bool chosen = result == QDialog::Accepted && !files.isEmpty();
    behaviour_.OnFileChosen(chosen ? FromQ(QFileInfo(files.front()).absoluteFilePath()) : Text());
  });
  chooser->open();
}

void MainWindow::ChooseFolder(const Text& title) {
  auto* chooser = new QFileDialog(this, Q(title));
  chooser->setObjectName(QStringLiteral("folderChooser"));
  chooser->setFileMode(QFileDialog::Directory);
  chooser->setOption(QFileDialog::ShowDirsOnly);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  // As in ChooseFile, cancelling still reports back, with an empty path, so behaviour_ is not left
  // waiting.
  connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
    const QStringList folders = chooser->selectedFiles();
    const bool chosen = result == QDialog::Accepted && !folders.isEmpty();
    behaviour_.OnFolderChosen(chosen ? FromQ(QFileInfo(folders.front()).absoluteFilePath())
                                     : Text());
  });
  chooser->open();
}

Choices MainWindow::ReadChoices() const {
  Choices choices;
  choices.count = FromQ(countBox_->currentText());
  choices.size = FromQ(sizeBox_->text());
  choices.unit = unitBox_->currentIndex();
  choices.volumes = volumes_->isChecked();
  choices.recovery = recovery_->isChecked();
  choices.recoveryCount = FromQ(recoveryCount_->text());
  choices.page = page_->isChecked();
  return choices;
}

void MainWindow::ShowChoices(const Choices& choices) {
  countBox_->setEditText(Q(choices.count));
  sizeBox_->setText(Q(choices.size));
  unitBox_->setCurrentIndex(choices.unit);
  volumes_->setChecked(choices.volumes);
  recovery_->setChecked(choices.recovery);
  recoveryCount_->setText(Q(choices.recoveryCount));
  page_->setChecked(choices.page);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayoutLog();
}

// Fits the log group to the space left in the window. A client area of 800 by 500 without the
// picture gives a right edge of 795 and a bottom of 491, so the group is 779 by 323 and the log
// box 763 by 299. With the picture shown at x 432, the width stays 416 and only the height grows.
void MainWindow::LayoutLog() {
  const QWidget* client = centralWidget();
  // A resize may arrive before MakeFrame has set the central widget, when there is no group to lay
  // out yet.
  if (!client) return;
  const int right = pictureShown_ ? picture_->x() : client->width() - 5;
  const int bottom = client->height() - 9;
  // The lower limits are the sizes MakeFrame gave the group; at 416 by 136 the log box comes out
  // at its first 400 by 112.
  const QRect group(16, 168, std::max(416, right - 16), std::max(136, bottom - 168));
  group2_->setGeometry(group);
  logBox_->setGeometry(8, 16, group.width() - 16, group.height() - 24);
}

void MainWindow::SetTimer(int periodMs) {
  if (periodMs <= 0) {
    // A QTimer with period 0 would fire on every pass of the event loop, so zero and negative
    // periods stop it instead.
    timer_->stop();
  } else {
    timer_->start(periodMs);
  }
}

Text MainWindow::CountText() const { return FromQ(countBox_->currentText()); }

Text MainWindow::SizeText() const { return FromQ(sizeBox_->text()); }

int MainWindow::UnitIndex() const { return unitBox_->currentIndex(); }

void MainWindow::Post(std::function<void()> fn) { ui_->Post(std::move(fn)); }

bool MainWindow::PageChosen() const { return page_->isChecked(); }

void MainWindow::OfferPage(bool usable, const Text& tip) {
  page_->setEnabled(usable);
  page_->setToolTip(Q(tip));
}

// Kinds other than kSplitJob give the merge button.
QPushButton* MainWindow::Button(int kind) const {
  return kind == kSplitJob ? splitButton_ : mergeButton_;
}

std::int32_t MainWindow::Width() const { return width(); }

void MainWindow::SetWidth(std::int32_t width) {
  // The flag is set before the resize, because resizeEvent may run LayoutLog at once and that
  // reads it.
  pictureShown_ = width > kWidth;
  // The minimum changes before the size, as a larger old minimum would stop the window from
  // shrinking back.
  setMinimumWidth(width);
  resize(width, height());
  picture_->setVisible(pictureShown_);
  // Needed when the size did not change, for then no resize event lays out the log.
  LayoutLog();
}

Text MainWindow::Title() const { return FromQ(windowTitle()); }

void MainWindow::SetTitle(const Text& title) { setWindowTitle(Q(title)); }

void MainWindow::SetPicture(const Bytes& image) { picture_->SetPicture(image); }

Text MainWindow::Tag() const { return picture_->Tag(); }

void MainWindow::SetTag(const Text& tag) { picture_->SetTag(tag); }

void MainWindow::OpenAddress(const Text& address) {
  // A folder opens in the file manager; a file never does.
  if (const Text folder = FolderOfAddress(address); !folder.empty()) {
    // A folder that no longer exists is passed over silently, and the address isn't tried as a web
    // address either.
    if (FolderExists(folder)) QDesktopServices::openUrl(QUrl::fromLocalFile(Q(folder)));
    return;
  }
  // Only web addresses reach the browser; a file or a launcher never runs.
  QUrl url(Q(address), QUrl::StrictMode);
  if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https") &&
      !url.host().isEmpty()) {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace qihe
