/*
 * Turns clicks on the page into work for the device session and shows what comes back. The
 * constructor builds the widgets and wires them once; most device buttons go through Run, which
 * asks the session's question and then starts the exchange, while the file buttons read or write a
 * settings file directly. Results return by three routes: ShowOutcome for a finished exchange,
 * StateChanged for the status line, buttons and compare mode, and LivePolled for background
 * readings. FSession is held by reference and shared by all of them, so it must outlive the page.
 * Live polling runs only while the page is shown and not minimized.
 */
#include "ui/DevicePage.h"

#include "app/connection/ProgramSettings.h"
#include "app/report/ServiceReport.h"
#include "app/session/SessionQuestions.h"
#include "print/ReportFile.h"
#include "settings/SettingKinds.h"
#include "ui/Dialogs.h"
#include "ui/Guarded.h"
#include "ui/LinkCheckDialog.h"
#include "ui/SettingsGrid.h"
#include "ui/TrendChart.h"
#include "ui/Widgets.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Only mrYes counts as consent, so every other result leaves the action undone.
bool Ask(const TQuestion &Question) {
    const TMsgDlgType type = Question.Kind == TQuestionKind::Warning ? TMsgDlgType::mtWarning
                                                                     : TMsgDlgType::mtConfirmation;
    // A question whose default is No gets the button set where Enter answers No; any other default
    // makes Enter answer Yes.
    const TMsgDlgButtons buttons =
        Question.Default == TDefaultAnswer::No ? TMsgDlgButtons::mbNoYes : TMsgDlgButtons::mbYesNo;
    return MessageDlg(Question.Text, type, buttons) == TModalResult::mrYes;
}

// Opening and saving share one filter and one default extension, so a file saved under a bare name
// is listed again when opening. Only the title and the kind differ.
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

// The program's folder with its trailing separator, as file names are shown
// relative to it.
QString ProgramFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// A sample's time of day as the page shows it.
QString ClockText(qint64 TimeMs) {
    // The milliseconds become local time. Zero would also give a plausible clock time, so both
    // callers test for it first and use other text.
    return QDateTime::fromMSecsSinceEpoch(TimeMs).toString(QStringLiteral("HH:mm:ss"));
}

