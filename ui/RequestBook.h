// The requests typed by hand that "Отправить запрос..." keeps: the last ones sent and a named list
// of saved ones, both in the settings.
#pragma once

#include <QList>
#include <QString>

class QSettings;

// An address and a command text as the operator typed them.
struct TypedRequest {
  int Address = 1;
  QString Command;
  bool operator==(const TypedRequest&) const = default;
};

struct SavedRequest {
  QString Name;
  TypedRequest Request;
  bool operator==(const SavedRequest&) const = default;
};

class RequestBook {
 public:
  static constexpr int kMaxRecent = 20;

  // The requests sent, the last first, each once, at most kMaxRecent.
  const QList<TypedRequest>& Recent() const { return FRecent; }
  // A request sent: it goes first (from where it was, when it was there already).
  void Sent(const TypedRequest& request);

  // The saved requests in the order of their names, letter case ignored.
  const QList<SavedRequest>& Saved() const { return FSaved; }
  // Saves request under name (blanks around it dropped; "" saves nothing), in place of one of the
  // same name, letter case ignored.
  void Save(const QString& name, const TypedRequest& request);
  void Remove(const QString& name);

  // From the store: entries that do not read as a request (an address outside 0 to 255, an empty
  // command) are left out; the recent ones beyond kMaxRecent too.
  void Load(QSettings& store);
  void Store(QSettings& store) const;

 private:
  QList<TypedRequest> FRecent;
  QList<SavedRequest> FSaved;
};
