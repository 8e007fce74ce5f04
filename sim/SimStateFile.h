#pragma once

#include "sim/SimTcpServer.h"

#include <QString>

// The EEPROM of every simulated device, kept in a JSON file across runs. A
// device is known by the address it was given on the command line, so a
// device whose stored address differs still finds its EEPROM next time.
namespace SimStateFile {

// Boots each device that the file knows from its stored EEPROM. A missing
// file is not an error (nothing was stored yet); an unreadable one is.
bool load(const QString &path, const SimDeviceList &devices, QString *error);
// Writes the EEPROM of all devices atomically: a crash leaves the old file.
bool save(const QString &path, const SimDeviceList &devices, QString *error);

} // namespace SimStateFile