// The device's own value of a float setting (not an edit still to be
// written), NaN when there is none.
double DeviceFloat(const TDeviceConfig &Config, const char *Code) {
    // The cast gives null both when the setting is missing and when it is not a float setting, so
    // either case ends as NaN instead of a failure.
    const auto *setting =
        dynamic_cast<const TFloatSetting *>(SettingByCodeName(Config, QLatin1String(Code)).Setting);
    return setting ? double(setting->OrigValue) : std::nan("");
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

    auto *live = new QHBoxLayout;
    live->addWidget(new QLabel(QStringLiteral("Обновлять показания каждые"), this));
    SpinLiveInterval = Named(new QDoubleSpinBox(this), "SpinLiveInterval");
    // Division by 1000.0 keeps the fraction: a limit of 1500 ms would become 1.5 s, where integer
    // division would give 1.
    SpinLiveInterval->setRange(TWindowSettings::MinLiveIntervalMs / 1000.0,
                               TWindowSettings::MaxLiveIntervalMs / 1000.0);
    SpinLiveInterval->setDecimals(1);
    SpinLiveInterval->setSingleStep(0.5);
    SpinLiveInterval->setSuffix(QStringLiteral(" с"));
    // Set before the signal is connected, so filling the box from the feed does not write a
    // rounded or limited value back to it.
    SpinLiveInterval->setValue(FSession.Live().PollInterval() / 1000.0);
    // Rounding rather than cutting off keeps a product that lands just below a whole number from
    // losing a millisecond: 1.5 s gives 1500.
    connect(SpinLiveInterval, &QDoubleSpinBox::valueChanged, this, [this](double Seconds) {
        FSession.Live().SetPollInterval(int(std::lround(Seconds * 1000)));
    });
    live->addWidget(SpinLiveInterval);
    live->addSpacing(10);
    LabelLiveStatus = Named(new QLabel(this), "LabelLiveStatus");
    LabelLiveStatus->setWordWrap(true);
    live->addWidget(LabelLiveStatus, 1);
    layout->addLayout(live);

    SplitterDeviceConfig = Named(new QSplitter(Qt::Horizontal, this), "SplitterDeviceConfig");
    SettingsGrid = new TSettingsGrid(SplitterDeviceConfig);
    TrendChart = new TTrendChart(SplitterDeviceConfig);
    // The chart receives addresses inside the session's live feed, not copies, so these objects
    // must stay alive as long as the chart uses them.
    TrendChart->SetSource(&FSession.Live().History(), &FSession.Live().Readings());
    SplitterDeviceConfig->addWidget(SettingsGrid);
    SplitterDeviceConfig->addWidget(TrendChart);
    // The grid a little wider: in compare mode it has four columns.
    SplitterDeviceConfig->setStretchFactor(0, 4);
    SplitterDeviceConfig->setStretchFactor(1, 3);
    // The grid cannot be dragged down to nothing; the chart keeps the splitter's normal behaviour
    // and can be folded away.
    SplitterDeviceConfig->setCollapsible(0, false);
    connect(SettingsGrid, &TSettingsGrid::ConfigChanged, this,
            [this] { Guarded([this] { FSession.Edited(); }); });
    // The Modbus question comes first because its answer picks the call. Answering No still
    // accepts the other file values and leaves the Modbus ones out.
    connect(SettingsGrid, &TSettingsGrid::AcceptFileValuesClicked, this, [this] {
        Guarded([this] {
            if (TakeModbusFromFile())
                FSession.AcceptFileValues();
            else
                FSession.AcceptFileValuesExceptModbus();
        });
    });
    connect(SettingsGrid, &TSettingsGrid::CloseCompareClicked, this,
            [this] { Guarded([this] { FSession.CloseCompare(); }); });
    layout->addWidget(SplitterDeviceConfig, 1);

    auto *panel = Named(new QWidget(this), "PanelConfigActions");
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 4, 0, 0);
    // Creates one button, places it and returns it, so a caller can keep the pointer. The handler
    // is copied into the connection because it runs long after the constructor's locals, which
    // this lambda refers to, are gone.
    const auto button = [&](int Row, int Column, const char *Name, const char *Caption,
                            auto Handler) {
        auto *created = Named(new QPushButton(QString::fromUtf8(Caption), panel), Name);
        connect(created, &QPushButton::clicked, this, [this, Handler] { Guarded(Handler); });
        grid->addWidget(created, Row, Column);
        return created;
    };
    // This button and the EEPRom one are kept in members because StateChanged enables and disables
    // them; the others need no later access.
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
    button(3, 1, "ButtonReport", "Отчет", [this] { ButtonReportClick(); });
    button(3, 2, "ButtonBackToDeviceSelect", "Назад к выбору устройств",
           [this] { ButtonBackToDeviceSelectClick(); });
    layout->addWidget(panel);

    connect(&FSession, &TDeviceSession::StateChanged, this, [this] { StateChanged(); });
    connect(&FSession.Live(), &TLiveFeed::Polled, this,
            [this](const TLivePoll &Poll) { Guarded([&] { LivePolled(Poll); }); });
}

// Stores one of the two polling conditions; UpdatePolling combines both, so the order in which the
// window reports them does not matter.
void TDevicePage::SetShown(bool Shown) {
    FShown = Shown;
    UpdatePolling();
}

// The flag takes effect at once. There is no timer here, so any delay before a minimized window
// stops the polling has to come from the caller.
void TDevicePage::SetWindowMinimized(bool Minimized) {
    FMinimized = Minimized;
    UpdatePolling();
}

// The box limits and rounds the value, and the feed is given what the box then holds: 1240 ms
// shows as 1.2 s and polls every 1200 ms. The explicit call is needed because valueChanged is not
// emitted when the box already had that value.
void TDevicePage::SetLiveInterval(int Ms) {
    SpinLiveInterval->setValue(Ms / 1000.0);
    FSession.Live().SetPollInterval(LiveInterval());
}

int TDevicePage::LiveInterval() const {
    return int(std::lround(SpinLiveInterval->value() * 1000));
}

void TDevicePage::UpdatePolling() {
    FSession.Live().SetPolling(FShown && !FMinimized);
}

