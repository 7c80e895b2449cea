// Writing a whole file at once, through the atomic writer below the windows.
#include "ui/FileSave.h"

#include <string>
#include <string_view>

#include "common/AtomicFile.h"

bool SaveFileWhole(const QString& path, const QByteArray& bytes, QString& error) {
  std::string reason;
  const bool saved = WriteAtomicFile(
      path.toStdString(),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), reason);
  error = QString::fromStdString(reason);
  return saved;
}
