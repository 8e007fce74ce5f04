#pragma once

#include "cli/CliOutput.h"
#include "settings/SettingEdit.h"
#include "settings/SettingsStore.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The copies of a setting's value that pidcfg prints.
enum class TSettingCopy { Value, File, Default };

// One copy as two cells. The first: the text the window shows (in the
// locale's form) for people; for machine output a number (a float in the
// shortest form that reads back as the same single, with a point), true or
// false for a yes/no value, a list value's index, the version as "1.2", null
// for an erased float (NaN) or no default. The second, for machine output
// alone: a list value's text (also Да/Нет), absent for other kinds.
QList<TCliCell> SettingCells(const TSetting &Setting, TSettingCopy Copy);

// Prints the listing of read and show: section, code name, title, value,
// default.
void PrintSettingsListing(const TDeviceConfig &DeviceConfig, TCliFormat Format);

// A setting found by its code name, with the section that holds it.
struct TNamedSetting {
    TSettingsBlock *Block = nullptr;
    TSetting *Setting = nullptr;
};

// The first section, in description order, that has the code name
// (case-insensitive, as the sections look names up); nulls when none has.
TNamedSetting FindSetting(const TDeviceConfig &DeviceConfig, const QString &CodeName);

// Checks every --set before any device is touched: the code name exists,
// the setting is writable, the value is spelled as one the setting may be
// given (TextAdmitted) and the setting takes it, a Modbus address is one a
// device can have (1 to 247) and goes to one device alone (of Devices).
// Raises EUsageError naming the culprit. Returns a line for each value that
// the setting's validator corrects ("pumpRestTime: 70000 → 10800").
QStringList CheckSets(const QList<QPair<QString, QString>> &Sets, qsizetype Devices);

// Takes the checked --set values, in the order given, into a device's
// sections: a list entry picked by its text or index, any other value typed
// (so the validator corrects it), then the section's rules. Raises
// EConvertError for a value refused. Returns a line for each other setting a
// rule moved ("pressureMax: 0,25 → 0,30 (вслед за pressureMin)").
QStringList ApplySets(const TDeviceConfig &DeviceConfig,
                      const QList<QPair<QString, QString>> &Sets);
