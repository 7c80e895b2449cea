// For the start-up benchmark: prints when a window's first paint has been drawn, then quits.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <chrono>
#include <cstdio>

// Watches window; once its first paint is done (the queued call runs after the
// whole frame), prints "first-paint <microseconds of steady_clock>" and quits.
class FirstPaintProbe : public QObject {
 public:
  explicit FirstPaintProbe(QWidget* window) : QObject(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !FSeen) {
      FSeen = true;
      QMetaObject::invokeMethod(
          this,
          [] {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            std::printf("first-paint %lld\n", static_cast<long long>(us.count()));
            std::fflush(stdout);
            QCoreApplication::quit();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool FSeen = false;
};
