// About box: the program's name, its version from the program file, links to the maker.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QString>

class QPushButton;

// The maker's particulars, kept in one place.
namespace maker {
extern const char* const kSite;
extern const char* const kEmail;
extern const char* const kLine;  // the year and the maker's name
}  // namespace maker

// The "FileVersion" text of the file's version resource, or an empty text.
// Outside Windows a program file carries no such resource; there the running
// program answers with the FileVersion text built into it, any other file with
// an empty text.
QString GetFileVersion(const QString& path);

// The version as shown: 1.0.0.0 → 1.00, 2.1.3.0 → 2.13, 1.2.3.4 → 1.2.34.
QString ShortVersion(const QString& version);

// The program's picture and icon, from the program's own resources.
QPixmap ProgramPicture();
QIcon ProgramIcon();

// A label that reads as a link and reports a click.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  // Works out the version text once, now.
  explicit AboutBox(QWidget* owner = nullptr);

  void OpenSite();
  void WriteEmail();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QLabel* FVersionLabel = nullptr;
  LinkLabel* FSiteLink = nullptr;
  LinkLabel* FEmailLink = nullptr;
  QPushButton* FOkButton = nullptr;
};