// A good poll takes the same path as a finished read. A failed one leaves the chart alone and
// changes only the grid's grey state and the label.
void TDevicePage::LivePolled(const TLivePoll &Poll) {
    if (Poll.Success) {
        LiveTaken();
        return;
    }
    // The readings stay as the last good sample had them, grey, with why
    // they are not current beside them.
    if (const TSettingsBlock *live =
            SectionByName(FSession.Config(), QLatin1String(LiveSectionName)))
        SettingsGrid->SetStaleSection(live);
    LabelLiveStatus->setStyleSheet(QStringLiteral("color: #a00000"));
    // A zero time means no sample has been received yet, so no clock time is shown. Otherwise the
    // text reads like "Показания на 12:30:05 (последние полученные). Ошибка: ...".
    LabelLiveStatus->setText((Poll.LastGoodMs == 0
                                  ? QStringLiteral("Показания не получены. ")
                                  : QStringLiteral("Показания на %1 (последние полученные). ")
                                        .arg(ClockText(Poll.LastGoodMs))) +
                             QStringLiteral("Ошибка: ") + Poll.ErrorText);
}

void TDevicePage::LiveTaken() {
    const TDeviceConfig &config = FSession.Config();
    // The limits come from the device's own values, so an edit not yet written does not move the
    // band. A missing limit is passed as NaN.
    TrendChart->SetBand(QDateTime::currentMSecsSinceEpoch(), DeviceFloat(config, "pressureMin"),
                        DeviceFloat(config, "pressureMax"));
    // Without a unit setting the chart keeps the unit it had.
    if (const TSetting *unit = SettingByCodeName(config, QStringLiteral("pressureUnits")).Setting)
        TrendChart->SetPressureUnit(unit->GetDisplayValue());
    TrendChart->SamplesChanged();
    SettingsGrid->SetStaleSection(nullptr);
    // While the session is running the grid is left as it is; ShowOutcome refreshes it when the
    // exchange ends.
    if (!FSession.Running())
        SettingsGrid->Refresh();
    // An empty style sheet removes the red that a failed poll put on the label.
    LabelLiveStatus->setStyleSheet(QString());
    const qint64 last = FSession.Live().LastGoodSampleMs();
    LabelLiveStatus->setText(last == 0 ? QString()
                                       : QStringLiteral("Показания на %1").arg(ClockText(last)));
}

// With no question the action starts at once; a No returns before anything is started.
void TDevicePage::Run(TDeviceAction Action) {
    const auto question = QuestionBefore(Action, FSession);
    if (question && !Ask(*question))
        return;
    FSession.Start(Action);
}

// The session's state decides which action this button means, and Run then asks the question
// belonging to that action.
void TDevicePage::ButtonWriteToDeviceEEPRomClick() {
    Run(StoreAction(FSession));
}

// Reads end by showing the page and return early; the other actions end with a message and perhaps
// a further question. A failure is reported first and skips both.
void TDevicePage::ShowOutcome(const TExchangeOutcome &Outcome) {
    // Sections read or written before a failure hold the device's values.
    SettingsGrid->Refresh();
    if (!Outcome.Success) {
        // What a write left on the device before it failed is said too.
        const QString partial = WrittenBeforeFailureText(Outcome);
        // When part of a write reached the device, the box shows the error, a full stop, and on a
        // new line "При этом" with that part.
        ShowError(partial.isEmpty()
                      ? Outcome.ErrorText
                      : Outcome.ErrorText + QStringLiteral(".\r\nПри этом ") + partial);
        return;
    }
    switch (Outcome.Action) {
    case TDeviceAction::Read:
    case TDeviceAction::ReadAgain:
    case TDeviceAction::ReadEEProm:
    case TDeviceAction::ReadAfterReboot:
        // A new device starts a new chart; every read brought a sample.
        if (Outcome.Action == TDeviceAction::Read)
            TrendChart->Reset();
        // The readings and the state are brought up to date before DeviceOpened is emitted, so its
        // receivers find a page already filled. The first section is selected last.
        LiveTaken();
        StateChanged();
        emit DeviceOpened();
        SettingsGrid->ShowConfigSection(0);
        return;
    case TDeviceAction::Write:
    case TDeviceAction::WriteAndStore:
        // The band follows a written pressureMin or pressureMax.
        LiveTaken();
        break;
    default:
        break;
    }
    // The success text is closed before the question appears, so the user sees one box at a time.
    // A Yes starts a read whose outcome takes the read branch above and keeps the chart's samples.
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
    // The grid is switched only when its mode differs from the session's. This runs on every state
    // change, and without the test a comparison already open would be started again each time.
    if (state.ComparingWithFile != SettingsGrid->ComparingWithFile()) {
        if (state.ComparingWithFile)
            SettingsGrid->StartCompare();
        else
            SettingsGrid->CloseCompare();
    }
}

