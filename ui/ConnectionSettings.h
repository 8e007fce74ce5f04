#pragma once

// The connection dialog (address, speed, parity, stop bits of one device) and
// the two input checks every window uses for its fields.

#include "app/common/FieldChecks.h"
#include "settings/CommonData.h"

#include <QDialog>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TSettingsBlock;

// True when Edit holds text; otherwise warns "Укажите <caption>", puts the
// focus on Edit and returns false.
bool CheckNotEmpty(QLineEdit *Edit, QLabel *Caption);
// True when Edit holds a number from Min to Max; otherwise warns (empty, not a
// number, too small, too large), puts the focus on Edit and returns false.
bool CheckNumber(QLineEdit *Edit, QLabel *Caption, qint64 Min, qint64 Max);

// Lets only the digits 0 to 9 into Edit: a typed letter is dropped, a pasted
// text with anything but digits is refused whole; Backspace, Delete and the
// other editing keys work as usual.
void AllowDigitsOnly(QLineEdit *Edit);

// Modal dialog for the Modbus address and, for Modbus RTU, the line settings
// of one device. Show it with exec(); on QDialog::Accepted read GetSettings.
// It can also be read unshown: its initial values are the factory settings
// (address 10, 9600 baud, even parity, one stop bit).
class TDlgConnectionSettings : public QDialog {
    Q_OBJECT
public:
    explicit TDlgConnectionSettings(QWidget *AOwner = nullptr);

    // The typed address (10 when it is not a number) and the chosen line
    // settings. A list without a valid choice (a settings file may hold an
    // index the list does not have) gives the initial choice of that list,
    // so the result never reads outside ModbusSpeeds: 9600 baud, even parity,
    // one stop bit.
    TDeviceConnSettings GetSettings() const;
    // Fills the fields from the file values of the Modbus section of a
    // settings file ("modbusAddress", "modbusSpeed", "modbusParity",
    // "modbusStopBits"). A value outside a list leaves that list without a
    // choice; a setting the section lacks leaves its field as it was.
    void SetSettingsFromConfig(const TSettingsBlock *Config);

    // True (the default) shows the serial rows, for Modbus RTU; false leaves
    // only the address row and the buttons, for Modbus TCP, and the dialog
    // shrinks to them.
    bool ComSettingsVisible() const { return FComSettingsVisible; }
    void SetComSettingsVisible(bool Value);

    // Closing with OK first checks the fields (FormCloseQuery); Cancel and
    // the window's close button always close.
    void done(int r) override;

protected:
    // Whether an OK may close the dialog; warns about the first bad field.
    virtual bool FormCloseQuery();
    // The fixed choice of List (0 to Count - 1), or -1 when it has none.
    static int FixedIndex(const QComboBox *List, int Count);
    // The 32-bit number in Edit, or Fallback when it holds none.
    static qint32 NumberIn(const QLineEdit *Edit, qint32 Fallback);

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLineEdit *EditModbusId;
    QComboBox *ComboBoxSpeed;
    QComboBox *ComboBoxParity;
    QComboBox *ComboBoxStopBits;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    // The address row, which the scan dialog extends with its last address.
    QHBoxLayout *AddressRow;

private:
    bool FComSettingsVisible = true;
};
