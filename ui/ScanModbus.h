#pragma once

// The dialog that asks for the ranges of a segment scan.

#include "app/scan/ScanSetup.h"
#include "ui/ConnectionSettings.h"

class QLabel;
class QLineEdit;

// The connection dialog turned into a range: a first and a last address, and
// each serial list with a last item "Подобрать" (try every value), which is
// chosen initially. Show it with exec(); on QDialog::Accepted read the range
// with GetStartSettings and GetEndSettings.
class TDlgScanModubs : public TDlgConnectionSettings {
    Q_OBJECT
public:
    explicit TDlgScanModubs(QWidget *AOwner = nullptr);

    // Lower end: the first address (1 when it is not a number); each serial
    // setting the chosen value, or its lowest value for "Подобрать" and for
    // Modbus TCP.
    TDeviceConnSettings GetStartSettings() const;
    // Upper end: the last address (247 when it is not a number); each serial
    // setting the chosen value, or its highest value for "Подобрать"; for
    // Modbus TCP 9600 baud, no parity, one stop bit.
    TDeviceConnSettings GetEndSettings() const;
    // The choices as made: addresses and the fixed line settings.
    TScanChoice Choice() const;
    // Modbus RTU while the serial rows are shown, else Modbus TCP.
    TProtocol ScanProtocol() const;

protected:
    // The first address from 1 to 247, then the last from the first to 247.
    bool FormCloseQuery() override;

    QLabel *Label5;
    QLineEdit *EditModbusLastId;
};
