// Qt's own texts in Russian.
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool LoadQtTranslations() {
  static QTranslator* translator = nullptr;
  if (translator) return true;
  auto* candidate = new QTranslator(QCoreApplication::instance());
  // Qt's own folder where Qt is installed (Debian); beside the program where Qt came with it
  // (the Windows install folder).
  const auto load = [candidate](const QString& folder) {
    return candidate->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                           QStringLiteral("_"), folder);
  };
  if (!(load(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations"))) ||
      !QCoreApplication::installTranslator(candidate)) {
    delete candidate;
    return false;
  }
  translator = candidate;
  return true;
}
