// The port list of the main window.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// ccbPort: the serial ports sorted by name, listed afresh each time the list
// opens so that an adapter plugged in later appears; the selection stays.
// Listing asks the system (a device scan of some milliseconds), so nothing is
// listed until the first Relist: the window does it once it has been painted.
class PortComboBox : public QComboBox {
  Q_OBJECT

 public:
  // The names to list; the system's ports (SystemPorts) unless set otherwise (tests).
  using PortSource = std::function<QStringList()>;
  // What the system tells of the adapter behind a port, in lines for a tooltip ("" for nothing):
  // AdapterText and AdapterHint of DescribeAdapter unless set otherwise (tests).
  using AdapterSource = std::function<QString(const QString& port)>;

  explicit PortComboBox(QWidget* parent = nullptr);

  void SetPortSource(PortSource source);
  void SetAdapterSource(AdapterSource source);
  // The tooltip: hint, and below it the full name of the chosen port and its adapter; each entry's
  // tooltip names its port and adapter too.
  void SetHint(const QString& hint);

  bool Listed() const { return FListed; }
  // Re-lists the ports; names added with AddPort and the selection stay listed.
  // The first listing selects the stored port (SelectStored), or else the
  // first entry when none is selected.
  void Relist();
  // Lists name (when missing) and selects it; a stored port waiting for the
  // first listing gives way.
  void AddPort(const QString& name);
  // Selects the entry equal to name, letter case ignored; a name not listed that still exists
  // (a path, or a name under /dev) is added and selected; otherwise the first entry. Before the
  // first listing the choice waits for it.
  void SelectStored(const QString& name);
  // The port chosen: the selected entry's name, or the stored one while it
  // waits for the first listing; empty when none.
  QString Choice() const;

  void showPopup() override;

 private:
  void SelectStoredNow(const QString& name);
  void UpdateToolTip();
  // The adapter's lines of a port, asked of the system once a listing.
  QString Adapter(const QString& name);

  PortSource FSource;
  AdapterSource FAdapterSource;
  QHash<QString, QString> FAdapters;
  // Names of the system's ports that stay with the device, by port name.
  QHash<QString, QString> FAliases;
  QStringList FExtra;
  QString FHint;
  std::optional<QString> FStored;
  bool FListed = false;
};
