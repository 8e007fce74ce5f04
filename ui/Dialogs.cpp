/*
 * Shows message boxes and file dialogs, or hands the request to a replacement function when one is
 * installed. MessageDlg and AskFileName each look at their hook first and build a Qt dialog only
 * if it is empty. The hooks live in function-local statics shared by the whole program, and the
 * two setters swap them. The small helpers translate the program's own types, filters and buttons
 * into Qt's.
 */
#include "ui/Dialogs.h"
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Returns a reference, so the setter can replace the stored function in place. It starts empty,
// which tests as false and selects the real box.
TMessageDlgHook &MessageHook() {
    static TMessageDlgHook hook;
    return hook;
}

TFileDialogHook &FileHook() {
    static TFileDialogHook hook;
    return hook;
}

// There is no default branch, so a compiler can warn when a new type lacks a caption. A value
// outside the list gives an empty title.
QString CaptionOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Предупреждение");
    case TMsgDlgType::mtError:
        return QStringLiteral("Ошибка");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Информация");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Подтверждение");
    }
    return {};
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// "Name|*.a|Other|*.*" becomes Qt's "Name (*.a);;Other (*.*)".
QString QtFilter(const QString &filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Names and patterns are taken in pairs: four parts give two filters, and a last name without
    // a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        result << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return result.join(QStringLiteral(";;"));
}

} // namespace

// The caller owns the box through the pointer, even when it has a parent, so the box must be
// released before that parent is destroyed.
std::unique_ptr<QMessageBox> CreateMessageBox(const QString &text, TMsgDlgType type,
                                              TMsgDlgButtons buttons, QWidget *parent) {
    // The texts keep their CR LF line breaks; a label wants a bare LF.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    auto box = std::make_unique<QMessageBox>(IconOf(type), CaptionOf(type), shown,
                                             QMessageBox::NoButton, parent);
    // Anything other than mbOK is a Yes/No box; the two such sets differ only in which button
    // Enter presses.
    if (buttons != TMsgDlgButtons::mbOK) {
        QPushButton *yes = box->addButton(QStringLiteral("Да"), QMessageBox::YesRole);
        QPushButton *no = box->addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
        box->setDefaultButton(buttons == TMsgDlgButtons::mbNoYes ? no : yes);
        // Escape and the window's close button answer No even where Enter answers Yes, so
        // dismissing a question never agrees to it.
        box->setEscapeButton(no);
    } else {
        QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    return box;
}

TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
    // The hook receives the text unchanged, still with its CR LF breaks.
    if (MessageHook())
        return MessageHook()(text, type, buttons);

    const auto box = CreateMessageBox(text, type, buttons, QApplication::activeWindow());
    box->exec();
    // The OK box has a single answer, so it returns mrOK however it was closed.
    if (buttons == TMsgDlgButtons::mbOK)
        return TModalResult::mrOK;
    // The button is recognised by its role, not its caption; anything that is not Yes becomes
    // mrNo.
    return box->buttonRole(box->clickedButton()) == QMessageBox::YesRole ? TModalResult::mrYes
                                                                         : TModalResult::mrNo;
}

void ShowError(const QString &text) {
    MessageDlg(text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

QString AskFileName(const TFileDialogRequest &request) {
    if (FileHook())
        return FileHook()(request);

    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setNameFilter(QtFilter(request.filter));
    QString suffix = request.defaultExt;
    // The program's ".dat" form becomes "dat".
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // A name typed without an extension takes the one of the kind chosen:
    // "Отчет PDF (*.pdf)" makes it .pdf; "*.*" leaves the default. Qt's own
    // dialog tells a new choice by its list of kinds only.
    const auto takeExtension = [&dialog](const QString &Filter) {
        // Takes the first extension in the filter: "(*.pdf)" gives "pdf". In "*.*" the second star
        // is not a word character, so nothing matches and the suffix set last stays.
        static const QRegularExpression extension(QStringLiteral("\\*\\.(\\w+)"));
        const QRegularExpressionMatch match = extension.match(Filter);
        if (match.hasMatch())
            dialog.setDefaultSuffix(match.captured(1));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, takeExtension);
    if (auto *kinds = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        QObject::connect(kinds, &QComboBox::currentTextChanged, &dialog, takeExtension);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Saving accepts a name that does not exist yet, while opening insists on an existing file.
    if (request.kind == TFileDialogRequest::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    // Cancelling and an empty selection look the same to the caller: an empty name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Returning the old hook lets a test put it back afterwards, so nested replacements can be undone
// in reverse order.
TMessageDlgHook SetMessageDlgHook(TMessageDlgHook hook) {
    return std::exchange(MessageHook(), std::move(hook));
}

TFileDialogHook SetFileDialogHook(TFileDialogHook hook) {
    return std::exchange(FileHook(), std::move(hook));
}
