/*
 * Converts the EEPROM of the devices to JSON and back. Saving writes one object per device, with
 * its configured address and its ranges as nested arrays; loading matches those objects to devices
 * by that address and boots each match. Both report failure through `error`, which must not be
 * null here.
 */
#include "sim/SimStateFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QJsonArray toJson(const QVector<QVector<quint16>> &eeprom) {
    QJsonArray ranges;
    for (const QVector<quint16> &range : eeprom) {
        QJsonArray values;
        for (quint16 v : range)
            values.append(int(v));
        ranges.append(values);
    }
    return ranges;
}

QVector<QVector<quint16>> fromJson(const QJsonArray &ranges) {
    QVector<QVector<quint16>> eeprom;
    for (const QJsonValue &range : ranges) {
        QVector<quint16> values;
        // Out-of-range numbers are clamped rather than wrapped: 70000 becomes 65535 and -1 becomes
        // 0. An entry that is no integer reads as 0, so the registers behind it keep their places.
        for (const QJsonValue &v : range.toArray())
            values.append(quint16(qBound(0, v.toInt(), 0xFFFF)));
        eeprom.append(values);
    }
    return eeprom;
}

} // namespace

bool SimStateFile::load(const QString &path, const SimDeviceList &devices, QString *error) {
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: not a state file (%2)").arg(path, parse.errorString());
        return false;
    }
    // Without a "devices" array this is empty: no device is booted and the load still succeeds.
    // The same goes for a device that has no entry.
    const QJsonArray stored = doc.object().value(QLatin1String("devices")).toArray();
    for (const auto &device : devices) {
        for (const QJsonValue &entry : stored) {
            const QJsonObject o = entry.toObject();
            if (o.value(QLatin1String("address")).toInt() == device->configured().address)
                device->bootFromEeprom(fromJson(o.value(QLatin1String("eeprom")).toArray()));
        }
    }
    return true;
}

bool SimStateFile::save(const QString &path, const SimDeviceList &devices, QString *error) {
    QJsonArray list;
    for (const auto &device : devices) {
        QJsonObject o;
        o.insert(QLatin1String("address"), device->configured().address);
        o.insert(QLatin1String("eeprom"), toJson(device->eeprom()));
        list.append(o);
    }
    QJsonObject root;
    root.insert(QLatin1String("devices"), list);
    QSaveFile file(path);
    // The data goes to a temporary file that commit() renames over `path`; if an earlier step
    // fails, commit() is not reached and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
