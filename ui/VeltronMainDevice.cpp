// The main window's exchanges with the device: what each button asks, which
// worker it starts, and what the worker's termination handler makes of it.

#include "ui/VeltronMain.h"

#include "ui/Dialogs.h"
#include "ui/FoundDevicesPage.h"
#include "ui/Guarded.h"
#include "ui/SettingsGrid.h"
#include "ui/WaitForDevice.h"

#include <QStackedWidget>

namespace {

// Anything but an explicit Yes counts as a refusal, so callers can start an exchange directly on a
// true result. Callers that would lose data pass mtWarning in place of the default type.
bool Ask(const QString &Question, TMsgDlgType Type = TMsgDlgType::mtConfirmation) {
    return MessageDlg(Question, Type, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
}

// Ends with a line break because callers append their own question to it: one before a reboot, one
// before leaving the device.
const QString RebootLosesChanges =
    QStringLiteral("Настройки были записаны на устройство, но не записаны в EEPRom. При "
                   "перезагрузке устройства эти изменения будут потеряны.\r\n");

} // namespace

// Wraps a member function as a worker's termination callback. The QPointer turns the callback into
// a no-op once the window is gone, where a plain captured pointer would dangle.
TNotifyEvent TFormMain::Terminated(void (TFormMain::*Handler)(QObject *)) {
    return [self = QPointer<TFormMain>(this), Handler](QObject *Thread) {
        if (!self)
            return;
        // Cleared before the handler runs, since the handler may open message boxes or start the
        // next worker, as RebootTerminated does through ReadAfterReboot. The comparison keeps a
        // late callback from wiping the entry of a newer worker.
        if (self->FRunning.data() == Thread)
            self->FRunning.clear();
        Guarded([&] { (self.data()->*Handler)(Thread); });
    };
}

// T must accept exactly this argument list. The worker gets the address of DeviceConfig, not a
// copy, so it works on the same sections the grid shows; that is why the handlers refresh the grid
// when it ends.
template <class T>
void TFormMain::StartConfigThread(bool EEProm, const QString &WaitText,
                                  void (TFormMain::*Handler)(QObject *)) {
    FRunning = StartThread<T>(CreateModbus(), DeviceSettings, &DeviceConfig, DefaultTimeout, EEProm,
                              Terminated(Handler));
    FWaitForDevice->Start(WaitText);
}

// Counterpart of StartConfigThread for bare commands: the worker is not handed DeviceConfig, so a
// command brings no new values into the program. A read has to follow for that.
void TFormMain::StartCommand(TDeviceCommand Command, const QString &WaitText,
                             void (TFormMain::*Handler)(QObject *)) {
    FRunning = StartThread<TExecCommandThread>(CreateModbus(), DeviceSettings, Command,
                                               DefaultTimeout, Terminated(Handler));
    FWaitForDevice->Start(WaitText);
}

void TFormMain::ReadDeviceConfig() {
    StartConfigThread<TReadConfigThread>(false, QString(), &TFormMain::ReadConfigTerminated);
}

// Differs from ReadDeviceConfig only in the worker class. Both end in ReadConfigTerminated, so
// state, page and buttons are set the same way.
void TFormMain::ReadAfterReboot() {
    StartConfigThread<TReadConfigAfterRebootThread>(false, QString(),
                                                    &TFormMain::ReadConfigTerminated);
}

void TFormMain::ButtonSaveToDeviceClick() {
    if (Ask(QStringLiteral("Записать настройки на устройство?")))
        StartConfigThread<TWriteConfigThread>(false,
                                              QStringLiteral("Запись настроек на устройство"),
                                              &TFormMain::WriteConfigTerminated);
}

// Storing to EEPRom concerns what the device already holds. Without unsent edits the bare command
// is enough; with edits the user is offered a write and store in one worker, started with EEProm
// set to true.
void TFormMain::ButtonWriteToDeviceEEPRomClick() {
    if (!ConfigHasChanges(false)) {
        StartCommand(dcWriteToEEPRom,
                     QStringLiteral("Выполняется запись настроек в EEPRom устройства"),
                     &TFormMain::WriteEEPRomTerminated);
        return;
    }
    // Answering No cancels the whole action: the EEPRom command is not sent on its own either.
    if (Ask(QStringLiteral("Настройки были изменены в программе но не записаны на устройство.\r\n"
                           "Вы хотите сначала записать текущие изменения на устройство, а затем "
                           "выполнить запись в EEPRom?"),
            TMsgDlgType::mtWarning))
        StartConfigThread<TWriteConfigThread>(
            true,
            QStringLiteral(
                "Выполняется запись настроек на устройство с последующей записью в EEPRom"),
            &TFormMain::WriteConfigTerminated);
}

void TFormMain::ButtonReadFromDeviceAgainClick() {
    // Exactly one question is asked: the warning when unsent edits would be overwritten, the plain
    // one otherwise.
    const bool asked =
        ConfigHasChanges(false)
            ? Ask(QStringLiteral("Настройки были изменены, изменения будут потеряны,\r\nесли вы "
                                 "снова прочтете настройки с устройства.\r\nПродолжить в все "
                                 "равно?"),
                  TMsgDlgType::mtWarning)
            : Ask(QStringLiteral("Перечитать настройки с устройства?"));
    if (asked)
        ReadDeviceConfig();
}

void TFormMain::ButtonReadFromDeviceEEPromClick() {
    const bool asked =
        ConfigHasChanges(false)
            ? Ask(QStringLiteral("Настройки были изменены, изменения будут потеряны, если вы "
                                 "прочтете настройки из EEPRom устройства.\r\nПродолжить в все "
                                 "равно?"),
                  TMsgDlgType::mtWarning)
            : Ask(QStringLiteral("Прочесть настройки из EEPRom устройства?"));
    // The true flag stays on the worker, where ReadConfigTerminated finds it through
    // IsEEPromThread and passes it on to FState.Read.
    if (asked)
        StartConfigThread<TReadConfigThread>(true,
                                             QStringLiteral("Чтение данных из EEPRom устройства"),
                                             &TFormMain::ReadConfigTerminated);
}

void TFormMain::ButtonRebootDeviceClick() {
    const QString question =
        FState.ChangedOnDevice
            ? RebootLosesChanges + QStringLiteral("Выполнить перезагрузку устройства все равно?")
            : QStringLiteral("Выполнить перезагрузку устройства?");
    if (Ask(question))
        StartCommand(dcReboot, QStringLiteral("Перезагрузка устройства"),
                     &TFormMain::RebootTerminated);
}

void TFormMain::ButtonFactoryDefaultsClick() {
    if (Ask(QStringLiteral("Сбросить устройство к заводским настройкам?\r\n\r\nВнимание. По "
                           "умолчанию доступ к устройству по Modbus выключен.\r\nПосле сброса к "
                           "заводским настройкам и перезагрузки\r\nвы не сможете подключиться к "
                           "нему по Modbus.")))
        StartCommand(dcFactoryDefaults,
                     QStringLiteral("Выполняется сброс устройства к заводским настройкам"),
                     &TFormMain::FactoryDefaultsTerminated);
}

// The cast gives null for a worker that is not a TReadConfigThread or derived from it, and the
// answer is then false.
bool TFormMain::IsEEPromThread(QObject *Thread) {
    auto *read = qobject_cast<TReadConfigThread *>(Thread);
    return read && read->EEProm;
}

// Common end of the handlers: true means go on, false means stop, with any available error text
// already shown here. Callers should add no message of their own. If a worker failed without
// leaving either text, the result is a silent false.
bool TFormMain::CheckThreadResult(QObject *Thread) {
    auto *thread = qobject_cast<TDeviceExchangeThread *>(Thread);
    if (!thread)
        return false;
    if (thread->Result)
        return true;
    if (!GetModbusErrorText().isEmpty()) {
        ShowModbusError();
    } else if (!thread->FailureText.isEmpty()) {
        // Not a Modbus failure (a section the device cannot take, for one):
        // the user still learns why nothing happened.
        MessageDlg(thread->FailureText, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    }
    return false;
}

// The text is fetched before the box opens and the error cleared after it closes. Left in place,
// it would be reported again by the next failing exchange, because CheckThreadResult looks at this
// text first.
void TFormMain::ShowModbusError() {
    const QString text = GetModbusErrorText();
    if (text.isEmpty())
        return;
    MessageDlg(text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    ClearModbusError();
}

void TFormMain::ReadConfigTerminated(QObject *Thread) {
    // The wait window is stopped before anything else, so that it is gone when an error box or
    // question opens.
    FWaitForDevice->Stop();
    // A failed read leaves page and flags; sections read before the failure
    // hold the device's values, so the grid shows them.
    SettingsGrid->Refresh();
    if (!CheckThreadResult(Thread))
        return;
    // The state must be updated before ShowReadConfig, which draws the status line and the write
    // buttons from it.
    FState.Read(DeviceSettings.Address, IsEEPromThread(Thread));
    ShowReadConfig();
}

void TFormMain::ShowReadConfig() {
    UpdateStatus();
    ShowPage(TabSheetDeviceConfig);
    SettingsGrid->ShowConfigSection(0);
    UpdateWriteButtons();
}

// The grid is refreshed after a failure too, but the state moves on only through ConfigWritten, so
// a failed write leaves the change flags as they were.
void TFormMain::WriteConfigTerminated(QObject *Thread) {
    FWaitForDevice->Stop();
    SettingsGrid->Refresh();
    if (CheckThreadResult(Thread))
        ConfigWritten(IsEEPromThread(Thread));
}

void TFormMain::WriteEEPRomTerminated(QObject *Thread) {
    FWaitForDevice->Stop();
    if (!CheckThreadResult(Thread))
        return;
    // State, buttons and status line are brought up to date before the message box, so the window
    // behind it already shows the new situation.
    FState.StoredOrRebooted();
    UpdateWriteButtons();
    UpdateStatus();
    MessageDlg(QStringLiteral("Команда записи настроек в EEPRom успешно отправлена устройству.\r\n"
                              "Если вы изменяли настройки подключения по Modbus, необходимо "
                              "перезагрзуить устройство, чтобы они вступили в силу"),
               TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

void TFormMain::FactoryDefaultsTerminated(QObject *Thread) {
    FWaitForDevice->Stop();
    SettingsGrid->Refresh();
    // The question is reached only after a successful command. This handler does not touch FState;
    // if the user agrees, the read that follows updates it.
    if (CheckThreadResult(Thread) &&
        Ask(QStringLiteral("Команда сброса до заводских настроек успешно отправлена "
                           "устройству.\r\nПеречитать настройки с устройства?")))
        ReadAfterReboot();
}

void TFormMain::RebootTerminated(QObject *Thread) {
    FWaitForDevice->Stop();
    SettingsGrid->Refresh();
    // A device that restarts at once may never finish its answer (code 9):
    // the command has reached it all the same.
    if (GetModbusErrorCode() == 9)
        ClearModbusError();
    else if (!CheckThreadResult(Thread))
        return;
    FState.StoredOrRebooted();
    UpdateWriteButtons();
    UpdateStatus();
    if (Ask(QStringLiteral("Команда на перезагрузку успешно отправлена устройству.\r\nПеречитать "
                           "настройки с устройства?\r\n")))
        ReadAfterReboot();
}

// Asks one question at most. With both unsent edits and ChangedOnDevice set, only the question
// about the edits appears, and its answer decides; with neither, leaving needs no confirmation.
bool TFormMain::CanLeaveDevice() {
    if (ConfigHasChanges(false))
        return Ask(QStringLiteral(
            "Настройки были изменены, но не записаны на устройство.\r\nЗабыть изменения?"));
    if (FState.ChangedOnDevice)
        return Ask(RebootLosesChanges + QStringLiteral("Выйти все равно?"));
    return true;
}

void TFormMain::ButtonBackToDeviceSelectClick() {
    if (!CanLeaveDevice())
        return;
    FState.LeftDevice();
    // ReturnToScanResult was set when the connection was made and is read here after LeftDevice,
    // which therefore has to preserve it. The cast gives both branches of the conditional a common
    // pointer type.
    ShowPage(FState.ReturnToScanResult ? static_cast<QWidget *>(TabSheetFoundDevices)
                                       : TabSheetStart);
}
