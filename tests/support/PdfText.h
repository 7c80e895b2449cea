// What a PDF's pages say, read back by poppler's pdftotext (Debian's poppler-utils), and a check
// that a row of cells stands on one line of it.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

inline bool HavePoppler() {
  return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// The text as poppler lays it out; info gets what pdfinfo says of the file.
inline QString PdfText(const QString& path, QString& info) {
  QProcess run;
  run.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {path});
  run.waitForFinished(30000);
  info = QString::fromUtf8(run.readAllStandardOutput()) +
         QString::fromUtf8(run.readAllStandardError());
  run.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
            {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
             QStringLiteral("-")});
  run.waitForFinished(30000);
  return QString::fromUtf8(run.readAllStandardOutput());
}

// Each cell of a row in its order on one line of the page (an empty cell is no text at all).
inline bool HasRow(const QString& text, const QStringList& cells) {
  QStringList parts;
  for (const QString& c : cells)
    if (!c.isEmpty()) parts << QRegularExpression::escape(c);
  return QRegularExpression(parts.join(QStringLiteral("[ \\t]+"))).match(text).hasMatch();
}
