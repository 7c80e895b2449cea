// Writing a whole file at once, for the terminal's text and the configuration files.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes as the file at path through WriteAtomicFile: beside the old file, synced, then
// renamed over it, so that a failure at any byte leaves the old file as it was; error then holds
// the system's reason with its number.
bool SaveFileWhole(const QString& path, const QByteArray& bytes, QString& error);
// The same, for the callers of the former in-place fallback, which is gone: a file is never
// overwritten in place, whatever inPlaceFallback says.
inline bool SaveFileWhole(const QString& path, const QByteArray& bytes, bool inPlaceFallback,
                          QString& error) {
  (void)inPlaceFallback;
  return SaveFileWhole(path, bytes, error);
}
