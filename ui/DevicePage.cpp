#include "ui/DevicePage.h"

#include "ui/Dialogs.h"
#include "ui/Guarded.h"
#include "ui/LinkCheckDialog.h"
#include "ui/SettingsGrid.h"
#include "ui/Widgets.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool Ask(const TQuestion &Question) {
    const TMsgDlgType type = Question.Kind == TQuestionKind::Warning ? TMsgDlgType::mtWarning
                                                                     : TMsgDlgType::mtConfirmation;
    return MessageDlg(Question.Text, type, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
}

TFileDialogRequest SettingsFileRequest(TFileDialogRequest::Kind Kind) {
    TFileDialogRequest request;
    request.kind = Kind;
    request.title = Kind == TFileDialogRequest::Save
                        ? QStringLiteral("Записать настройки в файл")
                        : QStringLiteral("Прочесть настройки из файла");
    request.filter = QStringLiteral("Файлы настроек устройства|*.dat|Все файлы|*.*");
    request.defaultExt = QStringLiteral(".dat");
    return request;
}

void ShowError(const QString &Text) {
    MessageDlg(Text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

// The program's folder with its trailing separator, as file names are shown
// relative to it.
QString ProgramFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

} // namespace

TDevicePage::TDevicePage(TDeviceSession &Session, QWidget *parent)
    : QWidget(parent)
    , FSession(Session) {
    setObjectName(QStringLiteral("TabSheetDeviceConfig"));
    auto *layout = new QVBoxLayout(this);
    LabelConfigStatus = Bold(Named(new QLabel(this), "LabelConfigStatus"));
    LabelConfigStatus->setWordWrap(true);
    layout->addWidget(LabelConfigStatus);
    layout->addSpacing(10);

    SettingsGrid = new TSettingsGrid(this);
    connect(SettingsGrid, &TSettingsGrid::ConfigChanged, this,
            [this] { Guarded([this] { FSession.Edited(); }); });
    connect(SettingsGrid, &TSettingsGrid::AcceptFileValuesClicked, this,
            [this] { Guarded([this] { FSession.AcceptFileValues(); }); });
    connect(SettingsGrid, &TSettingsGrid::CloseCompareClicked, this,
            [this] { Guarded([this] { FSession.CloseCompare(); }); });
    layout->addWidget(SettingsGrid, 1);

    auto *panel = Named(new QWidget(this), "PanelConfigActions");
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 4, 0, 0);
    const auto button = [&](int Row, int Column, const char *Name, const char *Caption,
                            auto Handler) {
        auto *created = Named(new QPushButton(QString::fromUtf8(Caption), panel), Name);
        connect(created, &QPushButton::clicked, this, [this, Handler] { Guarded(Handler); });
        grid->addWidget(created, Row, Column);
        return created;
    };
    ButtonSaveToDevice = button(0, 0, "ButtonSaveToDevice", "Записать на устройство",
                                [this] { Run(TDeviceAction::Write); });
    button(0, 1, "ButtonReadFromDeviceAgain", "Перечитать с устройства",
           [this] { Run(TDeviceAction::ReadAgain); });
    button(0, 2, "ButtonSaveToFile", "Записать в файл", [this] { ButtonSaveToFileClick(); });
    ButtonWriteToDeviceEEPRom =
        button(1, 0, "ButtonWriteToDeviceEEPRom", "Записать в EEPRom устройства",
               [this] { ButtonWriteToDeviceEEPRomClick(); });
    button(1, 1, "ButtonReadFromDeviceEEProm", "Прочесть из EEPRom устройства",
           [this] { Run(TDeviceAction::ReadEEProm); });
    button(1, 2, "ButtonReadFromFile", "Прочесть из файла", [this] { ButtonReadFromFileClick(); });
    button(2, 0, "ButtonRebootDevice", "Перезагрузить устройство",
           [this] { Run(TDeviceAction::Reboot); });
    button(2, 1, "ButtonFactoryDefaults", "Сброс к заводским настройкам",
           [this] { Run(TDeviceAction::FactoryDefaults); });
    button(2, 2, "ButtonCompareWithFile", "Сравнить с файлом",
           [this] { ButtonCompareWithFileClick(); });
    button(3, 0, "ButtonLinkCheck", "Проверка связи", [this] { ButtonLinkCheckClick(); });
    button(3, 2, "ButtonBackToDeviceSelect", "Назад к выбору устройств",
           [this] { ButtonBackToDeviceSelectClick(); });
    layout->addWidget(panel);

    connect(&FSession, &TDeviceSession::StateChanged, this, [this] { StateChanged(); });
}

