// The yardstick of the start-up benchmark: a minimal Qt Widgets window, timed to its first paint.
//   bench_first_paint_baseline [--label]
// With --label the window shows one line of text: a window with no text at all
// never loads a font, which every real window has to.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

#include "app/FirstPaintProbe.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("first paint"));
  window.resize(600, 445);  // the main window's size
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
    (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("Настройка"), &window));
  new FirstPaintProbe(&window);
  window.show();
  return QApplication::exec();
}
