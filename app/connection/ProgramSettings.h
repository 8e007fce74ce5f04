#pragma once

#include "app/connection/ConnectionChoice.h"
#include "share/ParamStore.h"

#include <QString>

// The connection choices of the start page and the log mode, remembered
// between runs in the section "AutoSave" of the program settings store.
// The initial values are those of a first run.
struct TProgramSettings {
    QString ComPort;      // the port list entry as shown, e.g. "... (COM3)"
    qint32 Timeout = 200; // serial time-out, milliseconds
    QString TCPAddress;
    qint32 TCPPort = 502;
    qint32 TCPTimeout = 5; // seconds
    bool SelectTCP = false;
    bool VerboseLog = false;
    // On the Modbus TCP tab: a serial converter (RTU over TCP) rather than
    // a gateway, and its time-out in milliseconds.
    bool TCPConverter = false;
    qint32 ConverterTimeout = 500;
    bool Echo = false;
    qint32 PauseMs = 0;

    bool operator==(const TProgramSettings &) const = default;
};

// What the window remembers beside the start page, in the section "Window"
// of the same store: its place and size (as it was before a maximise), whether
// it was maximised, and how often the device page reads the live readings.
struct TWindowSettings {
    static constexpr qint32 MinLiveIntervalMs = 500;
    static constexpr qint32 MaxLiveIntervalMs = 10000;

    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0; // 0: no place remembered
    qint32 Height = 0;
    bool Maximized = false;
    qint32 LiveIntervalMs = 1000;

    bool operator==(const TWindowSettings &) const = default;
};

// Reads the settings file into the empty store. A file that cannot be opened
// (the first run) leaves the store empty without a word; a damaged one is
// logged, and whatever was read before the damage stays in the store.
void LoadProgramSettingsFile(TParamSection &Settings, const QString &FileName);

// Whether the store holds the section "AutoSave" at all; without it the
// window keeps its controls as they are.
bool HaveProgramSettings(const TParamSection &Settings);

// The values of "AutoSave", each the initial value where it is missing.
// A value stored with another type is converted as the store converts.
TProgramSettings ProgramSettingsFromStore(const TParamSection &Settings);

// Puts the values into "AutoSave", creating what is missing. A value
// that a damaged or foreign file stored under one of the names with another
// type is replaced by one of the right type, so that a sound file is written.
void ProgramSettingsToStore(const TProgramSettings &Values, TParamSection &Settings);

// The values of "Window", each the initial value where it is missing; the
// interval is kept within 0.5 to 10 seconds, a size below 1 means none.
TWindowSettings WindowSettingsFromStore(const TParamSection &Settings);
// Puts them into "Window"; "AutoSave" is not touched.
void WindowSettingsToStore(const TWindowSettings &Values, TParamSection &Settings);

// Writes the store to the settings file. The old file is replaced only once
// the new one is complete; a failure is logged and leaves the old file as it
// was. Returns whether the file was written.
bool SaveProgramSettingsFile(const TParamSection &Settings, const QString &FileName);

// The number in an edit field, or Fallback when the text is not a number.
qint32 FieldNumber(const QString &Text, qint32 Fallback);

// The remembered program settings and the choice they describe. The device
// is not remembered: it stays as the choice has it.
TConnectionChoice ConnectionFromProgramSettings(const TProgramSettings &Settings,
                                                const TConnectionChoice &Base = {});
void ConnectionToProgramSettings(const TConnectionChoice &Choice, TProgramSettings &Settings);
