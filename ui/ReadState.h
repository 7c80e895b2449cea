// Whose values the window shows: which device's complete read fills the grid and whose version
// "Версия ПО" shows, kept with the ID field so that nothing read from one device passes for
// another's.
#pragma once

#include <QString>
#include <cstdint>

#include "session/Session.h"

class QLineEdit;
class ParamModel;

class ReadState {
 public:
  ReadState(QLineEdit& idEdit, QLineEdit& versionEdit, ParamModel& model);

  // The ID field as a number; 0 when it holds none.
  std::uint32_t FieldId() const;
  QString VersionText() const;
  // Whether the grid holds a complete read of the device named in the ID field (templateToo: or
  // the field is empty, so nothing names a device).
  bool IsRead(bool templateToo) const;
  // Whether the grid holds a complete read of some device.
  bool HasRead() const { return FReadDevice != 0; }
  // The device whose complete read the grid holds; 0: none.
  std::uint32_t ReadDevice() const { return FReadDevice; }

  // The outcomes of the commands, begun with the ID field saying fieldId. A read that failed, for
  // whatever cause, leaves nothing of an earlier device: the grid and "Версия ПО" are emptied.
  void ReadDone(std::uint32_t fieldId, const ReadResult& read);
  void IdDone(const IdResult& read);
  void VersionDone(std::uint32_t fieldId, const VersionResult& read);
  // The grid and "Версия ПО" emptied.
  void Forget();

 private:
  void ShowId(std::uint32_t id);
  // "Версия ПО" shows version, read from device id.
  void ShowVersion(const QString& version, std::uint32_t id);

  QLineEdit& FIdEdit;
  QLineEdit& FVersionEdit;
  ParamModel& FModel;
  std::uint32_t FReadDevice = 0;  // 0: none
  std::uint32_t FVersionFrom = 0;
};
