#pragma once

#include "settings/CommonData.h"

#include <QString>
#include <QtGlobal>

#include <array>

// Request and answer buffers of one exchange. A frame in them is the device
// address followed by the protocol data unit (function code and data): the
// RTU frame without its CRC, the TCP frame without its MBAP header.
inline constexpr int ModbusBufferSize = 1024;
using TModbusBuffer = std::array<quint8, ModbusBufferSize>;

// The Modbus master: builds the requests of functions 3, 6 and 16, has its
// transport carry them and checks the answers. The operations never throw for
// a failed exchange: they return false and leave the reason in the
// process-wide last Modbus error, which goes to the log at once.
class TModbusInterface {
public:
    virtual ~TModbusInterface() = default;

    virtual bool DoOpenPort() = 0;
    virtual bool DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) = 0;
    virtual void DoClosePort() = 0;
    // Sends RequestLength bytes of Request (the transport may use the two
    // bytes behind them) and stores the answer frame in Answer. On failure
    // the transport has recorded the error; Answer is then undefined.
    virtual bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                               int &AnswerLength) = 0;

    // Address: its low 8 bits are sent, the whole value is compared with the
    // answer. First: the register address of the protocol, counted from 0.
    bool ReadRegisters(int Address, int First, int Count, TRegisters &Res);
    bool WriteRegister(int Address, int First, quint16 Data);
    bool WriteRegisters(int Address, int First, int Count, const TRegisters &Data);

private:
    bool ReadRegistersChecked(int Address, int First, int Count, TRegisters &Res);
    bool WriteRegisterChecked(int Address, int First, quint16 Data);
    bool WriteRegistersChecked(int Address, int First, int Count, const TRegisters &Data);
};

// The process-wide last Modbus error. SetModbusError writes the message to the
// log at once (a log that cannot be written loses the entry, nothing else);
// with WithSystemText it appends ". " and the system's text for the calling
// thread's last error, so call it right after the failed call.
void SetModbusError(quint8 Code, const QString &Text, bool WithSystemText);
quint8 GetModbusErrorCode();
QString GetModbusErrorText();
void ClearModbusError();

QString ModbusExceptionText(quint8 Code);
// "01 03 03 E7": uppercase pairs separated by single spaces.
QString BytesToHex(const quint8 *Bytes, int Count);
