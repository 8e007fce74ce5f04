#include "modbus/ModBusInterface.h"

#include "modbus/ModBusInterfaceTesting.h"
#include "modbus/ModbusFrame.h"
#include "modbus/serial/SerialPort.h"
#include "share/OrlentaLog.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <thread>

namespace {

// The last error is one pair for the whole process, except on a thread that
// keeps its own (TModbusErrorScope). Only one exchange runs at a time and the
// main thread reads it after the worker has ended, but the lock costs nothing
// and keeps a careless caller from tearing the text.
QMutex ErrorLock;
TModbusError ModbusErrorCode = TModbusError::meNone;
QString ModbusErrorText;

// The calling thread's own record, when it has one (TModbusErrorScope).
thread_local TModbusErrorScope *ThreadScope = nullptr;
// The same pair for the calling thread alone: exchanges that run side by side
// on several lines each keep their own, whatever the others record.
thread_local TModbusErrorRecord ThreadError;

constexpr int MaxWriteCount = 128;

void putWord(TModbusBuffer &frame, int offset, int value) {
    frame[offset] = static_cast<quint8>(value >> 8);
    frame[offset + 1] = static_cast<quint8>(value);
}

int wordAt(const TModbusBuffer &frame, int offset) {
    return frame[offset] << 8 | frame[offset + 1];
}

// Address, function and the two words every request of ours starts with.
void putHeader(TModbusBuffer &frame, int address, quint8 function, int first, int word) {
    frame[0] = static_cast<quint8>(address);
    frame[1] = function;
    putWord(frame, 2, first);
    putWord(frame, 4, word);
}

void tooLittleData(int answerLength, int needed) {
    SetModbusError(TModbusError::meAnswerShort,
                   QString::asprintf("От устройства получено слишком мало данных, только %d из %d "
                                     "байт, без учета CRC",
                                     answerLength, needed),
                   false);
}

// The checks every answer starts with, in this order: enough bytes to look
// at, the device address, an exception answer, the function code.
bool checkAnswerHead(int address, quint8 function, const TModbusBuffer &answer, int answerLength) {
    // A transport never hands over less than three bytes of a well-formed
    // frame; a TCP gateway can, and the bytes behind it are not the answer.
    if (answerLength < AnswerHeadLength) {
        tooLittleData(answerLength, AnswerHeadLength);
        return false;
    }
    if (answer[0] != address) {
        SetModbusError(TModbusError::meOtherDevice,
                       QString::asprintf("Данные получены от другого устройства. Запрос отправлен "
                                         "по адресу %d ответ получен от %d",
                                         address, answer[0]),
                       false);
        return false;
    }
    if (answer[1] == (function | ExceptionFlag)) {
        const QString prefix = function == FunctionRead
                                   ? QStringLiteral("Запрос данных не выполнен, устройство "
                                                    "сообщило об ошибке: ")
                                   : QStringLiteral("Запись данных не выполнена, устройство "
                                                    "сообщило об ошибке: ");
        SetModbusError(function == FunctionRead ? TModbusError::meReadException
                                                : TModbusError::meWriteException,
                       prefix + ModbusExceptionText(answer[2]), false);
        return false;
    }
    if (answer[1] != function) {
        SetModbusError(TModbusError::meOtherFunction,
                       QString::asprintf("От устройства получен неверный ответ, запрошена функция "
                                         "%d ответ получен для функции %d",
                                         function, answer[1]),
                       false);
        return false;
    }
    return true;
}

// When the last exchange on each line ended, for the pause between
// exchanges: a line outlives the masters made for it (a port reopened, a
// connection made anew, the next command of a script).
QMutex LineEndsLock;
QHash<QString, std::chrono::steady_clock::time_point> LineEnds;

std::chrono::steady_clock::time_point LastExchangeEnd(const QString &Line) {
    const QMutexLocker locker(&LineEndsLock);
    return LineEnds.value(Line);
}

void SetLastExchangeEnd(const QString &Line, std::chrono::steady_clock::time_point End) {
    const QMutexLocker locker(&LineEndsLock);
    LineEnds.insert(Line, End);
}

// The engine's log entries. A log that cannot be written (a read-only file, a
// folder in its place, a full disk) loses the entry and nothing else: the
// exchange goes on and its own error stays the one recorded.
void writeLogQuietly(const QString &text) noexcept {
    try {
        WriteLog(text, true);
    } catch (...) {
    }
}

} // namespace

