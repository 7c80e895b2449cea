// Answers the next modal dialog of a test once it is on screen (exec() blocks the test meanwhile).
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Polls until a visible modal widget of type T is active, then hands it to act
// once. Gives up after timeoutMs; Cancel() stops it early.
class ModalDriver : public QObject {
 public:
  template <class T>
  static QPointer<ModalDriver> When(std::function<void(T*)> act, int timeoutMs = 10000) {
    auto* d = new ModalDriver(timeoutMs);
    d->FAct = [act](QWidget* w) {
      if (auto* t = qobject_cast<T*>(w)) {
        act(t);
        return true;
      }
      return false;
    };
    return d;
  }
  static void Cancel(const QPointer<ModalDriver>& d) {
    if (d) d->deleteLater();
  }

 private:
  explicit ModalDriver(int timeoutMs) : FDeadline(timeoutMs) {
    FTimer.setInterval(5);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (FDone) return;
      if (w && w->isVisible() && FAct(w)) {
        FDone = true;
        deleteLater();
      } else if (FDeadline.hasExpired()) {
        deleteLater();
      }
    });
    FTimer.start();
  }
  QTimer FTimer;
  QDeadlineTimer FDeadline;
  std::function<bool(QWidget*)> FAct;
  bool FDone = false;
};
