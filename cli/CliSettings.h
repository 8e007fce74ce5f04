#pragma once

#include "cli/CliOutput.h"
#include "settings/SettingEdit.h"
#include "settings/SettingsStore.h"

#include <QList>
#include <QPair>
#include <QString>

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
// the setting is writable, and the value is spelled as one the setting may
// be given (TextAdmitted). Raises EUsageError naming the culprit.
void CheckSets(const TDeviceConfig &DeviceConfig, const QList<QPair<QString, QString>> &Sets);

// Edits the setting to a checked value: a list entry picked by its text or
// index, any other value typed (so the validator corrects it).
TSettingEdit ApplySet(const TNamedSetting &Named, const QString &Value);
