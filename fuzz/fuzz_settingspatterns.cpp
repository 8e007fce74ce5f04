// Feeds arbitrary bytes to the settings-description loader and drives every
// section it builds through the operations the windows and the exchange
// threads use. Any error must arrive as the common Exception.
#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "share/Exceptions.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    TDeviceConfig config;
    try {
        LoadSettingsPatterns(config,
                             QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)));
    } catch (const Exception &) {
    }
    for (const auto &block : config) {
        qint32 address = 0, count = 0;
        block->RegistersToRead(address, count);
        TRegisters registers(count);
        for (qint32 i = 0; i < count; ++i)
            registers[i] = quint16(0x4000 + 0x111 * i);
        block->FromRegisters(registers);
        for (const auto &s : block->Settings) {
            (void)s->GetDisplayValue();
            (void)s->GetDisplayDefault();
            for (const QString &text : {s->Title, s->DefaultValue}) {
                try {
                    s->ValueFromString(text);
                } catch (const Exception &) { // a number the setting cannot hold
                }
            }
            block->CheckDependencies(s.get());
        }
        try {
            block->RegistersToWrite(address, count);
            TRegisters out(count);
            block->ToRegisters(out);
        } catch (const Exception &) {
        }
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        quint32 crc = 0;
        block->ToFile(file, crc);
        (void)block->HasChangesFile();
        block->ApplyFileValues();
        block->ApplyChanges();
    }
    return 0;
}
