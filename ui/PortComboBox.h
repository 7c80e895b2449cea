// The port list of the main window.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

// ccbPort: the system's serial ports sorted by name, listed afresh each time the
// list opens so that an adapter plugged in later appears; the selection stays.
class TPortComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TPortComboBox(QWidget* parent = nullptr);

  // Re-lists the ports; names added with AddPort and the selection stay listed.
  void Relist();
  // Lists name (when missing) and selects it.
  void AddPort(const QString& name);

  void showPopup() override;

 private:
  QStringList FExtra;
};
