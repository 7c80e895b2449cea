// Whose values the window shows: which device's complete read fills the grid and whose version
// "Версия ПО" shows, kept with the ID field so that nothing read from one device passes for
// another's; or a file's values, opened with no device read, until a read takes them as edits.
#pragma once

#include <QString>
#include <cstdint>

#include "session/Session.h"

class QLabel;
class QLineEdit;
class ParamModel;
struct ConfigFile;

class ReadState {
 public:
  ReadState(QLineEdit& idEdit, QLineEdit& versionEdit, QLabel& sourceLabel, ParamModel& model);

  // The ID field as a number; 0 when it holds none.
  std::uint32_t FieldId() const;
  QString IdText() const;
  // The ID field before a read: "" and the ID to read (0: the only device on the line), or
  // "Введен некорректный ID-номер" for a text that names no device, which reads nothing.
  QString CheckField(std::uint32_t& id) const;
  QString VersionText() const;
  // Whether the grid holds a complete read of the device named in the ID field (templateToo: or
  // the field is empty, so nothing names a device).
  bool IsRead(bool templateToo) const;
  // Whether the grid holds a complete read of some device.
  bool HasRead() const { return FReadDevice != 0; }
  // Whether the grid holds a file's values, opened with no device read.
  bool IsFile() const { return FFileOpen; }
  // The ID of the file whose values stand as edits in the grid (0: none, or it names none).
  std::uint32_t EditsFileId() const { return FEditsFileId; }
  // The device whose complete read the grid holds; 0: none.
  std::uint32_t ReadDevice() const { return FReadDevice; }

  // The outcomes of the commands, begun with the ID field saying fieldId. A read that failed, for
  // whatever cause, leaves nothing of an earlier device: the grid and "Версия ПО" are emptied; a
  // file's values stay. A read over a file's values forgets the file's version.
  void ReadDone(std::uint32_t fieldId, const ReadResult& read);
  void IdDone(const IdResult& read);
  void VersionDone(std::uint32_t fieldId, const VersionResult& read);
  // A file opened over the device's read: its values are edits, and its ID is theirs.
  void FileApplied(std::uint32_t fileId) { FEditsFileId = fileId; }
  // A file opened with no device read: the grid, the ID field and "Версия ПО" show the file's,
  // marked as such with its name.
  void FileOpened(const ConfigFile& file, const QString& name);
  // The grid and "Версия ПО" emptied.
  void Forget();

 private:
  void ShowId(std::uint32_t id);
  // "Версия ПО" shows version, read from device id.
  void ShowVersion(const QString& version, std::uint32_t id);
  // The mark of a file's values: with the ID and version too (idToo), or the values alone once
  // the ID and version came from a device; none while the grid is no file's.
  void ShowSource(bool idToo);

  QLineEdit& FIdEdit;
  QLineEdit& FVersionEdit;
  QLabel& FSourceLabel;
  ParamModel& FModel;
  std::uint32_t FReadDevice = 0;  // 0: none
  std::uint32_t FVersionFrom = 0;
  bool FFileOpen = false;
  std::uint32_t FFileId = 0;  // the open file's, while FFileOpen
  QString FFileName;
  std::uint32_t FEditsFileId = 0;
};
