#pragma once

#include "cli/CliOutput.h"
#include "settings/SettingsStore.h"

#include <QList>
#include <QPair>
#include <QString>

// The sections of the settings description, fresh: every value zero.
TDeviceConfig LoadConfig();

// The listing of read and show: section, code name, title, value, default.
TCliTable SettingsListing(const TDeviceConfig &DeviceConfig);

// A setting found by its code name, with the section that holds it.
struct TNamedSetting {
    TSettingsBlock *Block = nullptr;
    TSetting *Setting = nullptr;
};

// The first section, in description order, that has the code name
// (case-insensitive, as the sections look names up); nulls when none has.
TNamedSetting FindSetting(const TDeviceConfig &DeviceConfig, const QString &CodeName);

// Checks every --set before any device is touched: the code name exists,
// the setting is writable, and the value is one the window's editor takes
// (a list entry by its text or index; digits, an optional minus and, for a
// float, one decimal separator). Raises ECliUsage naming the culprit.
void CheckSets(const TDeviceConfig &DeviceConfig, const QList<QPair<QString, QString>> &Sets);

// Stores a checked value as the window's editor does: a list entry by its
// index, a typed text through ValueFromString (so the validator corrects it),
// then the section's dependencies. A value equal to the shown one changes
// nothing.
void ApplySet(const TNamedSetting &Named, const QString &Value);
