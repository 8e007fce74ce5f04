/*
 * Turns the inherited connection dialog into a form for a scan range. The constructor keeps the
 * base class's address field as the lower bound, puts a second field beside it and appends one
 * extra item to each serial list. Choice gathers the fields, and both range getters pass it
 * through ScanRanges anew, so they follow the widgets as they stand at the call.
 */
#include "ui/ScanModbus.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Fixed parity choices are indexes 0 to 2, so index 3 is the appended item; the count must keep
// step with the list.
const int ParityCount = 3;
const int StopBitsCount = 2;

} // namespace

TDlgScanModubs::TDlgScanModubs(QWidget *AOwner)
    : TDlgConnectionSettings(AOwner) {
    setObjectName(QStringLiteral("TDlgScanModubs"));
    setWindowTitle(QStringLiteral("Сканирование сегмента сети ModBus"));
    Label1->setText(QStringLiteral("Адрес ModBus с"));

    // Both address fields hold three digits; they share the row.
    const int addressWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16;
    EditModbusId->setText(QStringLiteral("1"));
    EditModbusId->setFixedWidth(addressWidth);
    Label5 = new QLabel(QStringLiteral("по"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    EditModbusLastId = new QLineEdit(QStringLiteral("247"), this);
    EditModbusLastId->setObjectName(QStringLiteral("EditModbusLastId"));
    EditModbusLastId->setFixedWidth(addressWidth);
    AllowDigitsOnly(EditModbusLastId);
    AddressRow->addWidget(Label5);
    AddressRow->addWidget(EditModbusLastId);
    AddressRow->addStretch(1);

    for (QComboBox *list : {ComboBoxSpeed, ComboBoxParity, ComboBoxStopBits}) {
        list->addItem(QStringLiteral("Подобрать"));
        list->setCurrentIndex(list->count() - 1);
    }
}

TScanChoice TDlgScanModubs::Choice() const {
    TScanChoice choice;
    choice.FirstAddress = NumberIn(EditModbusId, 1);
    choice.LastAddress = NumberIn(EditModbusLastId, 247);
    // "Подобрать", the last item of each list, is no fixed choice.
    choice.SpeedIndex = FixedIndex(ComboBoxSpeed, int(ModbusSpeeds.size()));
    choice.ParityIndex = FixedIndex(ComboBoxParity, ParityCount);
    choice.StopBitsIndex = FixedIndex(ComboBoxStopBits, StopBitsCount);
    return choice;
}

TDeviceConnSettings TDlgScanModubs::GetStartSettings() const {
    return ScanRanges(ScanProtocol(), Choice()).Start;
}

TDeviceConnSettings TDlgScanModubs::GetEndSettings() const {
    return ScanRanges(ScanProtocol(), Choice()).Stop;
}

TProtocol TDlgScanModubs::ScanProtocol() const {
    return ComSettingsVisible() ? TProtocol::RTU : TProtocol::TCP;
}

bool TDlgScanModubs::FormCloseQuery() {
    if (!TDlgConnectionSettings::FormCloseQuery())
        return false;
    // The base check has passed the first address by now, so it can serve as the lower limit:
    // after 10, a last address of 9 is refused, while 10 gives a scan of one address.
    qint64 first = 1;
    ParseNumber(EditModbusId->text(), first);
    return CheckNumber(EditModbusLastId, Label1, first, 247);
}
