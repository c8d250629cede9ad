/*
 * Adapts Qt's widgets, events and settings to the shell's own types. Several classes work as event
 * filters: they watch another widget, turn mouse or drop events into signals, and leave what they
 * don't take to normal handling. UiQueue carries functions from other threads to the window's
 * thread, using one lock and a flag that limits wake-ups to one per batch. Text crosses between
 * the program's encoding and Qt's through Q and FromQ.
 */
#include "shell/controls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTranslator>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdint>
#include <utility>

#include "lang/language.h"
#include "platform/codepage.h"
#include "shell/texts.h"

namespace qihe {

// The bytes ToNative returns are decoded as UTF-8; FromQ goes the opposite way through the same
// encoding.
QString Q(const Text& text) { return QString::fromUtf8(ToNative(text)); }

Text FromQ(const QString& text) { return FromNative(text.toUtf8().toStdString()); }

void FollowProgramLanguage() {
  // Set only once a translator is installed, so a non-null pointer means there is one to remove
  // before the language is looked at again.
  static QTranslator* loaded = nullptr;
  if (loaded) {
    QCoreApplication::removeTranslator(loaded);
    delete loaded;
    loaded = nullptr;
  }
  // Returning here after the removal above is what brings Qt's built-in English texts back.
  if (ProgramLanguage() != Language::kChinese || !QCoreApplication::instance()) return;
  auto* translator = new QTranslator;
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
  loaded = translator;
}

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  parts_[0] = new QLabel(this);
  parts_[0]->setFixedWidth(4);
  parts_[1] = new QLabel(this);
  parts_[1]->setObjectName(QStringLiteral("message"));
  // Plain text keeps a message that contains markup characters from being rendered as rich text.
  parts_[1]->setTextFormat(Qt::PlainText);
  // An explicit minimum overrides the label's own hint, so a long message doesn't force the window
  // wider.
  parts_[1]->setMinimumWidth(1);
  addWidget(parts_[0]);
  addWidget(parts_[1], 1);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(100);
  progress_->setMaximumHeight(12);
  addPermanentWidget(progress_);
  progress_->hide();
  cancel_ = new QPushButton(Q(texts().cancelButton), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setToolTip(Q(texts().cancelHint));
  // Clicking the button leaves the keyboard focus where it was.
  cancel_->setFocusPolicy(Qt::NoFocus);
  cancel_->setMaximumHeight(18);
  addPermanentWidget(cancel_);
  cancel_->hide();
  parts_[1]->installEventFilter(this);
}

void StatusBar::ShowJob(bool visible) {
  progress_->setVisible(visible);
  cancel_->setVisible(visible);
}

// The filter only observes: the event still goes on to the label after the signal.
bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parts_[1] && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    emit MessageClicked();
  }
  return QStatusBar::eventFilter(watched, event);
}

// The watched object is also the parent, so the watcher is deleted with it and needs no other
// owner.
ClickWatcher::ClickWatcher(QObject* watched) : QObject(watched) { watched->installEventFilter(this); }

// Qt delivers a double-click as press, release, double-click, release. Clicked is therefore
// emitted at both releases, with Double between them.
bool ClickWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    emit Clicked();
  } else if (event->type() == QEvent::MouseButtonDblClick &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    emit Double();
  }
  return QObject::eventFilter(watched, event);
}

Text SettingsChoiceStore::Get(const std::string& name) const {
  const QSettings settings(QStringLiteral("qihe-splitter"), QStringLiteral("qihe-splitter"));
  return FromQ(settings.value(QStringLiteral("choices/") + QString::fromStdString(name)).toString());
}

void SettingsChoiceStore::Set(const std::string& name, const Text& value) {
  QSettings settings(QStringLiteral("qihe-splitter"), QStringLiteral("qihe-splitter"));
  settings.setValue(QStringLiteral("choices/") + QString::fromStdString(name), Q(value));
}

void StatusBar::SetPartText(int index, const QString& text) {
  if (index >= 0 && index < 2) parts_[index]->setText(text);
}

QString StatusBar::PartText(int index) const {
  return index >= 0 && index < 2 ? parts_[index]->text() : QString();
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) { setScaledContents(true); }

// The pixmap stays null for empty or undecodable bytes, and setting it replaces the earlier
// picture with nothing.
void PictureBox::SetPicture(const Bytes& image) {
  QPixmap pixmap;
  if (!image.empty()) {
    pixmap.loadFromData(image.data(), static_cast<uint>(image.size()));
  }
  setPixmap(pixmap);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QPoint at = event->position().toPoint();
    emit LeftPressed(at.x(), at.y(), static_cast<int>(event->buttons().toInt()));
  }
  QLabel::mousePressEvent(event);
}

DropTarget::DropTarget(QObject* parent) : QObject(parent) {}

void DropTarget::Register(QWidget* window) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Qt's drag enter and drag move events derive from QDropEvent, so one cast serves both.
      auto* drag = static_cast<QDropEvent*>(event);
      // Addresses and texts are taken in; the drop handler says when they
      // are not a local file.
      const QMimeData* mime = drag->mimeData();
      if (mime && (mime->hasUrls() || mime->hasText())) {
        drag->acceptProposedAction();
        return true;
      }
      return false;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QMimeData* mime = drop->mimeData();
      if (!mime || !(mime->hasUrls() || mime->hasText())) return false;
      drop->acceptProposedAction();
      // Dropped text without addresses is sent as an empty list, so the receiver still learns that
      // something was dropped.
      emit Dropped(mime->hasUrls() ? mime->urls() : QList<QUrl>());
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

UiQueue::UiQueue(QObject* parent) : QObject(parent) {
  if (wake_.Handle() >= 0) {
    auto* notifier = new QSocketNotifier(wake_.Handle(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UiQueue::Drain);
  }
}

UiQueue::~UiQueue() = default;

// Only the post that finds no wake-up pending raises one. Three posts before a Drain give one
// wake-up and three functions in the queue.
void UiQueue::Post(std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    wake = !wakePending_;
    wakePending_ = true;
  }
  // One wake-up carries every function posted until Drain runs; the wake-up
  // itself carries no data.
  if (!wake) return;
  if (wake_.Handle() >= 0) {
    wake_.Raise();
  } else {
    // Without a usable handle, Qt's own queued call brings Drain to this object's thread.
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
  }
}

// Functions that Drain has already swapped out no longer count, even while they run.
bool UiQueue::Idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

void UiQueue::Drain() {
  // The signal is cleared before the queue is taken. If it were cleared after the swap, a Post in
  // between could have its wake-up wiped out and its function would wait for a later one.
  wake_.Clear();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wakePending_ = false;
  }
  // The batch runs outside the lock, so a function may call Post itself without deadlock; what it
  // posts runs in a later Drain.
  for (auto& fn : batch) fn();
}

}  // namespace qihe
