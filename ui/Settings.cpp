// The persisted settings: the store, the readers with defaults, load, save and the answer-timeout
// dialog.
#include "ui/Settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <limits>
#include <optional>

#include "journal/UserEnvironment.h"
#include "link/Channel.h"
#include "model/EditChecks.h"
#include "ui/Dialogs.h"
#include "ui/PortComboBox.h"
#include "ui/RequestBook.h"
#include "ui/WideText.h"

namespace {

// Keeps the operator's choices in a QSettings store that is opened afresh for each load or save.
// CreateSettingsStore picks the store; the overloads that take no store call it and pass the
// result to the ones that do. Numbers and flags are read through ReadInt, which hides the
// difference between a typed registry value and INI text, so a missing or malformed value ends as
// the caller's default. The savers first ask whether the store is writable, then set their values,
// then sync, and report the outcome as a bool.
const QString kPort = QStringLiteral("Port");
const QString kTimeout = QStringLiteral("Timeout");
const QString kEcho = QStringLiteral("Echo");
const QString kVerify = QStringLiteral("Verify");
const QString kLogFile = QStringLiteral("LogFile");
const QString kGeometry = QStringLiteral("Geometry");
const QString kId = QStringLiteral("Id");
const QString kConfigFolder = QStringLiteral("ConfigFolder");
const QString kDefaultPort = QStringLiteral("COM1");
constexpr int kDefaultTimeout = 400;

// The override path, shared by the whole process. The reference returned lets SetSettingsStoreFile
// assign it, and an empty path means no override.
QString& StoreFile() {
  static QString file;
  return file;
}

// The registry keeps a value's kind; an INI file hands every plain value back
// as text (only Qt's in-process cache returns what was written).
bool IsTypedStore(const QSettings& key) {
#ifdef Q_OS_WIN
  // On Windows the native format is the registry, while a portable or test INI file is text even
  // there, so the format decides and not the platform alone.
  return key.format() == QSettings::NativeFormat;
#else
  Q_UNUSED(key);
  return false;
#endif
}

// Gives nullopt both for a missing value and for one of the wrong kind or range, so callers need a
// single fallback.
std::optional<int> ReadInt(const QSettings& key, const QString& name) {
  if (!key.contains(name)) return std::nullopt;
  const QVariant v = key.value(name);
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
      bool ok = false;
      // Widened to 64 bits before the range check: a stored unsigned 4294967295 is refused as too
      // large instead of turning into -1.
      const qlonglong n = v.toLongLong(&ok);
      if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
      return static_cast<int>(n);
    }
    case QMetaType::QString: {
      if (IsTypedStore(key)) return std::nullopt;  // a string value where an integer belongs
      int n = 0;
      // Text that ReadNumber refuses is treated like a missing value, so the default applies and
      // no partly parsed number gets out.
      if (ReadNumber(Narrow(v.toString()), std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max(), n) != NumberRead::Ok)
        return std::nullopt;
      return n;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

QString PortableSettingsFile(const QString& programDir) {
  if (!IsPortableFolder(programDir.toStdString())) return {};
  return QDir(programDir).filePath(QStringLiteral("Parmit214.ini"));
}

// The first match wins: the override file, then the portable INI, then the platform's store. The
// caller owns the object returned.
std::unique_ptr<QSettings> CreateSettingsStore() {
  if (!StoreFile().isEmpty()) return std::make_unique<QSettings>(StoreFile(), QSettings::IniFormat);
  // applicationDirPath needs an application object; before one exists the portable folder is not
  // looked for and the platform's store is used.
  if (QCoreApplication::instance()) {
    // A folder that cannot be written (a locked stick) saves nothing rather than fall back to
    // the registry, as an unwritable store does.
    const QString portable = PortableSettingsFile(QCoreApplication::applicationDirPath());
    if (!portable.isEmpty()) return std::make_unique<QSettings>(portable, QSettings::IniFormat);
  }
#ifdef Q_OS_WIN
  // The machine's key, for every operator; without the rights to write it, the operator's own
  // key (HKCU\Software\Veldo\Parmit214), which reads values it lacks from the machine's.
  auto machine = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                             QStringLiteral("Veldo"), QStringLiteral("Parmit214"));
  // The machine's key does not look into the operator's own, so while it is writable, values saved
  // under HKCU stay unseen.
  if (machine->isWritable()) return machine;
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Veldo"), QStringLiteral("Parmit214"));
#else
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Veldo"), QStringLiteral("Parmit214"));
#endif
}

// Takes effect at the next CreateSettingsStore; a store already open keeps the file it was made
// with.
void SetSettingsStoreFile(const QString& iniFile) { StoreFile() = iniFile; }

bool ReadBoolDef(const QSettings& key, const QString& name, bool def) {
  // Any non-zero number counts as true, so a stored 2 gives true. A value ReadInt refuses gives
  // def, not false.
  const std::optional<int> n = ReadInt(key, name);
  return n ? *n != 0 : def;
}

int ReadIntegerDef(const QSettings& key, const QString& name, int def) {
  return ReadInt(key, name).value_or(def);
}

QString ReadStringDef(const QSettings& key, const QString& name, const QString& def) {
  // Only a missing name is caught here; a stored empty text counts as present and is returned as
  // it is.
  if (!key.contains(name)) return def;
  const QVariant v = key.value(name);
  // An INI text with a comma comes back as a list: not a string value.
  if (v.typeId() != QMetaType::QString) return def;
  return v.toString();
}

void LoadSettings(const QSettings& key, PortComboBox* FPortBox, Channel& channel,
                  QAction* FEchoAction, QAction* FVerifyAction) {
  // Must come before the early return below, or a first start with an empty store would leave the
  // check mark without its default.
  if (FVerifyAction) FVerifyAction->setChecked(ReadBoolDef(key, kVerify, true));
  // One stored value is enough to go on, and the rest then take their defaults: a store with only
  // Echo = 1 selects COM1 and sets 400 ms. With none of the four, the port box and the channel
  // stay as they were made.
  if (!key.contains(kPort) && !key.contains(kTimeout) && !key.contains(kEcho) &&
      !key.contains(kVerify))
    return;

  const QString port = ReadStringDef(key, kPort, kDefaultPort);
  if (FPortBox) FPortBox->SelectStored(port);

  const int timeout = ReadIntegerDef(key, kTimeout, kDefaultTimeout);
  // A time outside the limits is replaced by the default, not moved to the nearest limit.
  channel.SetTimeout(timeout >= kMinTimeoutMs && timeout <= kMaxTimeoutMs ? timeout
                                                                          : kDefaultTimeout);

  const bool echo = ReadBoolDef(key, kEcho, false);
  // The channel and the check mark get the same value, so the menu shows what the channel does.
  channel.SetEchoSuppression(echo);
  if (FEchoAction) FEchoAction->setChecked(echo);
}

void LoadSettings(PortComboBox* FPortBox, Channel& channel, QAction* FEchoAction,
                  QAction* FVerifyAction) {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  LoadSettings(*key, FPortBox, channel, FEchoAction, FVerifyAction);
}

bool SaveSettings(QSettings& key, const PortComboBox* FPortBox, const Channel& channel,
                  const QAction* FVerifyAction) {
  // Asked first, so that a store without write access is given no values at all.
  if (!key.isWritable()) return false;
  key.setValue(kPort, FPortBox ? FPortBox->Choice() : QString());
  // The timeout and the echo flag are taken from the channel, the state in force, and not from the
  // menu. Both are written as int, a kind ReadInt accepts on a typed store too.
  key.setValue(kTimeout, static_cast<int>(channel.ResponseTimeout()));
  key.setValue(kEcho, channel.EchoSuppression() ? 1 : 0);
  if (FVerifyAction) key.setValue(kVerify, FVerifyAction->isChecked() ? 1 : 0);
  // Writes out now; otherwise QSettings would do it later and the status returned below could not
  // tell of a failed write.
  key.sync();
  return key.status() == QSettings::NoError;
}

bool SaveSettings(const PortComboBox* FPortBox, const Channel& channel,
                  const QAction* FVerifyAction) {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  return SaveSettings(*key, FPortBox, channel, FVerifyAction);
}

WindowState LoadWindowState(const QSettings& key) {
  WindowState state;
  // A missing value comes back as an invalid QVariant, which fails the kind check, so Geometry
  // keeps its initial value with no separate test.
  if (const QVariant v = key.value(kGeometry); v.typeId() == QMetaType::QByteArray)
    state.Geometry = v.toByteArray();
  state.Id = ReadStringDef(key, kId, QString());
  state.ConfigFolder = ReadStringDef(key, kConfigFolder, QString());
  return state;
}

// The temporary store lives until the end of the full expression, so the reference passed stays
// valid for the whole call.
WindowState LoadWindowState() { return LoadWindowState(*CreateSettingsStore()); }

// Touches only the window's three names, so the port and the other settings in the same store are
// left alone.
bool SaveWindowState(QSettings& key, const WindowState& state) {
  if (!key.isWritable()) return false;
  key.setValue(kGeometry, state.Geometry);
  key.setValue(kId, state.Id);
  key.setValue(kConfigFolder, state.ConfigFolder);
  key.sync();
  return key.status() == QSettings::NoError;
}

bool SaveWindowState(const WindowState& state) {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  return SaveWindowState(*key, state);
}

QString LoadLogFileName() {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  return ReadStringDef(*key, kLogFile, QString());
}

bool SaveLogFileName(const QString& path) {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  if (!key->isWritable()) return false;
  // Choosing no log removes the name instead of storing an empty text.
  if (path.isEmpty())
    key->remove(kLogFile);
  else
    key->setValue(kLogFile, path);
  key->sync();
  return key->status() == QSettings::NoError;
}

RequestBook LoadRequestBook() {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  RequestBook book;
  // The book reads its own values from the store; the store is closed on return, so the book must
  // not be expected to follow later changes.
  book.Load(*key);
  return book;
}

bool SaveRequestBook(const RequestBook& book) {
  const std::unique_ptr<QSettings> key = CreateSettingsStore();
  if (!key->isWritable()) return false;
  // The book sets its values itself; the sync after it is what makes the status below tell whether
  // they were written.
  book.Store(*key);
  key->sync();
  return key->status() == QSettings::NoError;
}

void QueryResponseTimeout(QWidget* parent, Channel& channel) {
  QString text = QString::number(channel.ResponseTimeout());
  int ms = 0;
  // A value out of range is refused with the range while the dialog stays open for another.
  const auto check = [&ms](const QString& typed) {
    // Judges the text and also leaves the parsed number in ms; an empty answer means the text is
    // accepted.
    return TimeoutFromText(Narrow(typed), ms) ? QString() : Wide(TimeoutRangeText());
  };
  // ms is used only after the dialog returns true, so a cancelled one leaves the timeout alone.
  // The new time goes to the channel, and SaveSettings later takes it from there into the store.
  if (QueryValue(QStringLiteral("Таймаут ожидания ответа"),
                 QStringLiteral("Введите время в миллисекундах, в течение которого программа "
                                "будет ожидать ответ устройства на свои запросы"),
                 text, parent, check))
    channel.SetTimeout(ms);
}
