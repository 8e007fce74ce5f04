#pragma once

#include "settings/SettingsStore.h"

#include <QByteArray>
#include <QString>

// The device settings file (".dat"): a 16-byte signature, every setting's
// value in description order (2 or 4 bytes each, little-endian, no names or
// counts), then the CRC-32/JAMCRC of the value bytes. Its layout is defined
// entirely by the settings description.

// The signature: the GUID {ee39a8a6-a65f-4dec-8ed8-62518b421cf9} in the
// Windows binary layout (first three fields little-endian, last eight bytes
// as written).
QByteArray SettingsFileSignature();

// The result of a save or a read. On failure Message is the complete text
// of the error box; on success FileName is the file to show as current.
struct TSettingsFileOutcome {
    bool Success = false;
    QString Message;
    QString FileName;
};

// Writes every setting's Value, making it the FileValue. The file is written
// to a temporary file and replaces the old one only when complete, so a
// failed save leaves an existing file as it was.
TSettingsFileOutcome SaveSettingsToFile(TDeviceConfig &DeviceConfig, const QString &FileName);

// Reads a file into the settings' FileValue. A file with a wrong signature,
// too short or with a wrong checksum is refused without changing any value;
// bytes after the checksum are ignored. Only a regular file is opened: a
// named pipe or a device would block the caller, so it gets the open error.
TSettingsFileOutcome ReadSettingsFromFile(TDeviceConfig &DeviceConfig, const QString &FileName);
