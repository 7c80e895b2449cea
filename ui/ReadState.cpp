// Whose values the window shows.
#include "ui/ReadState.h"

#include <QLineEdit>

#include "model/EditChecks.h"
#include "ui/ParamModel.h"
#include "ui/WideText.h"

ReadState::ReadState(QLineEdit& idEdit, QLineEdit& versionEdit, ParamModel& model)
    : FIdEdit(idEdit), FVersionEdit(versionEdit), FModel(model) {}

std::uint32_t ReadState::FieldId() const { return IdFromText(Narrow(FIdEdit.text())); }

QString ReadState::IdText() const { return FIdEdit.text(); }

QString ReadState::VersionText() const { return FVersionEdit.text(); }

bool ReadState::IsRead(bool templateToo) const {
  if (FReadDevice == 0) return false;
  if (templateToo && FIdEdit.text().trimmed().isEmpty()) return true;
  return FieldId() == FReadDevice;
}

void ReadState::ReadDone(std::uint32_t fieldId, const ReadResult& read) {
  // What a failed read did not replace may be another device's: none of it stays.
  if (!read.Ok()) return Forget();
  const std::uint32_t id = read.Config.Id;
  if (fieldId == 0) {
    ShowId(id);
    ShowVersion(Wide(read.Config.Version), id);
  } else if (FVersionFrom != 0 && FVersionFrom != id) {
    ShowVersion(QString(), 0);
  }
  FReadDevice = id;
  FModel.FillTree(read.Config.Hoses);
}

void ReadState::IdDone(const IdResult& read) {
  if (!read.HasId) return;
  ShowId(read.Id);
  ShowVersion(read.VersionCode == ResultCode::Ok ? Wide(read.Version) : QString(), read.Id);
}

void ReadState::VersionDone(std::uint32_t fieldId, const VersionResult& read) {
  if (fieldId == 0 && read.Id != 0) ShowId(read.Id);
  ShowVersion(read.Ok() ? Wide(read.Version) : QString(), read.Id);
}

void ReadState::Forget() {
  FReadDevice = 0;
  FModel.Clear();
  ShowVersion(QString(), 0);
}

void ReadState::ShowId(std::uint32_t id) { FIdEdit.setText(QString::number(id)); }

void ReadState::ShowVersion(const QString& version, std::uint32_t id) {
  FVersionEdit.setText(version);
  FVersionFrom = version.isEmpty() ? 0 : id;
}
