#include "shell/controls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdint>
#include <utility>

#include "platform/codepage.h"

namespace qihe {

QString Q(const Text& text) { return QString::fromUtf8(ToNative(text)); }

Text FromQ(const QString& text) { return FromNative(text.toUtf8().toStdString()); }

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  parts_[0] = new QLabel(this);
  parts_[0]->setFixedWidth(4);
  parts_[1] = new QLabel(this);
  parts_[1]->setObjectName(QStringLiteral("message"));
  parts_[1]->setTextFormat(Qt::PlainText);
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
}

void StatusBar::SetPartText(int index, const QString& text) {
  if (index >= 0 && index < 2) parts_[index]->setText(text);
}

QString StatusBar::PartText(int index) const {
  return index >= 0 && index < 2 ? parts_[index]->text() : QString();
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) { setScaledContents(true); }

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
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
  }
}

bool UiQueue::Idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

void UiQueue::Drain() {
  wake_.Clear();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wakePending_ = false;
  }
  for (auto& fn : batch) fn();
}

}  // namespace qihe
