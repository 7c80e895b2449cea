// The port list: the system's serial ports sorted by name, plus names the system does not list.
#include "PortComboBox.h"

#include <QCollator>
#include <QSerialPortInfo>
#include <algorithm>

TPortComboBox::TPortComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  Relist();
  if (count() > 0) setCurrentIndex(0);
}

void TPortComboBox::Relist() {
  const QString selected = currentIndex() >= 0 ? currentText() : QString();
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
  names << FExtra;
  if (!selected.isEmpty()) names << selected;
  names.removeDuplicates();
  QCollator byName;
  byName.setNumericMode(true);  // COM2 before COM10
  std::sort(names.begin(), names.end(), byName);

  const QSignalBlocker quiet(this);
  clear();
  addItems(names);
  setCurrentIndex(selected.isEmpty() ? -1 : findText(selected, Qt::MatchExactly));
}

void TPortComboBox::AddPort(const QString& name) {
  if (name.isEmpty()) return;
  if (!FExtra.contains(name)) FExtra << name;
  if (findText(name, Qt::MatchExactly) < 0) Relist();
  setCurrentIndex(findText(name, Qt::MatchExactly));
}

void TPortComboBox::showPopup() {
  Relist();
  QComboBox::showPopup();
}
