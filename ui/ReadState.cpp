// Whose values the window shows.
#include "ui/ReadState.h"

#include <QLabel>
#include <QLineEdit>

#include "model/ConfigFile.h"
#include "model/EditChecks.h"
#include "ui/ParamModel.h"
#include "ui/WideText.h"

// The fields, label and model are held by reference, so they must outlive this object.
ReadState::ReadState(QLineEdit& idEdit, QLineEdit& versionEdit, QLabel& sourceLabel,
                     ParamModel& model)
    : FIdEdit(idEdit), FVersionEdit(versionEdit), FSourceLabel(sourceLabel), FModel(model) {}

std::uint32_t ReadState::FieldId() const { return IdFromText(Narrow(FIdEdit.text())); }

QString ReadState::IdText() const { return FIdEdit.text(); }
QString ReadState::CheckField(std::uint32_t& id) const {
  return Wide(CheckIdForRead(Narrow(FIdEdit.text()), id));
}

QString ReadState::VersionText() const { return FVersionEdit.text(); }

// FReadDevice 0 means no device's values are shown, so even a matching ID gives false. After a
// read of device 7, "7" gives true and "8" false; a blank field passes only with templateToo.
bool ReadState::IsRead(bool templateToo) const {
  if (FReadDevice == 0) return false;
  if (templateToo && FIdEdit.text().trimmed().isEmpty()) return true;
  return FieldId() == FReadDevice;
}

void ReadState::ReadDone(std::uint32_t fieldId, const ReadResult& read) {
  if (!read.Ok()) {
    // A file's values are nobody's read: they stay for the next try.
    if (FFileOpen) return;
    // What a failed read did not replace may be another device's: none of it stays.
    return Forget();
  }
  const std::uint32_t id = read.Config.Id;
  // With fieldId 0 the ID field takes the ID that was read. Otherwise the field stays, and the
  // version is cleared if it came from another device (shown from 5, read 7) or from a file, whose
  // version is stored with origin 0 and needs the FFileOpen test.
  if (fieldId == 0) {
    ShowId(id);
    ShowVersion(Wide(read.Config.Version), id);
  } else if (FFileOpen || (FVersionFrom != 0 && FVersionFrom != id)) {
    ShowVersion(QString(), 0);
  }
  // Must precede the reset of FFileOpen, which tells whether FFileId applies.
  FEditsFileId = FFileOpen ? FFileId : 0;
  FFileOpen = false;
  ShowSource(false);
  FReadDevice = id;
  FModel.FillTree(read.Config.Hoses);
}

void ReadState::IdDone(const IdResult& read) {
  if (!read.HasId) return;
  ShowId(read.Id);
  // A failed version query still keeps the new ID but blanks the version. The grid and FReadDevice
  // stay, so IsRead then compares the new ID with the device read earlier.
  ShowVersion(read.VersionCode == ResultCode::Ok ? Wide(read.Version) : QString(), read.Id);
  ShowSource(false);
}

void ReadState::VersionDone(std::uint32_t fieldId, const VersionResult& read) {
  if (fieldId == 0 && read.Id != 0) ShowId(read.Id);
  ShowVersion(read.Ok() ? Wide(read.Version) : QString(), read.Id);
  ShowSource(false);
}

void ReadState::FileOpened(const ConfigFile& file, const QString& name) {
  // IsRead stays false for a file's values, even when the file's ID is in the field.
  FReadDevice = 0;
  FEditsFileId = 0;
  FFileOpen = true;
  FFileId = file.Id;
  if (file.Id != 0)
    ShowId(file.Id);
  else
    FIdEdit.clear();
  ShowVersion(Wide(file.Version), 0);
  FModel.FillTree(file.Hoses);
  FFileName = name;
  ShowSource(true);
}

// The ID field is left as it stands.
void ReadState::Forget() {
  FReadDevice = 0;
  FEditsFileId = 0;
  FFileOpen = false;
  ShowSource(false);
  FModel.Clear();
  ShowVersion(QString(), 0);
}

void ReadState::ShowId(std::uint32_t id) { FIdEdit.setText(QString::number(id)); }

void ReadState::ShowVersion(const QString& version, std::uint32_t id) {
  FVersionEdit.setText(version);
  // An empty version has no origin, so a nonzero FVersionFrom implies a version was shown.
  FVersionFrom = version.isEmpty() ? 0 : id;
}

void ReadState::ShowSource(bool idToo) {
  QString text;
  if (FFileOpen)
    text = (idToo ? QStringLiteral("ID-номер, версия ПО и значения — из файла %1, не из устройства")
                  : QStringLiteral("Значения — из файла %1, не из устройства"))
               .arg(FFileName);
  FSourceLabel.setText(text);
  FSourceLabel.setToolTip(text);
  FSourceLabel.setVisible(!text.isEmpty());
}
