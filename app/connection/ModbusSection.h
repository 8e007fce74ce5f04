#pragma once

// The section "modbusData" holds a device's own Modbus identity: its address
// and line settings. A settings file read from one device carries that
// device's identity; another device that took it would answer at the same
// address as the first, or no longer on its line. So the file's values of
// this section are taken only when the user asks for them.

#include "settings/SettingsStore.h"

#include <QString>

#include <optional>

inline constexpr char ModbusSectionName[] = "modbusData";

bool IsModbusSection(const TSettingsBlock &Block);

// The writable settings take their file values; those of the Modbus section
// only WithModbus (else they keep the device's).
void ApplyFileValues(TDeviceConfig &Config, bool WithModbus);

// Whether Setting is the device's Modbus address ("modbusAddress" of the
// Modbus section).
bool IsModbusAddress(const TSettingsBlock &Block, const TSetting &Setting);

// The problem with Text as a new Modbus address: not a number from 1 to 247.
std::optional<QString> ModbusAddressProblem(const QString &Text);
