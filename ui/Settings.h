// The persisted settings (port, answer timeout, echo suppression, the checked write, the exchange
// log's file, the window's place and size, the last ID and the configuration files' folder): where
// they live and how they load.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "ui/WindowState.h"

class QAction;
class QSettings;
class QWidget;
class Channel;
class PortComboBox;
class RequestBook;

// The store of the values. On Windows the registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\Veldo\Parmit214, or, where the operator may not write it,
// HKEY_CURRENT_USER\Software\Veldo\Parmit214 falling back to the machine's values as the
// Linux store does; elsewhere the user's own configuration (~/.config/Veldo/Parmit214.conf on
// Linux, read over /etc/xdg/Veldo/Parmit214.conf), because an operator there has no writable
// machine-wide store.
// A portable folder (packaging/windows/Parmit214.portable beside the program) takes the place
// of both: the settings live in Parmit214.ini beside the program, and nothing goes to the
// registry or the user's profile.
std::unique_ptr<QSettings> CreateSettingsStore();

// The INI file of a portable folder: programDir/Parmit214.ini when the marker file
// programDir/Parmit214.portable is there, else "".
QString PortableSettingsFile(const QString& programDir);

// The device journal of a portable folder goes beside the program too: JournalFolder
// (journal/UserEnvironment), the one both front ends take.

// Points CreateSettingsStore at an INI file of the caller's (tests); an empty
// path gives the platform's store back.
void SetSettingsStoreFile(const QString& iniFile);

// Each returns the stored value, or def when the value is missing or does not
// read as its kind. A text store keeps no types, so there an integer must be
// the strict decimal text of a 32-bit number; a typed store (the registry)
// must hold a 32-bit integer value.
bool ReadBoolDef(const QSettings& key, const QString& name, bool def);
int ReadIntegerDef(const QSettings& key, const QString& name, int def);
QString ReadStringDef(const QSettings& key, const QString& name, const QString& def);

// Applies the stored values: the check mark of FVerifyAction ("Проверять запись", value "Verify",
// on by default, so a first start checks what it writes; may be null); then, unless the store
// holds none of the others, selects the port in FPortBox (letter case ignored;
// the first entry when the stored one is not listed; before the ports are
// listed the choice waits for the list), sets the channel's answer
// timeout (the default 400 for one outside kMinTimeoutMs to kMaxTimeoutMs) and echo suppression and
// the check mark of FEchoAction (may be null). Never fails outward.
void LoadSettings(const QSettings& key, PortComboBox* FPortBox, Channel& channel,
                  QAction* FEchoAction, QAction* FVerifyAction = nullptr);
// The same, on the platform's store.
void LoadSettings(PortComboBox* FPortBox, Channel& channel, QAction* FEchoAction,
                  QAction* FVerifyAction = nullptr);

// Writes the values (Timeout, Echo and Verify as 32-bit integers; Verify only when FVerifyAction is
// given; Port as the port chosen in FPortBox). Returns false when the store could not be written;
// the caller stays silent about it.
bool SaveSettings(QSettings& key, const PortComboBox* FPortBox, const Channel& channel,
                  const QAction* FVerifyAction = nullptr);
bool SaveSettings(const PortComboBox* FPortBox, const Channel& channel,
                  const QAction* FVerifyAction = nullptr);

// The window's state (ui/WindowState.h) as values "Geometry", "Id" and "ConfigFolder"; written
// when the window closes, as the values above are.
WindowState LoadWindowState(const QSettings& key);
WindowState LoadWindowState();
bool SaveWindowState(QSettings& key, const WindowState& state);
bool SaveWindowState(const WindowState& state);

// The file the exchange log is written to ("LogFile", text; "" or missing: none). Saved when the
// operator chooses it, not at exit, so that a run that ends abnormally keeps it too.
QString LoadLogFileName();
bool SaveLogFileName(const QString& path);

// The hand-typed requests kept ("RequestHistory", "SavedRequests"): read when "Отправить
// запрос..." opens, written as soon as they change, so that every window and the next start share
// them.
RequestBook LoadRequestBook();
bool SaveRequestBook(const RequestBook& book);

// "Таймаут ожидания ответа...": asks for the answer timeout and applies a valid
// answer at once; anything but a whole number from kMinTimeoutMs to kMaxTimeoutMs is refused
// with a warning that names the range, and the dialog stays open.
void QueryResponseTimeout(QWidget* parent, Channel& channel);
