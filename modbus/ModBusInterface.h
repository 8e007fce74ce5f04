#pragma once

#include "settings/CommonData.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>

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

    // The least time (milliseconds, 0: none) between the end of one exchange
    // with the device, answered or failed, and the next request: some
    // converters and devices miss a request that follows too closely. The
    // pause is kept on the line (LineName), across the masters made for it
    // one after the other, not only by this one.
    void SetExchangePauseMs(int PauseMs) { FPauseMs = PauseMs > 0 ? PauseMs : 0; }
    int ExchangePauseMs() const { return FPauseMs; }
    // How long the last exchange took from sending the request to the end of
    // the answer (or of the wait for it), the pause before it left out.
    std::chrono::nanoseconds LastExchangeTime() const { return FLastTime; }

protected:
    // The line this master reaches (the port, the host and port), the same
    // for every master of it; empty when none can be told: the pause is
    // then kept by this master alone.
    virtual QString LineName() const { return {}; }

private:
    // DoTransaction once the pause since the last one has passed.
    bool Exchange(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                  int &AnswerLength);
    bool ReadRegistersChecked(int Address, int First, int Count, TRegisters &Res);
    bool WriteRegisterChecked(int Address, int First, quint16 Data);
    bool WriteRegistersChecked(int Address, int First, int Count, const TRegisters &Data);

    int FPauseMs = 0;
    // When the last exchange ended; none yet at first.
    std::chrono::steady_clock::time_point FLastEnd{};
    std::chrono::nanoseconds FLastTime{0};
};

// The codes of the last Modbus error, with the numbers the user and the log
// know them by. 9 (no answer, or too little of one) means more than the
// others: a reboot command is taken as sent when the device falls silent.
enum class TModbusError : quint8 {
    meNone = 0,
    mePortOpen = 1,
    mePortGetState = 2,
    mePortSetState = 3,
    mePortGetTimeouts = 4,
    mePortSetTimeouts = 5,
    mePortWrite = 6,
    mePortWriteShort = 7,
    mePortRead = 8,
    meAnswerShort = 9,
    meAnswerCrc = 10,
    meOtherDevice = 11,
    meOtherFunction = 12,
    meRegisterCount = 13,
    meReadException = 14,
    meWriteException = 15,
    meWriteOneEcho = 16,
    meDataCount = 17,
    meTooManyRegisters = 18,
    meWriteManyEcho = 19,
    meTcp = 20,
    meEcho = 21, // the adapter's echo of the request differs from what was sent
};

// The process-wide last Modbus error. SetModbusError writes the message to the
// log at once (a log that cannot be written loses the entry, nothing else);
// with WithSystemText it appends ". " and the system's text for
// the calling thread's last error, so call it right after the failed call.
void SetModbusError(TModbusError Code, const QString &Text, bool WithSystemText);
// A trace line of the exchange (request and answer dumps, failure details):
// written only in verbose mode, and a log that cannot be written loses the
// line, never the exchange.
void ModbusTrace(const QString &Text) noexcept;
// The number of the code (0: none), as the user knows it.
quint8 GetModbusErrorCode();
QString GetModbusErrorText();
// Clears the process-wide error and the calling thread's.
void ClearModbusError();

// A thread's own last Modbus error. While one lives on a thread, the errors
// of that thread's exchanges go into it instead of the process-wide pair, and
// the three functions above read and clear it there; other threads see the
// process-wide pair as before. The live readings' poll keeps its failures
// this way, so they never pass for the error of an exchange the user started.
// A quiet scope does not write the errors to the log: the poll's owner logs
// a run of failures once rather than every second.
class TModbusErrorScope {
public:
    explicit TModbusErrorScope(bool Quiet = false);
    ~TModbusErrorScope();
    TModbusErrorScope(const TModbusErrorScope &) = delete;
    TModbusErrorScope &operator=(const TModbusErrorScope &) = delete;

    TModbusError Code = TModbusError::meNone;
    QString Text;
    const bool Quiet;

private:
    TModbusErrorScope *FOuter;
};

// The last Modbus error recorded by the calling thread (cleared by its own
// ClearModbusError). An exchange thread takes its own from here, so that
// exchanges on several lines at once never report each other's failures.
struct TModbusErrorRecord {
    TModbusError Code = TModbusError::meNone;
    QString Text;
};
TModbusErrorRecord ThreadModbusError();

QString ModbusExceptionText(quint8 Code);
// "01 03 03 E7": uppercase pairs separated by single spaces.
QString BytesToHex(const quint8 *Bytes, int Count);
