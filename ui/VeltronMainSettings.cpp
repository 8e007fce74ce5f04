// The main window's remembered program settings: read at start into the
// start page, written back from it at exit.

#include "ui/VeltronMain.h"

#include "share/OrlentaLog.h"
#include "share/ParamStore.h"
#include "ui/ProgramSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

void TFormMain::LoadProgramSettings() {
    LoadProgramSettingsFile(*Settings, FOptions.ProgramSettingsFile);
}

void TFormMain::ApplyProgramSettings() {
    if (!HaveProgramSettings(*Settings))
        return;
    const TProgramSettings values = ProgramSettingsFromStore(*Settings);
    DefaultTimeout = values.Timeout;
    EditRTUTimeout->setText(QString::number(values.Timeout));
    EditTCPAddress->setText(values.TCPAddress);
    EditTCPPort->setText(QString::number(values.TCPPort));
    EditTCPTimeout->setText(QString::number(values.TCPTimeout));
    PageControlProtocolSelect->setCurrentIndex(values.SelectTCP ? 1 : 0);
    CheckBoxVerboseLog->setChecked(values.VerboseLog);
    SetVerboseLog(CheckBoxVerboseLog->isChecked());
    // The stored port stays the choice until the user picks another one, also
    // when the program is closed before the port list has arrived.
    DeviceName = values.ComPort;
}

void TFormMain::CollectProgramSettings() {
    // Nothing was loaded when the start failed; nothing is to be written then.
    if (!Settings)
        return;
    TProgramSettings values;
    values.ComPort = DeviceName;
    values.Timeout = FieldNumber(EditRTUTimeout->text(), values.Timeout);
    values.TCPAddress = EditTCPAddress->text();
    values.TCPPort = FieldNumber(EditTCPPort->text(), values.TCPPort);
    values.TCPTimeout = FieldNumber(EditTCPTimeout->text(), values.TCPTimeout);
    values.SelectTCP = PageControlProtocolSelect->currentIndex() == 1;
    values.VerboseLog = CheckBoxVerboseLog->isChecked();
    ProgramSettingsToStore(values, *Settings);
}

void TFormMain::SaveProgramSettings() {
    if (Settings)
        SaveProgramSettingsFile(*Settings, FOptions.ProgramSettingsFile);
}
