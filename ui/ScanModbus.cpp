#include "ui/ScanModbus.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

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

TDeviceConnSettings TDlgScanModubs::GetStartSettings() const {
    TDeviceConnSettings result;
    result.Address = NumberIn(EditModbusId, 1);
    const bool rtu = ComSettingsVisible();
    const int speed = rtu ? FixedIndex(ComboBoxSpeed, int(ModbusSpeeds.size())) : -1;
    const int parity = rtu ? FixedIndex(ComboBoxParity, ParityCount) : -1;
    const int stopBits = rtu ? FixedIndex(ComboBoxStopBits, StopBitsCount) : -1;
    result.Speed = ModbusSpeeds[speed < 0 ? 0 : speed];
    result.Parity = parity < 0 ? 0 : parity;
    result.StopBits = stopBits < 0 ? 1 : stopBits + 1;
    return result;
}

TDeviceConnSettings TDlgScanModubs::GetEndSettings() const {
    TDeviceConnSettings result;
    result.Address = NumberIn(EditModbusLastId, 247);
    if (!ComSettingsVisible()) {
        // Modbus TCP: one pass, the line settings mean nothing to a gateway.
        result.Speed = ModbusSpeeds[0];
        result.Parity = 0;
        result.StopBits = 1;
        return result;
    }
    const int speed = FixedIndex(ComboBoxSpeed, int(ModbusSpeeds.size()));
    const int parity = FixedIndex(ComboBoxParity, ParityCount);
    const int stopBits = FixedIndex(ComboBoxStopBits, StopBitsCount);
    result.Speed = speed < 0 ? ModbusSpeeds.back() : ModbusSpeeds[speed];
    result.Parity = parity < 0 ? ParityCount - 1 : parity;
    result.StopBits = stopBits < 0 ? StopBitsCount : stopBits + 1;
    return result;
}

bool TDlgScanModubs::FormCloseQuery() {
    if (!TDlgConnectionSettings::FormCloseQuery())
        return false;
    qint64 first = 1;
    ParseNumber(EditModbusId->text(), first);
    return CheckNumber(EditModbusLastId, Label1, first, 247);
}
