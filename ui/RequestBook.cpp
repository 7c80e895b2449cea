// The hand-typed requests kept: the last ones sent and the saved ones, in and out of the settings.
#include "ui/RequestBook.h"

#include <QSettings>
#include <algorithm>
#include <optional>

#include "ui/Settings.h"

namespace {

// Keeps two lists of requests in memory, a recent one ordered by last use and a saved one ordered
// by name, and copies them to and from QSettings arrays. Load passes saved entries through Save,
// so stored names obey the same rules as typed ones. Both arrays share the address and command
// keys; only saved entries carry a name.
const QString kRecent = QStringLiteral("RequestHistory");
const QString kSaved = QStringLiteral("SavedRequests");
const QString kAddress = QStringLiteral("Address");
const QString kCommand = QStringLiteral("Command");
const QString kName = QStringLiteral("Name");

// The request of the array entry the store stands in, when it reads as one.
std::optional<TypedRequest> ReadRequest(const QSettings& store) {
  // The default of -1 lies outside 0 to 255, so an entry with no address is refused below.
  const int address = ReadIntegerDef(store, kAddress, -1);
  const QString command = ReadStringDef(store, kCommand, QString());
  if (address < 0 || address > 255 || command.isEmpty()) return std::nullopt;
  return TypedRequest{address, command};
}

void WriteRequest(QSettings& store, const TypedRequest& request) {
  store.setValue(kAddress, request.Address);
  store.setValue(kCommand, request.Command);
}

}  // namespace

void RequestBook::Sent(const TypedRequest& request) {
  // Removed before it is prepended, so the list holds it once: sending C with A, B, C kept gives
  // C, A, B.
  FRecent.removeAll(request);
  FRecent.prepend(request);
  while (FRecent.size() > kMaxRecent) FRecent.removeLast();
}

void RequestBook::Save(const QString& name, const TypedRequest& request) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return;
  // Takes out an entry of the same name first, so that saving replaces it, in its new spelling.
  Remove(trimmed);
  const SavedRequest saved{trimmed, request};
  const auto at = std::lower_bound(FSaved.begin(), FSaved.end(), saved,
                                   [](const SavedRequest& a, const SavedRequest& b) {
                                     // Must stay the ordering the list already has, or lower_bound
                                     // finds a wrong place. With alpha and gamma saved, Beta goes
                                     // between them.
                                     return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
                                   });
  FSaved.insert(at, saved);
}

void RequestBook::Remove(const QString& name) {
  FSaved.removeIf([name = name.trimmed()](const SavedRequest& s) {
    return s.Name.compare(name, Qt::CaseInsensitive) == 0;
  });
}

void RequestBook::Load(QSettings& store) {
  FRecent.clear();
  FSaved.clear();
  const int recent = store.beginReadArray(kRecent);
  // The limit counts accepted entries, so unreadable or repeated ones use up no room.
  for (int i = 0; i < recent && FRecent.size() < kMaxRecent; ++i) {
    store.setArrayIndex(i);
    if (const std::optional<TypedRequest> r = ReadRequest(store); r && !FRecent.contains(*r))
      FRecent << *r;
  }
  store.endArray();
  const int saved = store.beginReadArray(kSaved);
  for (int i = 0; i < saved; ++i) {
    store.setArrayIndex(i);
    if (const std::optional<TypedRequest> r = ReadRequest(store))
      Save(ReadStringDef(store, kName, QString()), *r);
  }
  store.endArray();
}

void RequestBook::Store(QSettings& store) const {
  // Rewritten whole, so that no entry of a longer list before is left behind.
  store.remove(kRecent);
  store.beginWriteArray(kRecent, static_cast<int>(FRecent.size()));
  for (int i = 0; i < FRecent.size(); ++i) {
    store.setArrayIndex(i);
    WriteRequest(store, FRecent[i]);
  }
  store.endArray();
  store.remove(kSaved);
  store.beginWriteArray(kSaved, static_cast<int>(FSaved.size()));
  for (int i = 0; i < FSaved.size(); ++i) {
    store.setArrayIndex(i);
    store.setValue(kName, FSaved[i].Name);
    WriteRequest(store, FSaved[i].Request);
  }
  store.endArray();
}