void TDevicePage::Run(TDeviceAction Action) {
    const auto question = FSession.QuestionBefore(Action);
    if (question && !Ask(*question))
        return;
    FSession.Start(Action);
}

void TDevicePage::ButtonWriteToDeviceEEPRomClick() {
    Run(FSession.StoreAction());
}

void TDevicePage::ShowOutcome(const TExchangeOutcome &Outcome) {
    // Sections read or written before a failure hold the device's values.
    SettingsGrid->Refresh();
    if (!Outcome.Success) {
        ShowError(Outcome.ErrorText);
        return;
    }
    switch (Outcome.Action) {
    case TDeviceAction::Read:
    case TDeviceAction::ReadAgain:
    case TDeviceAction::ReadEEProm:
    case TDeviceAction::ReadAfterReboot:
        StateChanged();
        emit DeviceOpened();
        SettingsGrid->ShowConfigSection(0);
        return;
    default:
        break;
    }
    if (!Outcome.SuccessText.isEmpty())
        MessageDlg(Outcome.SuccessText, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
    if (Outcome.ReadAgainQuestion && Ask(*Outcome.ReadAgainQuestion))
        FSession.Start(TDeviceAction::ReadAfterReboot);
}

void TDevicePage::StateChanged() {
    const TMainWindowState &state = FSession.State();
    LabelConfigStatus->setText(FSession.StatusText(ProgramFolder()));
    ButtonSaveToDevice->setEnabled(state.SaveToDeviceEnabled);
    ButtonWriteToDeviceEEPRom->setEnabled(state.WriteEEPRomEnabled);
    if (state.ComparingWithFile != SettingsGrid->ComparingWithFile()) {
        if (state.ComparingWithFile)
            SettingsGrid->StartCompare();
        else
            SettingsGrid->CloseCompare();
    }
}

bool TDevicePage::CanLeaveDevice() {
    SettingsGrid->CommitEditor();
    const auto question = FSession.QuestionBeforeLeave();
    return !question || Ask(*question);
}

void TDevicePage::ButtonBackToDeviceSelectClick() {
    if (!CanLeaveDevice())
        return;
    FSession.Leave();
    emit BackToDeviceSelect(FSession.State().ReturnToScanResult);
}

bool TDevicePage::ReadSettingsFile() {
    const QString name = AskFileName(SettingsFileRequest(TFileDialogRequest::Open));
    if (name.isEmpty())
        return false;
    const TSettingsFileOutcome outcome = FSession.ReadFile(name);
    if (!outcome.Success)
        ShowError(outcome.Message);
    return outcome.Success;
}

void TDevicePage::ButtonSaveToFileClick() {
    const QString name = AskFileName(SettingsFileRequest(TFileDialogRequest::Save));
    if (name.isEmpty())
        return;
    const TSettingsFileOutcome outcome = FSession.SaveToFile(name);
    if (!outcome.Success)
        ShowError(outcome.Message);
}

void TDevicePage::ButtonReadFromFileClick() {
    if (!ReadSettingsFile())
        return;
    FSession.TakeFileValues();
    SettingsGrid->Refresh();
}

void TDevicePage::ButtonLinkCheckClick() {
    TDlgLinkCheck dialog(FSession.Connection(), LinkCheckCount, this);
    dialog.exec();
}

void TDevicePage::ButtonCompareWithFileClick() {
    if (ReadSettingsFile() && !FSession.CompareWithFile())
        MessageDlg(QStringLiteral("Текущие настройки не отличаются от значений из файла"),
                   TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}
