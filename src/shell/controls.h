#pragma once
// The window's own kinds of control: the status bar with numbered parts, the
// picture box, the drop target and the queue that carries a worker's writes
// to the window's thread.

#include <QLabel>
#include <QList>
#include <QObject>
#include <QStatusBar>
#include <QUrl>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/types.h"
#include "platform/wake.h"
#include "shell/choices.h"

class QProgressBar;
class QPushButton;

namespace qihe {

// A program text as a Qt string, and back.
QString Q(const Text& text);
Text FromQ(const QString& text);

// Qt's own texts (the buttons and context menus it makes) in the program's
// language: loads Qt's translations for it, or none for English. Called
// again after the language changes.
void FollowProgramLanguage();

// A status bar made of parts addressed by index. Part 0 is a narrow part at
// the left, part 1 the message part, which reports a click; the progress bar
// and the cancel button ("cancel") sit at the right while a job runs.
class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr);
  void SetPartText(int index, const QString& text);
  QString PartText(int index) const;
  QLabel* Message() const { return parts_[1]; }
  QProgressBar* Progress() const { return progress_; }
  QPushButton* Cancel() const { return cancel_; }
  // Shows or hides the progress bar with its cancel button.
  void ShowJob(bool visible);

 signals:
  void MessageClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* parts_[2];
  QProgressBar* progress_;
  QPushButton* cancel_;
};

// Emits Clicked when the left mouse button is released over, or Double
// when it is double-clicked on, the object it watches.
class ClickWatcher : public QObject {
  Q_OBJECT
 public:
  explicit ClickWatcher(QObject* watched);

 signals:
  void Clicked();
  void Double();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The user's choices kept by QSettings ("qihe-splitter"), per user.
class SettingsChoiceStore : public ChoiceStore {
 public:
  Text Get(const std::string& name) const override;
  void Set(const std::string& name, const Text& value) override;
};

// A picture box: shows an image given as the bytes of an image file, keeps a
// tag text, and reports a press of the left mouse button.
class PictureBox : public QLabel {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);
  void SetPicture(const Bytes& image);  // undecodable bytes leave the box empty
  const Text& Tag() const { return tag_; }
  void SetTag(const Text& tag) { tag_ = tag; }

 signals:
  void LeftPressed(int x, int y, int keys);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Text tag_;
};

// Takes the files dropped on the widget it is registered on.
class DropTarget : public QObject {
  Q_OBJECT
 public:
  explicit DropTarget(QObject* parent = nullptr);
  void Register(QWidget* window);

 signals:
  void Dropped(const QList<QUrl>& urls);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Runs functions on the window's thread, in the order they were posted.
// Post may be called from any thread; the functions run from the window's
// event loop. The queue is a plain locked list, so everything a function
// captures is handed over under that lock. The window's thread is woken
// through a WakeSignal watched by a socket notifier, so a worker never calls
// into Qt at all.
class UiQueue : public QObject {
  Q_OBJECT
 public:
  explicit UiQueue(QObject* parent = nullptr);
  ~UiQueue() override;
  void Post(std::function<void()> fn);
  // Nothing posted waits to run.
  bool Idle();

 private slots:
  void Drain();

 private:
  WakeSignal wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wakePending_ = false;
};

}  // namespace qihe
