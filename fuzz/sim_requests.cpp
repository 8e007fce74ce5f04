// Arbitrary request PDUs through the simulated controller: the parsing of
// functions 3, 6 and 16, the command registers and the reboot. A request is
// answered with its own function code, or with it and bit 7 for an exception,
// or not at all; anything else is a fault.
//
// Input: a sequence of requests, each a length byte followed by that many
// PDU bytes; each request comes 100 ms after the one before.

#include "sim/SimDevice.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const auto map =
        std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());
    SimDevice device(map, SimLineSettings{}, 0x0102, 0);
    device.setSilentPeriodMs(250);
    qint64 now = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const QByteArray pdu(reinterpret_cast<const char *>(data + at + 1), qsizetype(length));
        at += 1 + length;
        now += 100;
        const std::optional<QByteArray> answer = device.process(pdu, now);
        if (!answer)
            continue;
        const auto function = quint8(pdu[0]);
        if (answer->isEmpty() || answer->size() > 253 ||
            (quint8(answer->at(0)) != function && quint8(answer->at(0)) != (function | 0x80)))
            std::abort();
    }
    return 0;
}
