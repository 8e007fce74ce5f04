#pragma once

// The one place that shows a message box and the one place that asks for a
// file name. Every window goes through these two functions, so that a test can
// install its own answerer, record the text and answer as a user would.

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
// mbNoYes: Yes and No as mbYesNo, with No the default (Enter keeps things
// as they are).
enum class TMsgDlgButtons { mbOK, mbYesNo, mbNoYes };
enum class TModalResult { mrNone, mrOK, mrCancel, mrYes, mrNo };

// Shows a standard message box (Russian caption by type, Russian buttons) over
// the active window and returns the button pressed: mrOK for the OK box,
// mrYes or mrNo for the Yes/No box.
TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons);
// The error box with its OK button: how a failed action tells the user why.
void ShowError(const QString &text);

// The box MessageDlg shows, built but not shown; for pictures of the program
// and for tests of how a box looks. The Yes (or OK) button is the default,
// No for mbNoYes.
std::unique_ptr<QMessageBox> CreateMessageBox(const QString &text, TMsgDlgType type,
                                              TMsgDlgButtons buttons, QWidget *parent);

// What a file dialog is asked: its title, filter in the "Name|*.ext|..." form,
// default extension (".dat") and whether it saves (asks before overwriting)
// or opens (the file must exist).
struct TFileDialogRequest {
    enum Kind { Open, Save };
    Kind kind = Open;
    QString title;
    QString filter;
    QString defaultExt;
    QString initialName;
};

// Asks for a file name; an empty result means the user cancelled.
QString AskFileName(const TFileDialogRequest &request);

// Test seams: a replacement answers instead of a real box or dialog; an empty
// function restores the real one. They return the previous hook.
using TMessageDlgHook =
    std::function<TModalResult(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons)>;
using TFileDialogHook = std::function<QString(const TFileDialogRequest &request)>;
TMessageDlgHook SetMessageDlgHook(TMessageDlgHook hook);
TFileDialogHook SetFileDialogHook(TFileDialogHook hook);
