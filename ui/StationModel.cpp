// The station view's rows: each device as planned, as last read, and against its backup.
#include "ui/StationModel.h"

#include <QBrush>
#include <QColor>

#include "model/EditChecks.h"
#include "ui/WideText.h"

// Shows a station as a table with a row per device, joining the plan in the station file with what
// reads, backups and restores reported. SetStation makes the rows; ReadDone, BackedUp and Restored
// then update them by position, so their results must be in the station file's device order. Each
// update recomputes the address clashes before the views are told to repaint. FStation.Devices and
// FRows must keep the same length, because data() indexes both with one row number.
StationModel::StationModel(QObject* parent) : QAbstractTableModel(parent) {}

void StationModel::SetStation(StationFile station, bool keepReads) {
  beginResetModel();
  std::vector<Row> rows(station.Devices.size());
  // A read is kept only where both the place and the Id agree. With devices 5, 7, 9 replaced by 5,
  // 9, row 0 keeps its read, while row 1 compares 9 with 7 and starts empty.
  for (std::size_t d = 0; keepReads && d < rows.size() && d < FRows.size(); ++d)
    if (station.Devices[d].Id == FStation.Devices[d].Id) rows[d] = FRows[d];
  // Replaced only after the loop, which still needs the old station's Ids.
  FStation = std::move(station);
  FRows = std::move(rows);
  // Done inside the reset, so views that ask again after it find flags that match the new rows.
  FindClashes();
  endResetModel();
}

void StationModel::ReadDone(const StationRead& read, const QString& time) {
  // A refused run leaves the rows as they were.
  if (read.Refused) return;
  for (std::size_t d = 0; d < FRows.size() && d < read.Devices.size(); ++d) {
    Row& row = FRows[d];
    // A failed read replaces an earlier good one too, so the grid shows the failure and not old
    // addresses.
    row.Read = read.Devices[d];
    row.ReadTime = time;
    // Backups may be shorter than Devices; a device with no comparison, or whose read failed, gets
    // an empty text.
    row.Backup =
        d < read.Backups.size() && read.Devices[d].Ok() ? BackupText(read.Backups[d]) : QString();
  }
  FindClashes();
  Changed();
}

void StationModel::BackedUp(const StationBackup& backup, const QString& time) {
  if (backup.Refused) return;
  for (std::size_t d = 0; d < FRows.size() && d < backup.Devices.size(); ++d) {
    const DeviceBackup& b = backup.Devices[d];
    Row& row = FRows[d];
    // Keeps only the read part of the backup result, so the row looks as it does after ReadDone.
    row.Read = static_cast<const ReadResult&>(b);
    row.ReadTime = time;
    if (b.Ok())
      row.Backup =
          b.FileError.empty() ? QStringLiteral("совпадает") : QStringLiteral("не сохранена");
  }
  FindClashes();
  Changed();
}

void StationModel::Restored(const StationRestore& restore) {
  if (restore.Refused) return;
  for (std::size_t d = 0; d < FRows.size() && d < restore.Devices.size(); ++d) {
    const DeviceRestore& r = restore.Devices[d];
    Row& row = FRows[d];
    if (r.Confirmed) {
      row.Backup = QStringLiteral("совпадает");
      continue;
    }
    // What the device holds now is not known for sure: the grid must not show an old read.
    row.Read.reset();
    row.ReadTime.clear();
    row.Backup.clear();
  }
  FindClashes();
  Changed();
}

// The pointer goes into FRows, so use it before the next update or SetStation. A row out of range,
// such as -1, gives nullptr.
const ReadResult* StationModel::DeviceRead(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= FRows.size()) return nullptr;
  const std::optional<ReadResult>& read = FRows[static_cast<std::size_t>(row)].Read;
  return read && read->Ok() ? &*read : nullptr;
}

QStringList StationModel::ClashTexts() const {
  QStringList texts;
  for (const AddressClash& c : FPlanClashes)
    texts << QStringLiteral("В файле станции: ") + Wide(ClashText(c, FStation));
  for (const AddressClash& c : FLineClashes)
    texts << QStringLiteral("На линии: ") + Wide(ClashText(c, FStation));
  return texts;
}

// hose counts from 0 here. A negative row becomes a huge index that is not in the set, so the
// answer is false.
bool StationModel::IsClashing(int row, int hose) const {
  return FClashing.count({static_cast<std::size_t>(row), hose}) != 0;
}

int StationModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int StationModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant StationModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const auto d = static_cast<std::size_t>(index.row());
  const StationDevice& device = FStation.Devices[d];
  const Row& row = FRows[d];
  const bool hose = index.column() == kHose1 || index.column() == kHose2;
  // Also 0 for columns that are not hoses, so h means something only together with the hose flag.
  const int h = index.column() == kHose2 ? 1 : 0;
  if (role == Qt::BackgroundRole && hose && IsClashing(index.row(), h))
    return QBrush(QColor(255, 200, 200));
  // The tooltip lists the whole station's clashes, not just the one this cell is in.
  if (role == Qt::ToolTipRole && hose && IsClashing(index.row(), h)) return ClashTexts().join('\n');
  if (role != Qt::DisplayRole) return QVariant();
  switch (index.column()) {
    case kLabel:
      return Wide(device.Label);
    case kId:
      return QString::number(device.Id);
    case kHose1:
    case kHose2:
      return HoseText(index.row(), h);
    case kVersion:
      return row.Read && row.Read->Ok() ? Wide(row.Read->Config.Version) : QString();
    case kRead:
      if (!row.Read) return QString();
      // A failed read shows its message in place of the time.
      return row.Read->Ok() ? row.ReadTime : Wide(row.Read->Message);
    case kBackup:
      return row.Backup;
    default:
      return QVariant();
  }
}

QVariant StationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
  // The captions must stand in the order of Column; a column added there needs its caption at the
  // same place here.
  static const char* const kCaptions[kColumns] = {
      "Устройство", "ID-номер", "Рукав 1", "Рукав 2", "Версия ПО", "Считано", "Резервная копия"};
  return section >= 0 && section < kColumns ? QString::fromUtf8(kCaptions[section]) : QVariant();
}

// Starts from the planned address and replaces it once a good read is there: planned 5 and found 7
// gives 7, the mode's name and "(в файле станции: 5)".
QString StationModel::HoseText(int row, int hose) const {
  const auto d = static_cast<std::size_t>(row);
  const auto h = static_cast<std::size_t>(hose);
  const std::uint8_t planned = FStation.Devices[d].Addrs[h];
  const std::optional<ReadResult>& read = FRows[d].Read;
  QString text = QString::number(planned);
  if (read && read->Ok()) {
    const Hose& found = read->Config.Hoses[h];
    text = QString::number(found.Addr) + QStringLiteral(", ") + Wide(ModeName(found.Mode));
    if (found.Addr != planned) text += QStringLiteral(" (в файле станции: %1)").arg(planned);
  }
  // Said in words too: a colour alone reaches no screen reader.
  if (IsClashing(row, hose)) text += QStringLiteral(" - адрес у нескольких рукавов");
  return text;
}

// The order matters: an empty Diffs means a match only once the copy is known to exist and to be
// readable.
QString StationModel::BackupText(const BackupCompare& compare) const {
  if (!compare.Found) return QStringLiteral("нет копии");
  if (!compare.Error.empty()) return QStringLiteral("копия не читается");
  if (compare.Diffs.empty()) return QStringLiteral("совпадает");
  return QStringLiteral("отличий: %1").arg(compare.Diffs.size());
}

// Clashes in the file and on the line are kept apart for ClashTexts, then merged in FClashing for
// the cell flags.
void StationModel::FindClashes() {
  FPlanClashes = PlanClashes(FStation);
  std::vector<SideAddress> found;
  for (std::size_t d = 0; d < FRows.size(); ++d) {
    const std::optional<ReadResult>& read = FRows[d].Read;
    // An unread device adds nothing to the line's addresses; its planned ones are not used in
    // their place.
    if (!read || !read->Ok()) continue;
    for (int h = 0; h < 2; ++h)
      found.push_back(SideAddress{d, h, read->Config.Hoses[static_cast<std::size_t>(h)].Addr});
  }
  // The :: picks the free function; the bare name would mean this member, which takes no
  // arguments.
  FLineClashes = ::FindClashes(found);
  FClashing.clear();
  for (const auto* clashes : {&FPlanClashes, &FLineClashes})
    for (const AddressClash& clash : *clashes)
      for (const SideAddress& side : clash.Sides) FClashing.insert({side.Device, side.Hose});
}

void StationModel::Changed() {
  // Covers the whole table, because one device's new address can set or clear a flag in another
  // row. With no rows there is no valid last index, so nothing is emitted.
  if (!FRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}
