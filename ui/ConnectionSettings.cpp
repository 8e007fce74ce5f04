/*
 * Builds the dialog for a device's connection parameters and converts between its widgets and
 * TDeviceConnSettings. SetSettingsFromConfig fills the fields from a settings block, done() lets
 * an accepted dialog close only with a valid address, and GetSettings reads the fields back. List
 * positions carry the values: speed is an index into ModbusSpeeds, parity is the index itself,
 * stop bits are the index plus one. Index -1 stands for a value the list lacks, and GetSettings
 * replaces it with the default the constructor selects.
 */
#include "ui/ConnectionSettings.h"

#include "app/common/FieldChecks.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "ui/AppSetup.h"
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The constant false lets a check end in "!problem || Warn(...)": the message appears only when
// there is a problem, and the result is then false.
bool Warn(QLineEdit *Edit, const QString &Text) {
    MessageDlg(Text, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    Edit->setFocus();
    return false;
}

// The file value of a word setting of the section, or nothing.
std::optional<int> FileWord(const TSettingsBlock &Config, const char *CodeName) {
    // The cast gives null both for a missing setting and for one of another kind, so callers
    // handle the two alike.
    const auto *setting =
        dynamic_cast<const TWordSetting *>(Config.SettingByCodeName(QLatin1String(CodeName)));
    if (!setting)
        return std::nullopt;
    return int(setting->FileValue);
}

} // namespace

bool CheckNotEmpty(QLineEdit *Edit, QLabel *Caption) {
    const auto problem = EmptyFieldProblem(Edit->text(), Caption->text());
    return !problem || Warn(Edit, *problem);
}

// The caption's text goes into the check, so the message can name the field the user sees.
bool CheckNumber(QLineEdit *Edit, QLabel *Caption, qint64 Min, qint64 Max) {
    const auto problem = NumberFieldProblem(Edit->text(), Caption->text(), Min, Max);
    return !problem || Warn(Edit, *problem);
}

void AllowDigitsOnly(QLineEdit *Edit) {
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    // Limits the characters only: an empty field or 999 still passes, so the range needs
    // CheckNumber. The edit owns the validator.
    Edit->setValidator(new QRegularExpressionValidator(digits, Edit));
}

TDlgConnectionSettings::TDlgConnectionSettings(QWidget *AOwner)
    : QDialog(AOwner) {
    setObjectName(QStringLiteral("TDlgConnectionSettings"));
    setWindowTitle(QStringLiteral("Параметры подключения к устройству"));
    // Set before the layouts are built, because their widths are measured with fontMetrics()
    // below.
    setFont(FormFont());

    auto makeLabel = [this](const char *Name, const QString &Text) {
        auto *label = new QLabel(Text, this);
        label->setObjectName(QLatin1String(Name));
        return label;
    };
    auto makeList = [this](const char *Name, const QStringList &Items, int Selected) {
        auto *list = new QComboBox(this);
        list->setObjectName(QLatin1String(Name));
        list->addItems(Items);
        list->setCurrentIndex(Selected);
        return list;
    };

    Label1 = makeLabel("Label1", QStringLiteral("Адрес ModBus"));
    Label2 = makeLabel("Label2", QStringLiteral("Скорость передачи"));
    Label3 = makeLabel("Label3", QStringLiteral("Четность"));
    Label4 = makeLabel("Label4", QStringLiteral("Число стоп битов"));

    EditModbusId = new QLineEdit(QStringLiteral("10"), this);
    EditModbusId->setObjectName(QStringLiteral("EditModbusId"));
    AllowDigitsOnly(EditModbusId);

    QStringList speeds;
    // The items must keep the order of ModbusSpeeds, since GetSettings uses the list index to look
    // up the speed.
    for (qint32 speed : ModbusSpeeds)
        speeds << QString::number(speed);
    ComboBoxSpeed = makeList("ComboBoxSpeed", speeds, 0);
    ComboBoxParity = makeList("ComboBoxParity", ParityNames(), 2);
    ComboBoxStopBits =
        makeList("ComboBoxStopBits", {QStringLiteral("Один"), QStringLiteral("Два")}, 0);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Enter then acts as OK and passes the same address check in done().
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    AddressRow = new QHBoxLayout;
    AddressRow->addWidget(EditModbusId);

    auto *fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addLayout(AddressRow, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(ComboBoxSpeed, 1, 1);
    fields->addWidget(Label3, 2, 0);
    fields->addWidget(ComboBoxParity, 2, 1);
    fields->addWidget(Label4, 3, 0);
    fields->addWidget(ComboBoxStopBits, 3, 1);
    fields->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QLatin1Char('0')) * 18);
    // The empty row below the fields takes up spare height, so the rows stay together at the top.
    fields->setRowStretch(4, 1);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch(1);

    auto *form = new QHBoxLayout(this);
    form->addLayout(fields);
    form->addSpacing(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 3);
    form->addLayout(buttons);
    // The dialog always fits its rows: hiding the serial rows shrinks it.
    form->setSizeConstraint(QLayout::SetFixedSize);
}

