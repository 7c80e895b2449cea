// The port list: the system's serial ports sorted by name, plus names the system does not list.
#include "ui/PortComboBox.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QScrollBar>
#include <algorithm>

#include "link/PortAdapter.h"
#include "link/SerialPort.h"
#include "ui/WideText.h"

namespace {

// The order of the system's list, for the names it does not list too.
bool NameBefore(const QString& a, const QString& b) {
  return PortNameBefore(a.toStdString(), b.toStdString());
}

// Whether a port name not listed still names something: a path, or a name under /dev. Windows
// lists every port it has.
bool PortExists([[maybe_unused]] const QString& name) {
#ifdef Q_OS_WIN
  return false;
#else
  if (name.isEmpty()) return false;
  return QFileInfo::exists(name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))
                               ? name
                               : QStringLiteral("/dev/") + name);
#endif
}

}  // namespace

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
  // The system's ports; a name that stays with a device (/dev/serial/by-id/...) goes into the
  // entry's tooltip.
  FSource = [this] {
    QStringList names;
    FAliases.clear();
    for (const SystemPort& port : SystemPorts()) {
      names << QString::fromStdString(port.Name);
      if (!port.ById.empty()) FAliases.insert(names.back(), QString::fromStdString(port.ById));
    }
    return names;
  };
  FAdapterSource = [](const QString& port) {
    const PortAdapter adapter = DescribeAdapter(Narrow(port));
    const QString text = Wide(AdapterText(adapter));
    const QString hint = Wide(AdapterHint(adapter));
    return hint.isEmpty() ? text : text + QLatin1Char('\n') + hint;
  };
  setEditable(false);
  connect(this, &QComboBox::currentIndexChanged, this, &PortComboBox::UpdateToolTip);
}

void PortComboBox::SetPortSource(PortSource source) { FSource = std::move(source); }

void PortComboBox::SetAdapterSource(AdapterSource source) {
  FAdapterSource = std::move(source);
  FAdapters.clear();
  UpdateToolTip();
}

QString PortComboBox::Adapter(const QString& name) {
  if (!FAdapterSource || name.isEmpty()) return QString();
  auto known = FAdapters.constFind(name);
  if (known == FAdapters.cend()) known = FAdapters.insert(name, FAdapterSource(name));
  return *known;
}

void PortComboBox::SetHint(const QString& hint) {
  FHint = hint;
  UpdateToolTip();
}

void PortComboBox::Relist() {
  const QString selected = currentIndex() >= 0 ? currentText() : QString();
  QStringList names = FSource ? FSource() : QStringList();
  // An adapter plugged in afresh under the same name is another one.
  FAdapters.clear();
  names << FExtra;
  if (!selected.isEmpty()) names << selected;
  names.removeDuplicates();
  std::sort(names.begin(), names.end(), NameBefore);

  {
    const QSignalBlocker quiet(this);
    clear();
    addItems(names);
    // The drop-down may be cut by the screen; each entry still shows its name in full.
    for (int i = 0; i < count(); ++i) {
      const auto alias = FAliases.constFind(names[i]);
      QString tip = alias == FAliases.cend() ? names[i] : names[i] + QLatin1Char('\n') + *alias;
      if (const QString adapter = Adapter(names[i]); !adapter.isEmpty())
        tip += QLatin1Char('\n') + adapter;
      setItemData(i, tip, Qt::ToolTipRole);
    }
    setCurrentIndex(selected.isEmpty() ? -1 : findText(selected, Qt::MatchExactly));
  }
  UpdateToolTip();
  if (!FListed) {
    // Outside the blocker: this is a new choice, and it is announced.
    FListed = true;
    if (FStored)
      SelectStoredNow(*FStored);
    else if (currentIndex() < 0 && count() > 0)
      setCurrentIndex(0);
    FStored.reset();
  }
}

void PortComboBox::AddPort(const QString& name) {
  if (name.isEmpty()) return;
  FStored.reset();
  if (!FExtra.contains(name)) FExtra << name;
  if (findText(name, Qt::MatchExactly) < 0) {
    if (FListed) {
      Relist();
    } else {
      // Not listed yet: the system's ports join it at the first listing.
      addItem(name);
      setItemData(count() - 1, name, Qt::ToolTipRole);
    }
  }
  setCurrentIndex(findText(name, Qt::MatchExactly));
}

void PortComboBox::SelectStored(const QString& name) {
  if (FListed)
    SelectStoredNow(name);
  else
    FStored = name;
}

void PortComboBox::SelectStoredNow(const QString& name) {
  const int index = findText(name, Qt::MatchFixedString);  // case-insensitive
  // A name the system does not list (a link under /dev/serial/by-id, a pseudo-terminal) stays the
  // choice while it leads somewhere.
  if (index < 0 && PortExists(name)) return AddPort(name);
  if (index >= 0)
    setCurrentIndex(index);
  else if (count() > 0)
    setCurrentIndex(0);
}

QString PortComboBox::Choice() const {
  if (FStored) return *FStored;
  return currentIndex() < 0 ? QString() : currentText();
}

void PortComboBox::showPopup() {
  Relist();
  // Wider than the box when a name needs it (/dev/serial/by-id/..., a pseudo-terminal).
  QAbstractItemView* list = view();
  int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
  if (count() > maxVisibleItems()) width += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(width);
  QComboBox::showPopup();
}

void PortComboBox::UpdateToolTip() {
  if (currentIndex() < 0) return setToolTip(FHint);
  const QString adapter = Adapter(currentText());
  setToolTip(FHint + QLatin1Char('\n') + currentText() +
             (adapter.isEmpty() ? QString() : QLatin1Char('\n') + adapter));
}
