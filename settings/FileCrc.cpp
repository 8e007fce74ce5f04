/*
 * Computes the settings file's checksum byte by byte through a lookup table. The running value
 * goes in and comes out, so a file can be fed in consecutive pieces, starting from FileCrcInit; an
 * empty piece changes nothing.
 */
#include "settings/FileCrc.h"

#include <array>

namespace {

using TCrcTable = std::array<quint32, 256>;

TCrcTable BuildTable() {
    TCrcTable table{};
    for (quint32 n = 0; n < table.size(); ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

} // namespace

quint32 FileCrcUpdate(quint32 CRC, QByteArrayView Bytes) {
    // Built once, on first use; a function-local static is initialised
    // thread-safely.
    static const TCrcTable table = BuildTable();
    for (const char byte : Bytes)
        CRC = table[(CRC ^ quint8(byte)) & 0xFF] ^ (CRC >> 8);
    return CRC;
}
