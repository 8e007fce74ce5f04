#pragma once

// The start page: the four ways to reach a device, the protocol tabs with
// the serial port, or the gateway or the serial converter, and their
// time-outs, the adapter's echo and the pause between exchanges, the log
// button and the verbose switch. It shows and hands back a connection choice; the checks
// and their warnings come from the choice's rules.

#include "app/connection/ConnectionChoice.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TStartPage : public QWidget {
    Q_OBJECT
public:
    explicit TStartPage(QWidget *parent = nullptr);

    // The fields as typed, for TakeConnectionFields.
    TConnectionFields Fields() const;
    // Shows a choice (the remembered one at start). Its port stays the
    // choice until the user picks another, also before the list arrives.
    void ShowChoice(const TConnectionChoice &Choice);
    // The choice to remember: a field that holds no number keeps Base's.
    TConnectionChoice CollectChoice(const TConnectionChoice &Base) const;
    // Fills the port list and selects the remembered port, if listed.
    void SetPorts(const QList<TPortEntry> &Ports);
    // Warns about a field and puts the focus on it.
    void ShowProblem(const TFieldProblem &Problem);
    // Whether the Modbus TCP tab has the converter chosen rather than the
    // gateway, whichever tab is shown.
    bool ConverterChosen() const;
    void SetConverterChosen(bool Converter);

    bool VerboseLog() const;
    void SetVerboseLog(bool Value);

    QPushButton *ButtonFactorySettings;
    QPushButton *ButtonScan;
    QPushButton *ButtonSettingsFromFile;
    QPushButton *ButtonSettingsManual;
    QPushButton *ButtonShowLog;
    QTabWidget *PageControlProtocolSelect;
    QComboBox *ComboBoxComPort;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QLineEdit *EditRTUTimeout;
    QLineEdit *EditTCPAddress;
    QLineEdit *EditTCPPort;
    QLineEdit *EditTCPTimeout;
    QRadioButton *RadioButtonGateway;
    QRadioButton *RadioButtonConverter;
    QLabel *LabelConverterTimeout;
    QLineEdit *EditConverterTimeout;
    QCheckBox *CheckBoxEcho;
    QLabel *LabelPause;
    QLineEdit *EditPause;
    QCheckBox *CheckBoxVerboseLog;

signals:
    void VerboseLogToggled(bool On);

protected:
    void showEvent(QShowEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    void ComboBoxComPortClick();
    QWidget *FieldOf(TConnectionField Field) const;
    TProtocol ShownProtocol() const;
    void KeepCaptionColumn();
    // Shows the fields of the gateway or of the converter, and the echo
    // where there can be one.
    void ShowTcpKind();

    QGridLayout *TcpLayout = nullptr;
    // The chosen port: its list entry and its file; the entry is kept as
    // typed in the settings until the list has it.
    QString FPortCaption;
    QString FPortName;
};
