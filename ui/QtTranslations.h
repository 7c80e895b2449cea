// Qt's own texts in Russian: file dialogs, message-box buttons, text-field context menus.
#pragma once

// Loads qtbase_ru from Qt's translations folder (QLibraryInfo::TranslationsPath; Debian's
// qt6-translations-l10n) into the application, once. False when it is not there: Qt's texts then
// stay English and nothing else changes.
bool LoadQtTranslations();
