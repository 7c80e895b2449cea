// The program's small modal dialogs: a one-line input box built in code and relabelled message
// boxes.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QFontMetrics;
class QWidget;

// Caption of every message box: the application's name (the program file's
// base name, "Parmit214", unless set otherwise), taken once.
QString DialogCaption();

// a × b / c through a 64-bit product, rounded half away from zero; -1 when c is 0.
int MulDivRound(int a, int b, int c);

// The font's average letter width (over A–Z, a–z, remainder dropped) and its text height.
QSize AverageCharSize(const QFontMetrics& metrics);

// One-line input dialog, laid out in dialog units of its font. True when the
// operator confirmed with "OK" (value then holds the text typed), false on
// any other close with value untouched. The edit box takes at most 255 characters.
// check, when given, judges the text on "OK": a message it returns is shown in a warning and the
// dialog stays open with the text selected.
using ValueCheck = std::function<QString(const QString& text)>;
bool QueryValue(const QString& caption, const QString& prompt, QString& value,
                QWidget* parent = nullptr, const ValueCheck& check = {});

enum class MessageType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, in the order they are made and relabelled.
enum MessageButton : std::uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};
using MessageButtons = std::uint32_t;

// Message box captioned DialogCaption. The n-th button made (in MessageButton
// order) takes the n-th of captions while they last. The default button is preferred when given
// and made, else OK, Yes or Retry. Returns the MessageButton of the button that closed it, or 0
// when it was closed otherwise.
std::uint32_t MessageDialog(const QString& msg, MessageType kind, MessageButtons buttons,
                            const QStringList& captions, QWidget* parent = nullptr,
                            MessageButtons preferred = 0);

// Where a file dialog opens: the file chosen last, when there is one (the dialog proposes it in
// its folder); else the user's Documents (the home folder where there is no such folder), never
// the working folder, which for an installed program is its own, where its user cannot write.
QString FileDialogStart(const QString& last);

// Warning with one "OK" button.
void ShowWarning(const QString& msg, QWidget* parent = nullptr);
