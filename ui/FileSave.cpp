// Writing a whole file at once through QSaveFile.
#include "ui/FileSave.h"

#include <QSaveFile>

// Runs open, write and commit in turn and stops at the first that fails, with its reason in error;
// on success error is left as it was.
bool SaveFileWhole(const QString& path, const QByteArray& bytes, bool inPlaceFallback,
                   QString& error) {
  QSaveFile file(path);
  file.setDirectWriteFallback(inPlaceFallback);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}
