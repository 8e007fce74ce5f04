#include "settings/SettingsFile.h"

#include "settings/FileCrc.h"
#include "settings/SettingKinds.h"
#include "share/AtomicFile.h"
#include "share/Exceptions.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

namespace {

const QString ErrorOtherProgram = QStringLiteral("Файл испорчен или создан другой программой");
const QString ErrorChecksum = QStringLiteral("Файл испорчен, ошибка проверки контрольной суммы");

// Runs one save or read. Procedure returns the message of a refused file
// (empty on success); an error of the common class becomes "What Class: text".
template <class TProcedure>
TSettingsFileOutcome RunFileProcedure(const QString &What, const QString &FileName,
                                      TProcedure Procedure) {
    TSettingsFileOutcome outcome;
    try {
        outcome.Message = Procedure();
    } catch (const Exception &e) {
        outcome.Message = What + u' ' + e.describe();
    }
    outcome.Success = outcome.Message.isEmpty();
    if (outcome.Success)
        outcome.FileName = FileName;
    return outcome;
}

// Number of value bytes: the file holds exactly the registers' words.
qint64 ValueBytes(const TDeviceConfig &DeviceConfig) {
    qint64 bytes = 0;
    for (const auto &block : DeviceConfig) {
        qint32 address = 0;
        qint32 count = 0;
        block->RegistersToRead(address, count);
        bytes += 2 * qint64(count);
    }
    return bytes;
}

} // namespace

QByteArray SettingsFileSignature() {
    const QUuid id(QStringLiteral("{ee39a8a6-a65f-4dec-8ed8-62518b421cf9}"));
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(id.data1, bytes.data());
    qToLittleEndian<quint16>(id.data2, bytes.data() + 4);
    qToLittleEndian<quint16>(id.data3, bytes.data() + 6);
    std::copy(std::begin(id.data4), std::end(id.data4), bytes.begin() + 8);
    return bytes;
}

TSettingsFileOutcome SaveSettingsToFile(TDeviceConfig &DeviceConfig, const QString &FileName) {
    return RunFileProcedure(QStringLiteral("Ошибка записи настроек в файл"), FileName, [&] {
        // Writing the image makes the values the file values: only once the
        // file could be created, so a file that cannot be moves none of them.
        WriteFileAtomically(FileName, [&] {
            QByteArray image;
            QBuffer buffer(&image);
            buffer.open(QIODevice::WriteOnly);
            WriteFileBytes(buffer, SettingsFileSignature());
            quint32 crc = FileCrcInit();
            for (const auto &block : DeviceConfig)
                block->ToFile(buffer, crc);
            char stored[4];
            qToLittleEndian(crc, stored);
            WriteFileBytes(buffer, QByteArrayView(stored, 4));
            return image;
        });
        return QString();
    });
}

TSettingsFileOutcome ReadSettingsFromFile(TDeviceConfig &DeviceConfig, const QString &FileName) {
    return RunFileProcedure(QStringLiteral("Ошибка чтения настроек из файла"), FileName, [&] {
        // A named pipe would block in open() until a writer came, a device
        // might never end: only regular files are read (a missing one fails
        // in open() with the system's reason).
        const QFileInfo info(FileName);
        QFile file(FileName);
        if (info.exists() && !info.isFile())
            throw EFOpenError(QStringLiteral("Не удалось открыть файл \"%1\". Это не обычный файл")
                                  .arg(FileName));
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Не удалось открыть файл \"%1\". %2")
                                  .arg(FileName, file.errorString()));
        const QByteArray signature = SettingsFileSignature();
        QByteArray head(signature.size(), '\0');
        if (ReadFileBytes(file, head.data(), head.size()) != head.size() || head != signature)
            return ErrorOtherProgram;
        // The values and the checksum are checked before any of them is
        // taken: the file column and "accept file values" must never see a
        // damaged file's values.
        const qint64 valueBytes = ValueBytes(DeviceConfig);
        QByteArray body(valueBytes + 4, '\0');
        if (ReadFileBytes(file, body.data(), body.size()) != body.size() ||
            FileCrcUpdate(FileCrcInit(), QByteArrayView(body).first(valueBytes)) !=
                qFromLittleEndian<quint32>(body.constData() + valueBytes))
            return ErrorChecksum;
        body.truncate(valueBytes);
        QBuffer values(&body);
        values.open(QIODevice::ReadOnly);
        quint32 crc = FileCrcInit();
        for (const auto &block : DeviceConfig)
            block->FromFile(values, crc);
        return QString();
    });
}