bool CheckReadAnswer(int Address, int Count, const TModbusBuffer &Answer, int AnswerLength,
                     TRegisters &Res) {
    if (!checkAnswerHead(Address, FunctionRead, Answer, AnswerLength))
        return false;
    const int byteCount = Answer[2];
    Res.resize(byteCount / 2);
    if (Res.size() != Count) {
        SetModbusError(TModbusError::meRegisterCount,
                       QString::asprintf("От устройства получено неверное количество данных. "
                                         "Запрошено %d регистров, получено %d",
                                         Count, int(Res.size())),
                       false);
        return false;
    }
    // The byte count is the device's word; the bytes behind the received
    // frame are left over from nothing in particular and must not become
    // register values.
    const int needed = AnswerFrameLength(Answer.data(), AnswerLength);
    if (AnswerLength < needed) {
        tooLittleData(AnswerLength, needed);
        return false;
    }
    for (int i = 0; i < Count; ++i)
        Res[i] = static_cast<quint16>(wordAt(Answer, AnswerHeadLength + 2 * i));
    return true;
}

bool CheckWriteAnswer(const TModbusBuffer &Request, int Address, int First, int Value,
                      const TModbusBuffer &Answer, int AnswerLength) {
    const quint8 function = Request[1];
    if (!checkAnswerHead(Address, function, Answer, AnswerLength))
        return false;
    const int needed = AnswerFrameLength(Answer.data(), AnswerLength);
    if (AnswerLength < needed) {
        tooLittleData(AnswerLength, needed);
        return false;
    }
    if (std::equal(Answer.begin() + 2, Answer.begin() + 6, Request.begin() + 2))
        return true;
    const char *format =
        function == FunctionWriteOne
            ? "От устройства получен неверный ответ, адрес (%d) и записанное значение (%d) не "
              "совпадают с запрошенными адресом (%d) и значением (%d)"
            : "От устройства получен неверный ответ, адрес (%d) и количество (%d) записанных "
              "регистров не совпадают с запрошенными адресом (%d) и количеством (%d)";
    SetModbusError(
        function == FunctionWriteOne ? TModbusError::meWriteOneEcho : TModbusError::meWriteManyEcho,

        QString::asprintf(format, wordAt(Answer, 2), wordAt(Answer, 4), First, Value), false);
    return false;
}

bool TModbusInterface::ReadRegisters(int Address, int First, int Count, TRegisters &Res) {
    if (ReadRegistersChecked(Address, First, Count, Res))
        return true;
    ModbusTrace(QString::asprintf("Данные запроса: чтение (3) с устройства %d регистров "
                                  "начиная с %d в количестве %d",
                                  Address, First, Count));
    return false;
}

bool TModbusInterface::WriteRegister(int Address, int First, quint16 Data) {
    if (WriteRegisterChecked(Address, First, Data))
        return true;
    ModbusTrace(QString::asprintf(
        "Данные запроса: запись (6) на устройство значения %d в регистр %d", Data, First));
    return false;
}

bool TModbusInterface::WriteRegisters(int Address, int First, int Count, const TRegisters &Data) {
    if (WriteRegistersChecked(Address, First, Count, Data))
        return true;
    ModbusTrace(QString::asprintf("Данные запроса: запись (16) на устройство %d регистров "
                                  "начиная с %d в количестве %d",
                                  Address, First, Count));
    return false;
}

bool TModbusInterface::Exchange(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                                int &AnswerLength) {
    using Clock = std::chrono::steady_clock;
    const QString line = FPauseMs > 0 ? LineName() : QString();
    if (FPauseMs > 0) {
        const Clock::time_point lastEnd = line.isEmpty() ? FLastEnd : LastExchangeEnd(line);
        if (lastEnd != Clock::time_point{})
            std::this_thread::sleep_until(lastEnd + std::chrono::milliseconds(FPauseMs));
    }
    const Clock::time_point start = Clock::now();
    const bool done = DoTransaction(Request, Answer, RequestLength, AnswerLength);
    FLastEnd = Clock::now();
    FLastTime = FLastEnd - start;
    if (!line.isEmpty())
        SetLastExchangeEnd(line, FLastEnd);
    return done;
}

bool TModbusInterface::ReadRegistersChecked(int Address, int First, int Count, TRegisters &Res) {
    TModbusBuffer request{};
    TModbusBuffer answer{};
    putHeader(request, Address, FunctionRead, First, Count);
    int answerLength = 0;
    if (!Exchange(request, answer, 6, answerLength))
        return false;
    return CheckReadAnswer(Address, Count, answer, answerLength, Res);
}

bool TModbusInterface::WriteRegisterChecked(int Address, int First, quint16 Data) {
    TModbusBuffer request{};
    TModbusBuffer answer{};
    putHeader(request, Address, FunctionWriteOne, First, Data);
    int answerLength = 0;
    if (!Exchange(request, answer, 6, answerLength))
        return false;
    return CheckWriteAnswer(request, Address, First, Data, answer, answerLength);
}

