// The program's small modal dialogs: a one-line input box built in code, a yes-or-no question and
// a warning.
#pragma once

#include <QSize>
#include <QString>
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

// A question with "Да" and "Нет", captioned DialogCaption; "Нет" is the default, so Enter and
// Escape keep things as they are. True for "Да".
bool AskYesNo(const QString& question, QWidget* parent = nullptr);

// Where a file dialog opens: the file chosen last, when there is one (the dialog proposes it in
// its folder); else the user's Documents (the home folder where there is no such folder), never
// the working folder, which for an installed program is its own, where its user cannot write.
QString FileDialogStart(const QString& last);

// Warning with one "OK" button.
void ShowWarning(const QString& msg, QWidget* parent = nullptr);
