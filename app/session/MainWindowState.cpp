/*
 * Keeps the flags behind the device page's status line and its two write buttons. Each event
 * method updates the flags it affects, and those that touch the device also recompute the buttons;
 * StatusText only reads the result. ChangedOnDevice is the lasting one: it marks values written to
 * the device but not stored, and outlives reads and edits until a store, a reboot or leaving the
 * device.
 */
#include "app/session/MainWindowState.h"

QString ShortFileName(const QString &FileName, const QString &ProgramFolder) {
    // For folder "/app/" the file "/app/a.cfg" becomes "a.cfg"; an empty folder leaves the name
    // whole.
    if (!ProgramFolder.isEmpty() && FileName.startsWith(ProgramFolder, Qt::CaseSensitive))
        return FileName.mid(ProgramFolder.size());
    return FileName;
}

void TMainWindowState::Read(int Address, bool EEProm) {
    CurrentModbusAddress = Address;
    // The comparison goes on with the device's new values; its file stays named.
    if (!ComparingWithFile)
        CurrentFileName.clear();
    FromDevice = true;
    FromFile = false;
    ToDevice = false;
    ToFile = false;
    SaveToDeviceEnabled = false;
    // After loading from EEPROM the device holds what it stored, so there is
    // nothing to store; the flag itself still warns before a reboot or leaving.
    WriteEEPRomEnabled = ChangedOnDevice && !EEProm;
}

void TMainWindowState::Changed(const TConfigChanges &Changes) {
    SaveToDeviceEnabled = Changes.AgainstDevice;
    // Undoing an edit switches the first button off, but this one stays on while earlier written
    // values are still not stored.
    WriteEEPRomEnabled = Changes.AgainstDevice || ChangedOnDevice;
}

void TMainWindowState::Written(bool EEProm, const TConfigChanges &Changes) {
    ToDevice = true;
    // Set before WriteEEPRomEnabled below, which is taken from it.
    ChangedOnDevice = !EEProm;
    SaveToDeviceEnabled = Changes.AgainstDevice;
    WriteEEPRomEnabled = ChangedOnDevice;
}

void TMainWindowState::StoredOrRebooted() {
    ChangedOnDevice = false;
    WriteEEPRomEnabled = false;
}

void TMainWindowState::SavedToFile(const QString &FileName) {
    CurrentFileName = FileName;
    FromFile = false;
    ToFile = true;
}

void TMainWindowState::ReadFromFile() {
    // CurrentFileName is not touched here, so naming the file is left to the caller.
    ToFile = false;
    FromFile = true;
}

void TMainWindowState::AcceptedFileValues() {
    // ToFile may still be set; StatusText checks FromFile first, so the line says the values were
    // read from the file.
    FromFile = true;
}

void TMainWindowState::StartedCompare() {
    FromFile = false;
    ToFile = false;
    ComparingWithFile = true;
}

void TMainWindowState::ClosedCompare() {
    ComparingWithFile = false;
}

void TMainWindowState::LeftDevice() {
    // The button is left as it is; the next Read recomputes it from this flag.
    ChangedOnDevice = false;
}

QString TMainWindowState::StatusText(const QString &Connection, const TConfigChanges &Changes,
                                     const QString &ProgramFolder) const {
    QString text = Connection + QStringLiteral(", адрес устройства %1").arg(CurrentModbusAddress);
    if (FromDevice)
        text += QStringLiteral(", настройки прочитаны с устройства");
    // Unsaved edits take precedence: the note about a finished write returns once nothing differs
    // from the device.
    if (Changes.AgainstDevice) {
        text += QStringLiteral(", есть изменения");
    } else if (ToDevice) {
        text += QStringLiteral(", настройки записаны на устройство");
        if (ChangedOnDevice)
            text += QStringLiteral(", но не записаны в EEPRom");
    }
    const QString file = ShortFileName(CurrentFileName, ProgramFolder);
    // When values differ from the file and no comparison is open, the file is not mentioned at
    // all, as neither "read from" nor "written to" would hold.
    if (Changes.AgainstFile) {
        if (ComparingWithFile)
            text += QStringLiteral(", выполняется сравнение текущих настроек с файлом ") + file;
    } else if (FromFile) {
        text += QStringLiteral(", настройки прочитаны из файла ") + file;
    } else if (ToFile) {
        text += QStringLiteral(", настройки записаны в файл ") + file;
    }
    return text;
}
