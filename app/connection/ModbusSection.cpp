/*
 * Picks out the block named "modbusData", holds back its file values unless they are asked for,
 * and vets a new Modbus address.
 */
#include "app/connection/ModbusSection.h"

#include "app/common/FieldChecks.h"
#include "settings/SettingKinds.h"

bool IsModbusSection(const TSettingsBlock &Block) {
    return Block.Name == QLatin1String(ModbusSectionName);
}

void ApplyFileValues(TDeviceConfig &Config, bool WithModbus) {
    for (const auto &block : Config)
        if (WithModbus || !IsModbusSection(*block))
            block->ApplyFileValues();
}

bool IsModbusAddress(const TSettingsBlock &Block, const TSetting &Setting) {
    return IsModbusSection(Block) &&
           Setting.CodeName.compare(QLatin1String("modbusAddress"), Qt::CaseInsensitive) == 0;
}

// An empty result means the text is good: "1" and "247" pass, while "0", "248" and text that
// ParseNumber refuses get the message.
std::optional<QString> ModbusAddressProblem(const QString &Text) {
    qint64 address = 0;
    if (ParseNumber(Text, address) && address >= 1 && address <= 247)
        return std::nullopt;
    return QStringLiteral("адрес Modbus %1 вне диапазона 1..247").arg(Text);
}
