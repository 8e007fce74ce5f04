#pragma once

// Settings given by code name and value, as pidcfg's --set and a fleet
// manifest's "set" column give them: checked before any device is touched,
// then taken into a device's sections the way the window's editors take a
// typed value.

#include "settings/SettingsStore.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Code name and the value as typed, in the order given.
using TSettingSets = QList<QPair<QString, QString>>;

// Checks every value before any device is touched: the code name exists,
// the setting is writable, the value is spelled as one the setting may be
// given (TextAdmitted) and the setting takes it, a Modbus address is one a
// device can have (1 to 247) and goes to one device alone (of Devices).
// Raises EUsageError naming the culprit after Origin, where the values came
// from ("--set pidP: ..."). Returns a line for each value that the setting's
// validator corrects ("pumpRestTime: 70000 → 10800").
QStringList CheckSets(const TSettingSets &Sets, qsizetype Devices,
                      const QString &Origin = QStringLiteral("--set"));

// Takes the checked values, in the order given, into a device's sections: a
// list entry picked by its text or index, any other value typed (so the
// validator corrects it), then the section's rules. Raises EConvertError for
// a value refused. Returns a line for each other setting a rule moved
// ("pressureMax: 0,25 → 0,30 (вслед за pressureMin)").
QStringList ApplySets(const TDeviceConfig &DeviceConfig, const TSettingSets &Sets);
