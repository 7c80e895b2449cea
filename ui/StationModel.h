// The station view's rows: one per device of the station file, with what its last read found
// (both sides' addresses and modes, the version, when) and whether it differs from its last
// backup; the addresses held twice, in the file or as the line reported them, flagged. Knows
// nothing of widgets.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "model/StationFile.h"
#include "session/Station.h"

class StationModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kLabel, kId, kHose1, kHose2, kVersion, kRead, kBackup, kColumns };

  explicit StationModel(QObject* parent = nullptr);

  // A station of its own: every row as the file plans it, nothing read; keepReads: what was read
  // of the devices it has in common with the one before, in the same places, stays.
  void SetStation(StationFile station, bool keepReads = false);
  const StationFile& Station() const { return FStation; }

  // The devices as read at time (its text, "ЧЧ:ММ:СС"), each compared with its backup when the
  // read was.
  void ReadDone(const StationRead& read, const QString& time);
  // Backed up: each device saved holds what its backup does.
  void BackedUp(const StationBackup& backup, const QString& time);
  // Restored: each device confirmed holds its backup; any other is to be read again.
  void Restored(const StationRestore& restore);

  // The last read of a row's device when it succeeded, for the grid; nullptr otherwise.
  const ReadResult* DeviceRead(int row) const;
  // Every address held twice, as "В файле станции: ..." and "На линии: ..." lines.
  QStringList ClashTexts() const;
  // Whether a row's side stands on an address another side holds.
  bool IsClashing(int row, int hose) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    std::optional<ReadResult> Read;  // the last read, ok or not
    QString ReadTime;
    QString Backup;  // "", "нет копии", "совпадает", "отличий: N", ...
  };
  QString HoseText(int row, int hose) const;
  QString BackupText(const BackupCompare& compare) const;
  void FindClashes();
  void Changed();

  StationFile FStation;
  std::vector<Row> FRows;
  std::vector<AddressClash> FPlanClashes;
  std::vector<AddressClash> FLineClashes;
  std::set<std::pair<std::size_t, int>> FClashing;  // (device, hose)
};
