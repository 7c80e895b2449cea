// Writing a whole file at once, for the terminal's log and the configuration files.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a file beside path and renames it over path, so that a failure leaves the old
// file as it was; error then holds the reason. With inPlaceFallback a file whose folder may not
// be written is overwritten in place instead (and a failure may then leave it cut short).
bool SaveFileWhole(const QString& path, const QByteArray& bytes, bool inPlaceFallback,
                   QString& error);