// The editor is committed before the session is asked, so text still being typed counts as an edit
// when the question is chosen.
bool TDevicePage::CanLeaveDevice() {
    SettingsGrid->CommitEditor();
    const auto question = QuestionBeforeLeave(FSession);
    return !question || Ask(*question);
}

void TDevicePage::ButtonBackToDeviceSelectClick() {
    if (!CanLeaveDevice())
        return;
    // The session is left before the signal goes out, and the flag is read from the state as Leave
    // has left it.
    FSession.Leave();
    emit BackToDeviceSelect(FSession.State().ReturnToScanResult);
}

// Cancelling the file dialog and a failed read both return false, but only the failure shows a
// message.
bool TDevicePage::ReadSettingsFile() {
    const QString name = AskFileName(SettingsFileRequest(TFileDialogRequest::Open));
    if (name.isEmpty())
        return false;
    const TSettingsFileOutcome outcome = FSession.ReadFile(name);
    if (!outcome.Success)
        ShowError(outcome.Message);
    return outcome.Success;
}

// Only a failure opens a box; cancelling and a successful save end without one.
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
    // The file must already be read here, since the Modbus question is about its values. The
    // values then change inside the session, so the grid has to be refreshed afterwards.
    if (TakeModbusFromFile())
        FSession.TakeFileValues();
    else
        FSession.TakeFileValuesExceptModbus();
    SettingsGrid->Refresh();
}

// False means either that the user said No or that there was nothing to ask; in both cases the
// callers use the variant that leaves Modbus out.
bool TDevicePage::TakeModbusFromFile() {
    const auto question = ModbusFromFileQuestion(FSession);
    return question && Ask(*question);
}

void TDevicePage::ButtonLinkCheckClick() {
    // A job of the device's line: polls wait behind it, so its answer times
    // are its own.
    TDlgLinkCheck dialog(FSession.Connection(), LinkCheckReads, &FSession.Line(), this);
    dialog.exec();
    // The dialog object still exists after exec, so its tally can be read. Closing it before a
    // single read was done records nothing.
    if (dialog.Tally().Done > 0)
        FSession.LinkChecked({QDateTime::currentMSecsSinceEpoch(), FSession.Connection(),
                              dialog.Tally(), dialog.FailureText()});
}

void TDevicePage::ButtonCompareWithFileClick() {
    // The comparison runs only after a successful read. The message appears when it returns false;
    // when there are differences, the grid follows the session's compare flag in StateChanged.
    if (ReadSettingsFile() && !FSession.CompareWithFile())
        MessageDlg(QStringLiteral("Текущие настройки не отличаются от значений из файла"),
                   TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

void TDevicePage::ButtonReportClick() {
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Save;
    request.title = QStringLiteral("Сохранить отчет");
    request.filter = QStringLiteral("Отчет HTML|*.html|Отчет PDF|*.pdf");
    request.defaultExt = QStringLiteral(".html");
    // The time is written as 14-30 because a colon is not allowed in Windows file names.
    request.initialName =
        QStringLiteral("Отчет %1 адрес %2.html")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm")))
            .arg(FSession.Connection().Device.Address);
    const QString name = AskFileName(request);
    if (name.isEmpty())
        return;
    // Done after the name is chosen, so cancelling leaves an open editor untouched, and before the
    // report is built, so the typed value is already taken.
    SettingsGrid->CommitEditor();
    const TServiceReport report = BuildServiceReport(
        FSession, {QCoreApplication::applicationVersion(), FSession.State().ComparingWithFile});
    SaveServiceReport(report, name);
}
