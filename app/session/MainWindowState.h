#pragma once

// What the main window remembers about the settings it shows: where they came
// from, where they went, and which of the two write buttons may be pressed.
// The rules live here, apart from any widget, so that a table test can walk
// them; the window feeds them the facts it alone knows (the connection's
// name, whether values differ from the device or from the file).

#include <QString>

// FileName relative to ProgramFolder (which ends with a separator) when it
// lies inside it; the comparison is case-sensitive, as on the user's disk.
QString ShortFileName(const QString &FileName, const QString &ProgramFolder);

// The facts of the moment that are not flags: asked of the settings blocks.
struct TConfigChanges {
    bool AgainstDevice = false; // some value differs from the device's
    bool AgainstFile = false;   // some value differs from its file value
};

struct TMainWindowState {
    int CurrentModbusAddress = 0;
    QString CurrentFileName;
    bool FromDevice = false;
    bool FromFile = false;
    bool ToDevice = false;
    bool ToFile = false;
    bool ChangedOnDevice = false;
    bool ComparingWithFile = false;
    bool ReturnToScanResult = false;

    // The two buttons whose state follows the flags; all others stay enabled.
    bool SaveToDeviceEnabled = true;
    bool WriteEEPRomEnabled = true;

    bool operator==(const TMainWindowState &) const = default;

    // A read has succeeded (EEProm: after loading the settings from EEPROM).
    void Read(int Address, bool EEProm);
    // Values were edited or taken over from a file.
    void Changed(const TConfigChanges &Changes);
    // The changed values reached the device (EEProm: and were stored there).
    void Written(bool EEProm, const TConfigChanges &Changes);
    // The device stored its settings in EEPROM, or restarted and lost them.
    void StoredOrRebooted();
    void SavedToFile(const QString &FileName);
    void ReadFromFile();
    void AcceptedFileValues();
    void StartedCompare();
    void ClosedCompare();
    // The user went back from the device page.
    void LeftDevice();

    // The status line of the device page.
    QString StatusText(const QString &Connection, const TConfigChanges &Changes,
                       const QString &ProgramFolder) const;
};
