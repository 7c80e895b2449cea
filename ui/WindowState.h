// What the main window keeps of a run for the next one.
#pragma once

#include <QByteArray>
#include <QString>

// Its place and size (QWidget::saveGeometry), the ID field and the folder of the last
// configuration file.
struct WindowState {
  QByteArray Geometry;  // empty: none stored
  QString Id;
  QString ConfigFolder;
};
