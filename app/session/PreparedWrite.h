#pragma once

// A write as pidcfg and a fleet run make it: the device is read, takes a
// settings file's writable values and the --set values, and gets only the
// stretches that changed; afterwards what it holds is read back and compared
// with what it was meant to get.

#include "app/session/DeviceSession.h"
#include "app/session/SettingSets.h"

#include <QString>
#include <QStringList>

#include <functional>

// What a device is to be given.
struct TWriteRequest {
    // A settings file (empty: none). Its Modbus section is the identity of
    // the device it came from and is taken only WithModbus.
    QString File;
    bool WithModbus = false;
    // Taken after the file, in the order given; checked with CheckSets.
    TSettingSets Sets;
};

// A device brought to what the request asks, or why it was not.
struct TPrepared {
    // Empty when the sections hold what is to be written.
    QString Error;
    // The changed stretches a write will send ("main 1029-1037").
    QStringList Stretches;
    // The settings that a rule moved after a --set value (ApplySets).
    QStringList Moved;
};

// Reads the device the session points at into fresh sections, then takes
// the file's writable values and the set values. AfterRead, when given,
// sees the sections as read, before anything is taken.
TPrepared PrepareWrite(TDeviceSession &Session, const TWriteRequest &Request,
                       const std::function<void()> &AfterRead = {});

// The changed stretches a write will send, "main 1002-1042"; raises the
// section's error when a read-only setting lies inside one.
QStringList ChangedStretches(const TDeviceConfig &Config);

// "записаны регистры: main 1029-1037, настройки записаны в EEPRom", or what
// will be written when not Done.
QString WriteSummary(const QStringList &Stretches, bool EEProm, bool Done);

// A failed write's text: the error and, when some sections went through
// before it, that they are on the device but not stored.
QString WriteFailureText(const TExchangeOutcome &Written);

// The writable settings whose registers differ between what a device was
// meant to get (Target) and what it holds (ReadBack), by code name in
// description order. Registers, not texts: a float that shows alike may
// still not be the value written.
QStringList DifferingSettings(const TDeviceConfig &Target, const TDeviceConfig &ReadBack);
