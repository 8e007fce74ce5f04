/*
 * Builds the start page, where the user picks a way to connect and fills in the connection fields,
 * and converts between those widgets and the program's connection records. The protocol is not
 * stored: it is worked out from the selected tab and the radio buttons whenever it is needed. The
 * port is kept as caption and path apart from the combo box, so a saved caption survives a list
 * that lacks it. ShowChoice has to come before SetPorts, which selects by the caption stored
 * there. Fields and CollectChoice read the page back, the first as typed text, the second with
 * numbers.
 */
#include "ui/StartPage.h"

#include "app/connection/ProgramSettings.h"
#include "ui/ConnectionSettings.h"
#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

TStartPage::TStartPage(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetStart"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 8);
    auto *intro = new QLabel(
        QStringLiteral("Для изменения настроек необходимо подключиться к устройству"), this);
    layout->addWidget(Bold(intro), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    // Adds one centred button, so the order of the calls below is the order on the page. The
    // captions are narrow literals, hence fromUtf8 for the Cyrillic.
    const auto way = [&](const char *Name, const char *Caption) {
        auto *button = Named(new QPushButton(QString::fromUtf8(Caption), this), Name);
        button->setMinimumSize(387, 41);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    ButtonFactorySettings =
        way("ButtonFactorySettings", "Устройство с заводскими настройками ModBus");
    ButtonScan = way("ButtonScan", "Поиск устройств в сегменте сети RS-485");
    ButtonSettingsFromFile =
        way("ButtonSettingsFromFile", "Загрузить настройки для подключения из файла");
    ButtonSettingsManual = way("ButtonSettingsManual", "Указать настройки подключения вручную");
    layout->addSpacing(8);

    PageControlProtocolSelect = Named(new QTabWidget(this), "PageControlProtocolSelect");
    // On the tab bar alone: a style sheet over the whole tab widget would
    // reach its line edits, whose text the Windows style then leaves undrawn.
    PageControlProtocolSelect->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { min-width: 120px; }"));
    const QString zeroTimeout = QStringLiteral("0 — наименьшее ожидание");

    auto *rtu = Named(new QWidget, "TabSheetRTU");
    auto *rtuLayout = new QGridLayout(rtu);
    rtuLayout->addWidget(new QLabel(FieldCaption(TConnectionField::ComPort), rtu), 0, 0, 1, 2);
    ComboBoxComPort = Named(new QComboBox(rtu), "ComboBoxComPort");
    // The activated signal comes only from the user's own pick, so the remembered caption is not
    // overwritten when SetPorts refills the list.
    connect(ComboBoxComPort, &QComboBox::activated, this, [this] { ComboBoxComPortClick(); });
    rtuLayout->addWidget(ComboBoxComPort, 1, 0, 1, 2);
    Label3 = Named(new QLabel(FieldCaption(TConnectionField::RtuTimeout), rtu), "Label3");
    EditRTUTimeout = Named(new QLineEdit(QStringLiteral("200"), rtu), "EditRTUTimeout");
    EditRTUTimeout->setToolTip(zeroTimeout);
    rtuLayout->addWidget(Label3, 2, 0);
    rtuLayout->addWidget(EditRTUTimeout, 2, 1);
    rtuLayout->setColumnStretch(1, 1);
    rtuLayout->setRowStretch(3, 1);
    // Added first, so its index is 0; ShownProtocol and ShowChoice rely on RTU being tab 0 and TCP
    // tab 1.
    PageControlProtocolSelect->addTab(rtu, QStringLiteral("Modbus RTU"));

    auto *tcp = Named(new QWidget, "TabSheetTCP");
    auto *tcpLayout = new QGridLayout(tcp);
    RadioButtonGateway =
        Named(new QRadioButton(ProtocolCaption(TProtocol::TCP), tcp), "RadioButtonGateway");
    RadioButtonConverter = Named(new QRadioButton(ProtocolCaption(TProtocol::RtuOverTcp), tcp),
                                 "RadioButtonConverter");
    // The two buttons share a parent and so exclude each other; with one checked from the start,
    // one of them stays checked.
    RadioButtonGateway->setChecked(true);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(RadioButtonGateway);
    kinds->addWidget(RadioButtonConverter);
    kinds->addStretch(1);
    tcpLayout->addLayout(kinds, 0, 0, 1, 2);
    // Watching one button is enough, as a change of choice toggles both. Nothing may toggle it
    // during construction, because ShowTcpKind uses labels, edits and CheckBoxEcho that are
    // created further down.
    connect(RadioButtonConverter, &QRadioButton::toggled, this, [this] { ShowTcpKind(); });
    Label4 = Named(new QLabel(FieldCaption(TConnectionField::TcpAddress), tcp), "Label4");
    EditTCPAddress = Named(new QLineEdit(tcp), "EditTCPAddress");
    Label5 = Named(new QLabel(FieldCaption(TConnectionField::TcpPort), tcp), "Label5");
    EditTCPPort = Named(new QLineEdit(QStringLiteral("502"), tcp), "EditTCPPort");
    Label6 = Named(new QLabel(FieldCaption(TConnectionField::TcpTimeout), tcp), "Label6");
    EditTCPTimeout = Named(new QLineEdit(QStringLiteral("5"), tcp), "EditTCPTimeout");
    EditTCPTimeout->setToolTip(zeroTimeout);
    // The converter's time-out in milliseconds, shown in place of the gateway's.
    LabelConverterTimeout = Named(new QLabel(FieldCaption(TConnectionField::ConverterTimeout), tcp),
                                  "LabelConverterTimeout");
    EditConverterTimeout = Named(new QLineEdit(QStringLiteral("500"), tcp), "EditConverterTimeout");
    EditConverterTimeout->setToolTip(zeroTimeout);
    // Row 0 holds the radio buttons. Address, port and gateway time-out take rows 1 to 3 and the
    // converter's time-out row 4, which leaves row at 5 for the stretch. ShowTcpKind hides the
    // time-out in row 3 or 4, so the visible one sits right under the port.
    int row = 1;
    for (auto [label, edit] : {std::pair{Label4, EditTCPAddress}, std::pair{Label5, EditTCPPort},
                               std::pair{Label6, EditTCPTimeout}}) {
        tcpLayout->addWidget(label, row, 0);
        tcpLayout->addWidget(edit, row++, 1);
    }
    tcpLayout->addWidget(LabelConverterTimeout, row, 0);
    tcpLayout->addWidget(EditConverterTimeout, row++, 1);
    TcpLayout = tcpLayout;
    tcpLayout->setColumnStretch(1, 1);
    tcpLayout->setRowStretch(row, 1);
    PageControlProtocolSelect->addTab(tcp, QStringLiteral("Modbus TCP"));
    layout->addWidget(PageControlProtocolSelect, 1);

    // Beside every protocol: the echo (not over a gateway) and the pause.
    auto *exchange = new QHBoxLayout;
    CheckBoxEcho = Named(new QCheckBox(EchoCaption(), this), "CheckBoxEcho");
    exchange->addWidget(CheckBoxEcho);
    exchange->addStretch(1);
    LabelPause = Named(new QLabel(FieldCaption(TConnectionField::Pause), this), "LabelPause");
    EditPause = Named(new QLineEdit(QStringLiteral("0"), this), "EditPause");
    EditPause->setMaximumWidth(EditPause->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
    exchange->addWidget(LabelPause);
    exchange->addWidget(EditPause);
    layout->addLayout(exchange);
    // Connected only now: adding the first tab already changes the current index, and ShowTcpKind
    // would have used CheckBoxEcho before it was created.
    connect(PageControlProtocolSelect, &QTabWidget::currentChanged, this,
            [this] { ShowTcpKind(); });
    for (QLineEdit *edit :
         {EditRTUTimeout, EditTCPPort, EditTCPTimeout, EditConverterTimeout, EditPause})
        AllowDigitsOnly(edit);
    // No signal has run this yet, so the first state is set by hand: gateway fields shown,
    // converter time-out hidden, echo enabled because the RTU tab is in front.
    ShowTcpKind();

    auto *bottom = new QHBoxLayout;
    ButtonShowLog =
        Named(new QPushButton(QStringLiteral("Протокол работы программы"), this), "ButtonShowLog");
    bottom->addWidget(ButtonShowLog);
    CheckBoxVerboseLog =
        Named(new QCheckBox(QStringLiteral("Подробный протокол"), this), "CheckBoxVerboseLog");
    connect(CheckBoxVerboseLog, &QCheckBox::toggled, this, &TStartPage::VerboseLogToggled);
    bottom->addWidget(CheckBoxVerboseLog);
    bottom->addStretch(1);
    layout->addLayout(bottom);
}

// The radio buttons count only on tab 1. With the converter chosen but the RTU tab in front the
// answer is RTU, and the choice applies again when the user returns to the TCP tab.
TProtocol TStartPage::ShownProtocol() const {
    if (PageControlProtocolSelect->currentIndex() != 1)
        return TProtocol::RTU;
    return ConverterChosen() ? TProtocol::RtuOverTcp : TProtocol::TCP;
}

bool TStartPage::ConverterChosen() const {
    return RadioButtonConverter->isChecked();
}

// Checks the wanted button instead of unchecking the other, because in an exclusive group
// setChecked(false) does not clear the checked button.
void TStartPage::SetConverterChosen(bool Converter) {
    (Converter ? RadioButtonConverter : RadioButtonGateway)->setChecked(true);
}

// The edits stay in place when the address caption changes with the choice:
// the captions' column is as wide as the longer caption in the font in use,
// known once the page is shown and after every change of it.
void TStartPage::KeepCaptionColumn() {
    TcpLayout->setColumnMinimumWidth(0, Label4->fontMetrics().horizontalAdvance(
                                            FieldCaption(TConnectionField::ConverterAddress)));
}

void TStartPage::showEvent(QShowEvent *Event) {
    KeepCaptionColumn();
    QWidget::showEvent(Event);
}

void TStartPage::changeEvent(QEvent *Event) {
    if (Event->type() == QEvent::FontChange)
        KeepCaptionColumn();
    QWidget::changeEvent(Event);
}

// Brings the fields in line with the radio buttons and the tab; the signals of both lead here. One
// address edit serves both kinds, so only its caption changes, while each time-out has its own
// edit and keeps its typed value when hidden.
void TStartPage::ShowTcpKind() {
    const bool converter = ConverterChosen();
    Label4->setText(FieldCaption(converter ? TConnectionField::ConverterAddress
                                           : TConnectionField::TcpAddress));
    Label6->setVisible(!converter);
    EditTCPTimeout->setVisible(!converter);
    LabelConverterTimeout->setVisible(converter);
    EditConverterTimeout->setVisible(converter);
    // Disabling does not clear the tick: it can be changed again under another protocol, and
    // Fields and CollectChoice report it meanwhile.
    CheckBoxEcho->setEnabled(ShownProtocol() != TProtocol::TCP);
}

// Hands over the texts unconverted, including those of the protocols not shown, so Protocol tells
// which of them apply.
TConnectionFields TStartPage::Fields() const {
    TConnectionFields fields;
    fields.Protocol = ShownProtocol();
    fields.PortCaption = FPortCaption;
    fields.PortName = FPortName;
    fields.RtuTimeout = EditRTUTimeout->text();
    fields.TcpAddress = EditTCPAddress->text();
    fields.TcpPort = EditTCPPort->text();
    fields.TcpTimeout = EditTCPTimeout->text();
    fields.ConverterTimeout = EditConverterTimeout->text();
    fields.Echo = CheckBoxEcho->isChecked();
    fields.PauseMs = EditPause->text();
    return fields;
}

void TStartPage::ShowChoice(const TConnectionChoice &Choice) {
    EditRTUTimeout->setText(QString::number(Choice.RtuTimeout));
    EditTCPAddress->setText(Choice.TcpHost);
    EditTCPPort->setText(QString::number(Choice.TcpPort));
    EditTCPTimeout->setText(QString::number(Choice.TcpTimeout));
    EditConverterTimeout->setText(QString::number(Choice.ConverterTimeout));
    CheckBoxEcho->setChecked(Choice.Echo);
    EditPause->setText(QString::number(Choice.PauseMs));
    // An RTU choice says nothing about gateway or converter, so the radio buttons then keep their
    // state. For RtuOverTcp the converter button is checked and tab 1 selected, and ShowTcpKind
    // follows from the signals of whatever changed.
    if (Choice.Protocol != TProtocol::RTU)
        SetConverterChosen(Choice.Protocol == TProtocol::RtuOverTcp);
    PageControlProtocolSelect->setCurrentIndex(Choice.Protocol == TProtocol::RTU ? 0 : 1);
    FPortCaption = Choice.PortCaption;
    // The old path may not belong to the new caption, so it is dropped until SetPorts or a pick by
    // the user supplies one.
    FPortName.clear();
}

// Starts from a copy of Base, so whatever the page does not show passes through unchanged. Each
// number text goes to FieldNumber together with Base's value for that field.
TConnectionChoice TStartPage::CollectChoice(const TConnectionChoice &Base) const {
    TConnectionChoice choice = Base;
    choice.Protocol = ShownProtocol();
    choice.PortCaption = FPortCaption;
    choice.PortName = FPortName;
    choice.RtuTimeout = FieldNumber(EditRTUTimeout->text(), Base.RtuTimeout);
    choice.TcpHost = EditTCPAddress->text();
    choice.TcpPort = FieldNumber(EditTCPPort->text(), Base.TcpPort);
    choice.TcpTimeout = FieldNumber(EditTCPTimeout->text(), Base.TcpTimeout);
    choice.ConverterTimeout = FieldNumber(EditConverterTimeout->text(), Base.ConverterTimeout);
    choice.Echo = CheckBoxEcho->isChecked();
    choice.PauseMs = FieldNumber(EditPause->text(), Base.PauseMs);
    return choice;
}

void TStartPage::SetPorts(const QList<TPortEntry> &Ports) {
    ComboBoxComPort->clear();
    for (const TPortEntry &port : Ports)
        ComboBoxComPort->addItem(port.Caption, port.Path);
    // The first item added to an empty combo box becomes current by itself, so the selection is
    // set again here. If the remembered port is COM7 and only COM1 and COM3 are listed, findText
    // gives -1: nothing is selected and FPortName becomes empty, but FPortCaption stays COM7 and
    // matches once a later list has it.
    ComboBoxComPort->setCurrentIndex(ComboBoxComPort->findText(FPortCaption, Qt::MatchExactly));
    FPortName = ComboBoxComPort->currentData().toString();
}

void TStartPage::ComboBoxComPortClick() {
    FPortCaption = ComboBoxComPort->currentText();
    FPortName = ComboBoxComPort->currentData().toString();
}

QWidget *TStartPage::FieldOf(TConnectionField Field) const {
    switch (Field) {
    case TConnectionField::ComPort:
        return ComboBoxComPort;
    case TConnectionField::RtuTimeout:
        return EditRTUTimeout;
    case TConnectionField::TcpAddress:
        return EditTCPAddress;
    case TConnectionField::TcpPort:
        return EditTCPPort;
    case TConnectionField::TcpTimeout:
        return EditTCPTimeout;
    case TConnectionField::ConverterAddress:
        return EditTCPAddress;
    case TConnectionField::ConverterTimeout:
        return EditConverterTimeout;
    case TConnectionField::Pause:
        return EditPause;
    }
    // Reached only for a value outside the cases above; ShowProblem tests for the null.
    return nullptr;
}

void TStartPage::ShowProblem(const TFieldProblem &Problem) {
    MessageDlg(Problem.Text, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    if (QWidget *field = FieldOf(Problem.Field))
        field->setFocus();
}

bool TStartPage::VerboseLog() const {
    return CheckBoxVerboseLog->isChecked();
}

// If this changes the tick, toggled fires as it does for a click and VerboseLogToggled runs;
// setting the same value again is silent.
void TStartPage::SetVerboseLog(bool Value) {
    CheckBoxVerboseLog->setChecked(Value);
}