bool TModbusInterface::WriteRegistersChecked(int Address, int First, int Count,
                                             const TRegisters &Data) {
    if (Count != Data.size()) {
        SetModbusError(TModbusError::meDataCount,
                       QString::asprintf("Внутренняя ошибка, количество регистров %d не совпадает "
                                         "с длинной переданных для записи данных %d",
                                         Count, int(Data.size())),
                       false);
        return false;
    }
    if (Count == 1)
        return WriteRegister(Address, First, Data[0]);
    if (Count > MaxWriteCount) {
        SetModbusError(
            TModbusError::meTooManyRegisters,
            QString::asprintf("Слишком большое количество регистров для записи %d (больше 128)",
                              Count),
            false);
        return false;
    }
    TModbusBuffer request{};
    TModbusBuffer answer{};
    putHeader(request, Address, FunctionWriteMany, First, Count);
    request[6] = static_cast<quint8>(2 * Count);
    for (int i = 0; i < Count; ++i)
        putWord(request, 7 + 2 * i, Data[i]);
    int answerLength = 0;
    if (!Exchange(request, answer, 7 + 2 * Count, answerLength))
        return false;
    return CheckWriteAnswer(request, Address, First, Count, answer, answerLength);
}

void ModbusTrace(const QString &Text) noexcept {
    if (IsVerboseLog())
        writeLogQuietly(Text);
}

void SetModbusError(TModbusError Code, const QString &Text, bool WithSystemText) {
    // First of all, before anything else can overwrite the system's error.
    const QString systemText =
        WithSystemText ? QString::fromStdString(serial::lastSystemErrorText()) : QString();
    QString text = Text;
    if (WithSystemText)
        text += QStringLiteral(". ") + systemText;
    ThreadError = {Code, text};
    if (TModbusErrorScope *scope = ThreadScope) {
        scope->Code = Code;
        scope->Text = text;
        if (!scope->Quiet)
            writeLogQuietly(text);
        return;
    }
    {
        const QMutexLocker locker(&ErrorLock);
        ModbusErrorCode = Code;
        ModbusErrorText = text;
    }
    writeLogQuietly(text);
}

quint8 GetModbusErrorCode() {
    if (const TModbusErrorScope *scope = ThreadScope)
        return static_cast<quint8>(scope->Code);
    const QMutexLocker locker(&ErrorLock);
    return static_cast<quint8>(ModbusErrorCode);
}

QString GetModbusErrorText() {
    if (const TModbusErrorScope *scope = ThreadScope)
        return scope->Text;
    const QMutexLocker locker(&ErrorLock);
    return ModbusErrorText;
}

void ClearModbusError() {
    ThreadError = {};
    if (TModbusErrorScope *scope = ThreadScope) {
        scope->Code = TModbusError::meNone;
        scope->Text.clear();
        return;
    }
    const QMutexLocker locker(&ErrorLock);
    ModbusErrorCode = TModbusError::meNone;
    ModbusErrorText.clear();
}

TModbusErrorScope::TModbusErrorScope(bool AQuiet)
    : Quiet(AQuiet)
    , FOuter(ThreadScope) {
    ThreadScope = this;
}

TModbusErrorScope::~TModbusErrorScope() {
    ThreadScope = FOuter;
}

TModbusErrorRecord ThreadModbusError() {
    return ThreadError;
}

QString ModbusExceptionText(quint8 Code) {
    switch (Code) {
    case 1:
        return QStringLiteral("Эта функция не может быть выполнена");
    case 2:
        return QStringLiteral("Запрошенный адрес данных недоступен");
    case 3:
        return QStringLiteral("Передано недопустимое значение");
    case 4:
        return QStringLiteral("Ошибка при выполнении запроса");
    case 5:
        return QStringLiteral("Запрос выполняется, но это требует много времени");
    case 6:
        return QStringLiteral("Устройство занято");
    case 7:
        return QStringLiteral("Устройство не может выполнить функцию 13 или 14");
    case 8:
        return QStringLiteral(
            "Ошибка четности при чтении памяти устройства, устройство неисправно");
    case 10:
        return QStringLiteral("Шлюз настроен неверно или перегружен запросами");
    case 11:
        return QStringLiteral("Устройство не отвечает, возможно его нет в сети");
    default:
        return QString::asprintf("Неизвестный код ошибки %d", Code);
    }
}

QString BytesToHex(const quint8 *Bytes, int Count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(Count * 3);
    for (int i = 0; i < Count; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1Char(digits[Bytes[i] >> 4]);
        text += QLatin1Char(digits[Bytes[i] & 0x0F]);
    }
    return text;
}