// Hidden lists keep their selection, so GetSettings returns serial values even while the rows are
// not shown.
void TDlgConnectionSettings::SetComSettingsVisible(bool Value) {
    FComSettingsVisible = Value;
    for (QWidget *row : {static_cast<QWidget *>(Label2), static_cast<QWidget *>(ComboBoxSpeed),
                         static_cast<QWidget *>(Label3), static_cast<QWidget *>(ComboBoxParity),
                         static_cast<QWidget *>(Label4), static_cast<QWidget *>(ComboBoxStopBits)})
        row->setVisible(Value);
    // Recalculates the layout at once instead of at the next event, so the fixed size already fits
    // the remaining rows.
    layout()->activate();
}

// Gives -1 both for no selection and for an item past the Count known values, so a caller has one
// case to replace by its default.
int TDlgConnectionSettings::FixedIndex(const QComboBox *List, int Count) {
    const int index = List->currentIndex();
    return index >= 0 && index < Count ? index : -1;
}

qint32 TDlgConnectionSettings::NumberIn(const QLineEdit *Edit, qint32 Fallback) {
    qint64 number = 0;
    // The range is checked in 64 bits before narrowing: 3000000000 gives Fallback instead of
    // wrapping to a negative number.
    if (!ParseNumber(Edit->text(), number) || number < INT32_MIN || number > INT32_MAX)
        return Fallback;
    return qint32(number);
}

TDeviceConnSettings TDlgConnectionSettings::GetSettings() const {
    TDeviceConnSettings result;
    // Only text that is no 32-bit number becomes 10. An address such as 300 is returned as it is;
    // the limit of 247 is applied when the dialog is accepted.
    result.Address = NumberIn(EditModbusId, 10);
    const int speed = FixedIndex(ComboBoxSpeed, int(ModbusSpeeds.size()));
    result.Speed = ModbusSpeeds[speed < 0 ? 0 : speed];
    const int parity = FixedIndex(ComboBoxParity, 3);
    result.Parity = parity < 0 ? 2 : parity;
    const int stopBits = FixedIndex(ComboBoxStopBits, 2);
    result.StopBits = stopBits < 0 ? 1 : stopBits + 1;
    return result;
}

// A null block changes nothing, and a setting the block lacks leaves its field as it was, so
// values from an earlier call can remain.
void TDlgConnectionSettings::SetSettingsFromConfig(const TSettingsBlock *Config) {
    if (!Config)
        return;
    if (const TSetting *address = Config->SettingByCodeName(QStringLiteral("modbusAddress")))
        EditModbusId->setText(address->GetDisplayFile());
    // A value past the end of the list clears the selection, and GetSettings then returns the
    // first speed.
    if (const auto speed = FileWord(*Config, "modbusSpeed"))
        ComboBoxSpeed->setCurrentIndex(*speed < ComboBoxSpeed->count() ? *speed : -1);
    if (const auto parity = FileWord(*Config, "modbusParity"))
        ComboBoxParity->setCurrentIndex(*parity < ComboBoxParity->count() ? *parity : -1);
    // The file holds the number of stop bits, the list counts from zero: 1 selects item 0 and 2
    // selects item 1. A stored 3 fails the comparison, and 0 gives -1 by the subtraction; both
    // clear the selection.
    if (const auto stopBits = FileWord(*Config, "modbusStopBits"))
        ComboBoxStopBits->setCurrentIndex(*stopBits - 1 < ComboBoxStopBits->count() ? *stopBits - 1
                                                                                    : -1);
}

// CheckNumber shows the warning and moves the focus itself, so the caller only has to keep the
// dialog open.
bool TDlgConnectionSettings::FormCloseQuery() {
    return CheckNumber(EditModbusId, Label1, 1, 247);
}

// QDialog's accept() and reject() both end here, so one check covers every way of accepting.
// Returning early keeps the dialog open, while cancelling skips the check and works with any
// address in the field.
void TDlgConnectionSettings::done(int r) {
    if (r == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(r);
}
