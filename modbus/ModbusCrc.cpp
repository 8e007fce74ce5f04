#include "modbus/ModbusCrc.h"

#include <array>

namespace {

// The two 256-entry tables of the Modbus serial line standard, one for each
// byte of the CRC register. They are computed here at compile time from the
// polynomial rather than typed in as 512 literals that nobody can check.
struct CrcTables {
    std::array<quint8, 256> high{};
    std::array<quint8, 256> low{};
};

constexpr CrcTables makeTables() {
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables.low[index] = static_cast<quint8>(crc & 0xFF);
        tables.high[index] = static_cast<quint8>(crc >> 8);
    }
    return tables;
}

constexpr CrcTables crcTables = makeTables();

} // namespace

quint16 ModbusCrc16(const quint8 *data, int size) {
    // crcFirst is the byte sent first (the low-order byte of the register).
    quint8 crcFirst = 0xFF;
    quint8 crcSecond = 0xFF;
    for (int i = 0; i < size; ++i) {
        const quint8 index = crcFirst ^ data[i];
        crcFirst = crcSecond ^ crcTables.low[index];
        crcSecond = crcTables.high[index];
    }
    return static_cast<quint16>(crcSecond << 8 | crcFirst);
}
