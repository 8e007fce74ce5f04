// Arbitrary answer bytes through every path an answer takes in the Modbus
// master: the answer length its first bytes announce, the RTU frame checks
// (length, CRC) on what the RTU read would take, the MBAP answer reader
// (late answers, the length field) and the engine's checks of the three
// functions, including frames of any length handed over directly; and the
// guesses at the other framing (an MBAP answer to RTU over TCP, an RTU frame
// to Modbus TCP).
//
// Input: byte 0 chooses the request (read, write one, write many), byte 1 its
// register count or value; the rest are the answer bytes.

#include "modbus/ModBusInterfaceTesting.h"
#include "modbus/ModbusFrame.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuOverTcp.h"
#include "modbus/ModbusTcp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int Address = 10;
constexpr int First = 999;
constexpr quint16 ExpectedTransactionId = 1;

void checkAnswer(quint8 selector, quint8 number, const TModbusBuffer &answer, int length) {
    const int function = selector % 3;
    if (function == 0) {
        TRegisters values;
        CheckReadAnswer(Address, number % 126, answer, length, values);
        return;
    }
    TModbusBuffer request{};
    const quint8 head[] = {Address, quint8(function == 1 ? 6 : 16), First >> 8, First & 0xFF, 0,
                           number};
    std::copy(std::begin(head), std::end(head), request.begin());
    CheckWriteAnswer(request, Address, First, number, answer, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const quint8 selector = data[0];
    const quint8 number = data[1];
    data += 2;
    size -= 2;

    TModbusBuffer answer{};
    const int bytesRead = int(std::min<std::size_t>(size, ModbusBufferSize));
    std::memcpy(answer.data(), data, std::size_t(bytesRead));
    checkAnswer(selector, number, answer, bytesRead);
    // The RTU read stops at the length the first bytes announce.
    const int frame = AnswerFrameLength(answer.data(), bytesRead);
    const int expected = frame > 0 ? frame + 2 : 0;
    const int taken = expected > 0 ? std::min(bytesRead, expected) : bytesRead;
    int length = 0;
    if (TModbusRTU::CheckRtuAnswer(answer, taken, expected, length)) {
        ClearModbusError();
        checkAnswer(selector, number, answer, length);
        // The read and the checks agree on lengths: a frame the read took
        // whole is never too short for them.
        if (taken == expected && GetModbusErrorCode() == quint8(TModbusError::meAnswerShort))
            __builtin_trap();
    }

    // A frame the guess takes for an RTU answer passes the RTU checks.
    int rtuLength = 0;
    if (IsRtuAnswerFrame(answer.data(), bytesRead, rtuLength) &&
        !TModbusRTU::CheckRtuAnswer(answer, rtuLength, rtuLength, length))
        __builtin_trap();
    const quint8 request[] = {Address, 3, First >> 8, First & 0xFF, 0, 1, 0, 0};
    TModbusRtuOverTcp::LooksLikeMbap(request, answer.data(), bytesRead);

    std::size_t offset = 0;
    const auto readExactly = [&](char *into, int count) {
        if (size - offset < std::size_t(count))
            throw ETcpConnectionClosed(QStringLiteral("end of input"));
        std::memcpy(into, data + offset, std::size_t(count));
        offset += std::size_t(count);
    };
    TModbusBuffer tcpAnswer{};
    try {
        TModbusTCP::ReadAnswer(ExpectedTransactionId, readExactly, tcpAnswer, length);
        checkAnswer(selector, number, tcpAnswer, length);
    } catch (const ETcpError &) {
    }
    return 0;
}
