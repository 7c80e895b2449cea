// "Отправить запрос": an address and a command text typed by hand, or taken from the last requests
// sent or the saved ones, checked before the dialog closes.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class RequestBook;

class RequestDialog : public QDialog {
  Q_OBJECT

 public:
  // check: "" when the text can be sent, otherwise the operator's message; the dialog then stays
  // open with the message shown and the text selected. book: the requests kept, which the dialog
  // offers and whose saved list it changes (not owned; it outlives the dialog).
  using Check = std::function<QString(const QString& text)>;
  RequestDialog(Check check, RequestBook& book, QWidget* parent = nullptr);

  int Address() const;
  QString CommandText() const;

  void accept() override;
  // "Сохранить...": asks for a name (nameQuery, by default an input box) and saves the request as
  // typed, once it passes the check. Tests replace the question.
  using NameQuery = std::function<QString()>;
  void SetNameQuery(NameQuery query) { FNameQuery = std::move(query); }
  void SaveTyped();
  // "Удалить": the saved request chosen leaves the list.
  void RemoveSaved();

 private:
  // Shows the message and selects the text; false when there was one.
  bool Checked();
  void FillLists();
  void Take(int address, const QString& command);

  Check FCheck;
  RequestBook& FBook;
  NameQuery FNameQuery;
  QSpinBox* FAddressBox = nullptr;
  QLineEdit* FCommandEdit = nullptr;
  QComboBox* FRecentBox = nullptr;
  QComboBox* FSavedBox = nullptr;
  QPushButton* FRemoveButton = nullptr;
  QLabel* FErrorLabel = nullptr;
};
