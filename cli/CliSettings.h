#pragma once

#include "app/session/SettingSets.h"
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
