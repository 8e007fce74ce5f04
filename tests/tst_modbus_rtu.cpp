/*
 * Drives a Modbus RTU master through a pseudo-terminal against a scripted device, and checks the
 * bytes sent, the values returned, the last error and the log. In the table-driven tests a _data
 * function adds rows and its partner runs once per row, with a fresh terminal pair where it talks
 * to a port. The master has to be opened and then set up before it can exchange frames. The last
 * Modbus error and the log are shared by the whole process, so the error is cleared before a test
 * and the log is closed before it is read.
 */
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusRtu.h"
#include "share/OrlentaLog.h"
#include "tests/support/FinishesWithin.h"
#include "tests/support/LinePacer.h"
#include "tests/support/LogText.h"
#include "tests/support/PtyPair.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <termios.h>

namespace {

// Time-out for tests that do not examine timing; those that do choose their own.
constexpr int LineTimeoutMs = 250;

// A Modbus RTU master on one end of a pseudo-terminal and a device on the
// other that answers every request with the handler's frame and a good CRC.
struct RtuLine {
    // Takes the answer without its CRC and delegates to the handler constructor. A test that needs
    // a wrong CRC, or an answer that depends on the request, passes a handler instead.
    explicit RtuLine(const QByteArray &answer)
        : RtuLine([answer](const QByteArray &) {
            // An empty answer stands for a silent device. Adding a CRC to it would put two bytes
            // on the line, and the master would then report a short answer instead of none.
            return answer.isEmpty() ? answer : withCrc(answer);
        }) {}
    explicit RtuLine(PtyResponder::Handler handler)
        : rtu(pair.portName())
        , responder(pair, std::move(handler)) {}
    bool open(int timeoutMs = LineTimeoutMs) {
        // Opening comes before set-up, and a failure of one step skips the next, so the last error
        // belongs to the step that failed. The settings are address, speed, parity and stop bits.
        // The address 10 does not bind the requests: the first row of exchanges_data reads from
        // device 1 on a line opened this way.
        return pair.isOpen() && rtu.DoOpenPort() && rtu.DoSetupPort({10, 115200, 0, 1}, timeoutMs);
    }

    // The order of these members matters. They are built from top to bottom, and both the master
    // and the responder need the pair to exist; they are destroyed in reverse, so the pair
    // outlives its users.
    PtyPair pair;
    TModbusRTU rtu;
    PtyResponder responder;
};

enum class Op { Read, WriteOne, WriteMany };

// The system's wording depends on the locale, so the expected messages are built from the error
// number at run time and not written out as literals.
QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The answer of device 10 to a read of count registers (43 unless said),
// CRC included; register i holds base + i.
QByteArray readAnswer(int base, int count = 43) {
    QByteArray frame = hexBytes("0A 03");
    // The byte count is one byte, which limits count to 127. The default of 43 gives 86, and a
    // frame of 3 + 86 + 2 = 91 bytes, the total that the arrival messages quote.
    frame.append(char(2 * count));
    // The high byte is fixed at 0, so base + count - 1 must stay within 255 for the frame to agree
    // with readValues. The largest use here is base 100 with 43 registers, which ends at 142.
    for (int i = 0; i < count; ++i)
        frame.append(char(0)).append(char(base + i));
    return withCrc(frame);
}

// The decoded counterpart of readAnswer: the same base and count must give the values a correct
// master takes from that frame.
TRegisters readValues(int base, int count = 43) {
    TRegisters values;
    for (int i = 0; i < count; ++i)
        values.append(quint16(base + i));
    return values;
}

// How an answer reaches the line: each piece after a pause of its own.
struct Piece {
    // The pause comes before the bytes, so a first piece with 0 is sent as soon as the request is
    // seen.
    int pauseMs;
    QByteArray bytes;
};
using Arrival = QList<Piece>;

} // namespace

// QFETCH and addColumn carry values through QVariant, which needs these types registered. The
// macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Arrival)

class TestModbusRtu : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. A success does not reset the
    // last error, so without the clearing a row that expects code 0 could see the error of the row
    // before it.
    void init() { ClearModbusError(); }
    void crcTables_data();
    void crcTables();
    void exchanges_data();
    void exchanges();
    void crcMismatch();
    void silentDevice();
    void arrivals_data();
    void arrivals();
    void repeatedAnswers();
    void zeroTimeoutIsBounded();
    void slowLineThroughPacer();
    void factorySettingsOnPseudoTerminal();
    void portFailures_data();
    void portFailures();
    void busyPortIsFreedByClose();
    void lineSettings_data();
    void lineSettings();
    void verboseTrace();
    void lastErrorSurvivesSuccess();
};

void TestModbusRtu::crcTables_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // The value is the CRC as a number, while the line carries its low byte first: 0x0A84 travels
    // as 84 0A, as in the wire column of the first exchange row.
    QTest::newRow("read request") << hexBytes("01 03 00 00 00 01") << 0x0A84;
    QTest::newRow("read at 999") << hexBytes("0A 03 03 E7 00 01") << 0x0235;
    // 0x4B37 is the well-known check value of this CRC for the digits 1 to 9, so this row does not
    // depend on the helpers of the test side.
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    // Every table entry, against the bitwise computation of the test side.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(255 - i));
    // withCrc appends two bytes to the 256, the low one at index 256 and the high one at 257. The
    // casts to quint8 matter where char is signed: a byte such as 0x9C would otherwise widen to a
    // negative number and spoil the combined value.
    const QByteArray framed = withCrc(all);
    QTest::newRow("every byte value")
        << all << (static_cast<quint8>(framed[257]) << 8 | static_cast<quint8>(framed[256]));
}

void TestModbusRtu::crcTables() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(ModbusCrc16(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size())),
             crc);
}

// One exchange per row over a real line: what goes on the wire (with CRC),
// and how the answer is judged.
void TestModbusRtu::exchanges_data() {
    // The count is a column apart from the data because some rows make the two disagree on
    // purpose.
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<TRegisters>("data");
    QTest::addColumn<QByteArray>("answer"); // without CRC
    QTest::addColumn<QByteArray>("wire");   // the request as sent, empty: nothing sent
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<TRegisters>("values");

    // Register 999 is 0x03E7 and 1402 is 0x057A. The CRC of this first request is written out, so
    // at least one frame to device 10 is compared with fixed bytes.
    const QByteArray read999 = hexBytes("0A 03 03 E7 00 01 35 02");
    const QByteArray read999x4 = withCrc(hexBytes("0A 03 03 E7 00 04"));
    const QByteArray write1402 = withCrc(hexBytes("0A 06 05 7A 00 01"));
    const QByteArray write100x3 = withCrc(hexBytes("0A 10 00 64 00 03 06 00 01 00 02 00 03"));
    const TRegisters one{1};
    const TRegisters three{1, 2, 3};
    const QString otherDevice = QStringLiteral(
        "Данные получены от другого устройства. Запрос отправлен по адресу 10 ответ получен от 5");
    // Both numbers leave out the two CRC bytes. A read answer needs 3 bytes plus its own byte
    // count, and a write answer needs 6.
    auto tooLittle = [](int got, int needed) {
        return QStringLiteral("От устройства получено слишком мало данных, только %1 из %2 байт, "
                              "без учета CRC")
            .arg(got)
            .arg(needed);
    };

    QTest::newRow("read, first request")
        << Op::Read << 1 << 0 << 1 << TRegisters() << hexBytes("01 03 02 12 34")
        << hexBytes("01 03 00 00 00 01 84 0A") << 0 << QString() << TRegisters{0x1234};
    QTest::newRow("read at 999") << Op::Read << 10 << 999 << 1 << TRegisters()
                                 << hexBytes("0A 03 02 00 2A") << read999 << 0 << QString()
                                 << TRegisters{42};
    // Bytes a terminal line discipline would eat or turn into signals.
    QTest::newRow("control bytes pass")
        << Op::Read << 10 << 999 << 3 << TRegisters() << hexBytes("0A 03 06 11 13 0D 0A 03 7F")
        << withCrc(hexBytes("0A 03 03 E7 00 03")) << 0 << QString()
        << TRegisters{0x1113, 0x0D0A, 0x037F};
    QTest::newRow("another address")
        << Op::Read << 10 << 999 << 1 << TRegisters() << hexBytes("05 03 02 00 01") << read999 << 11
        << otherDevice << TRegisters();
    // The address is judged before the exception bit: this must give 11, although the same frame
    // from device 10 would give 14.
    QTest::newRow("exception from another address")
        << Op::Read << 10 << 999 << 1 << TRegisters() << hexBytes("05 83 02") << read999 << 11
        << otherDevice << TRegisters();
    // An exception answer is the function with its top bit set, 0x03 becoming 0x83, followed by a
    // code. A refused read gives error 14 and a refused write 15.
    QTest::newRow("exception 2") << Op::Read << 10 << 999 << 1 << TRegisters()
                                 << hexBytes("0A 83 02") << read999 << 14
                                 << QStringLiteral("Запрос данных не выполнен, устройство сообщило "
                                                   "об ошибке: Запрошенный адрес данных недоступен")
                                 << TRegisters();
    // A code without a text of its own still gives error 14, with the number shown in the message.
    QTest::newRow("exception 9") << Op::Read << 10 << 999 << 1 << TRegisters()
                                 << hexBytes("0A 83 09") << read999 << 14
                                 << QStringLiteral("Запрос данных не выполнен, устройство сообщило "
                                                   "об ошибке: Неизвестный код ошибки 9")
                                 << TRegisters();
    QTest::newRow("another function")
        << Op::Read << 10 << 999 << 1 << TRegisters() << hexBytes("0A 04 02 00 01") << read999 << 12
        << QStringLiteral("От устройства получен неверный ответ, "
                          "запрошена функция 3 ответ получен для "
                          "функции 4")
        << TRegisters();
    // Six data bytes are three registers, and four were asked for. The frame is complete and its
    // CRC is good, so only the comparison of quantities can reject it.
    QTest::newRow("byte count 6 for 4 registers")
        << Op::Read << 10 << 999 << 4 << TRegisters() << hexBytes("0A 03 06 00 01 00 02 00 03")
        << read999x4 << 13
        << QStringLiteral("От устройства получено неверное количество данных. Запрошено 4 "
                          "регистров, получено 3")
        << TRegisters();
    // Nine bytes hold four whole registers and one byte over. The row expects success with the
    // four values, and the FF at the end appears in none of them.
    QTest::newRow("byte count 9 for 4 registers")
        << Op::Read << 10 << 999 << 4 << TRegisters()
        << hexBytes("0A 03 09 00 01 00 02 00 03 00 04 FF") << read999x4 << 0 << QString()
        << TRegisters{1, 2, 3, 4};
    // The byte count of 8 suits four registers but promises 3 + 8 = 11 bytes, and 7 came. The
    // length is therefore reported, even though the CRC over those 7 bytes is good.
    QTest::newRow("byte count beyond the answer")
        << Op::Read << 10 << 999 << 4 << TRegisters() << hexBytes("0A 03 08 00 01 00 02")
        << read999x4 << 9 << tooLittle(7, 11) << TRegisters();

    QTest::newRow("write one") << Op::WriteOne << 10 << 1402 << 1 << one
                               << hexBytes("0A 06 05 7A 00 01") << write1402 << 0 << QString()
                               << TRegisters();
    QTest::newRow("function 6, 5-byte answer")
        << Op::WriteOne << 10 << 1402 << 1 << one << hexBytes("0A 06 05 7A 00") << write1402 << 9
        << tooLittle(5, 6) << TRegisters();
    // The echoed address matches and the value does not, which is enough for error 16. The message
    // names both pairs, the received one first.
    QTest::newRow("function 6, other value")
        << Op::WriteOne << 10 << 1402 << 1 << one << hexBytes("0A 06 05 7A 00 02") << write1402
        << 16
        << QStringLiteral("От устройства получен неверный ответ, адрес (1402) и записанное "
                          "значение (2) не совпадают с запрошенными адресом (1402) и значением (1)")
        << TRegisters();
    QTest::newRow("function 6, exception")
        << Op::WriteOne << 10 << 1402 << 1 << one << hexBytes("0A 86 03") << write1402 << 15
        << QStringLiteral("Запись данных не выполнена, устройство сообщило об ошибке: Передано "
                          "недопустимое значение")
        << TRegisters();

    QTest::newRow("write three") << Op::WriteMany << 10 << 100 << 3 << three
                                 << hexBytes("0A 10 00 64 00 03") << write100x3 << 0 << QString()
                                 << TRegisters();
    // The answer to function 16 carries the start address and the quantity but no values, so those
    // two are what can be compared.
    QTest::newRow("function 16, other quantity")
        << Op::WriteMany << 10 << 100 << 3 << three << hexBytes("0A 10 00 64 00 02") << write100x3
        << 19
        << QStringLiteral("От устройства получен неверный ответ, адрес (100) и количество (2) "
                          "записанных регистров не совпадают с запрошенными адресом (100) и "
                          "количеством (3)")
        << TRegisters();
    QTest::newRow("function 16, exception")
        << Op::WriteMany << 10 << 100 << 3 << three << hexBytes("0A 90 04") << write100x3 << 15
        << QStringLiteral("Запись данных не выполнена, устройство сообщило об ошибке: Ошибка при "
                          "выполнении запроса")
        << TRegisters();

    // 128 registers: 7 + 256 = 263 bytes before the CRC; the byte count
    // field carries the low 8 bits of 256.
    TRegisters many;
    QByteArray manyFrame = hexBytes("0A 10 00 00 00 80 00");
    // The list gets one value more than the frame. The 128-register row takes the first 128, and
    // the next row uses the full 129 to go over the limit.
    for (int i = 0; i < 129; ++i) {
        many.append(static_cast<quint16>(0x0100 + i));
        if (i < 128)
            manyFrame.append(static_cast<char>(0x01)).append(static_cast<char>(i));
    }
    // A failed QCOMPARE returns from the function, so the rows below are not added if the frame
    // was built wrongly. The size is 7 + 2 * 128.
    QCOMPARE(manyFrame.size(), 263);
    QTest::newRow("128 registers")
        << Op::WriteMany << 10 << 0 << 128 << many.mid(0, 128) << hexBytes("0A 10 00 00 00 80")
        << withCrc(manyFrame) << 0 << QString() << TRegisters();
    // The refusal comes before anything is sent, which the empty wire column states. The answer
    // given in the row is therefore not used.
    QTest::newRow("129 registers") << Op::WriteMany << 10 << 0 << 129 << many
                                   << hexBytes("0A 10 00 00 00 81") << QByteArray() << 18
                                   << QStringLiteral("Слишком большое количество регистров для "
                                                     "записи 129 (больше 128)")
                                   << TRegisters();
    // The mismatch is caught before sending as well. A frame that announced three registers but
    // held two would be malformed.
    QTest::newRow("count 3, two values")
        << Op::WriteMany << 10 << 100 << 3 << TRegisters{1, 2} << hexBytes("0A 10 00 64 00 03")
        << QByteArray() << 17
        << QStringLiteral("Внутренняя ошибка, количество регистров 3 не совпадает с длинной "
                          "переданных для записи данных 2")
        << TRegisters();
    // A single register goes out with the same bytes as in the "write one" row, although
    // WriteRegisters was called.
    QTest::newRow("count 1 goes as function 6")
        << Op::WriteMany << 10 << 1402 << 1 << one << hexBytes("0A 06 05 7A 00 01") << write1402
        << 0 << QString() << TRegisters();
    // The answer would suit a function 16 request, but function 6 was sent, so it is refused as an
    // answer to another function.
    QTest::newRow("count 1 is checked as function 6")
        << Op::WriteMany << 10 << 1402 << 1 << one << hexBytes("0A 10 05 7A 00 01") << write1402
        << 12
        << QStringLiteral("От устройства получен неверный ответ, запрошена функция 6 ответ "
                          "получен для функции 16")
        << TRegisters();
    // A count of 0 is not refused locally: the request goes out with quantity 0 and byte count 0,
    // and an answer with quantity 0 counts as success.
    QTest::newRow("count 0") << Op::WriteMany << 10 << 5 << 0 << TRegisters()
                             << hexBytes("0A 10 00 05 00 00")
                             << withCrc(hexBytes("0A 10 00 05 00 00 00")) << 0 << QString()
                             << TRegisters();
}

// Performs the row's call on a new line, then judges the outcome from three sides: the last error,
// the returned flag and values, and the request as the device received it.
void TestModbusRtu::exchanges() {
    QFETCH(Op, op);
    QFETCH(int, address);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(TRegisters, data);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, wire);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(TRegisters, values);

    RtuLine line(answer);
    QVERIFY(line.open());
    TRegisters result;
    bool ok = false;
    switch (op) {
    case Op::Read:
        ok = line.rtu.ReadRegisters(address, first, count, result);
        break;
    case Op::WriteOne:
        // Rows for this operation must supply at least one value, since data[0] is read without a
        // check of the size.
        ok = line.rtu.WriteRegister(address, first, data[0]);
        break;
    case Op::WriteMany:
        ok = line.rtu.WriteRegisters(address, first, count, data);
        break;
    }
    // The text is compared before the code, so that a failing row shows the master's own
    // explanation first.
    QCOMPARE(GetModbusErrorText(), message);
    QCOMPARE(int(GetModbusErrorCode()), code);
    QCOMPARE(ok, code == 0);
    if (ok)
        QCOMPARE(result, values);
    const QList<QByteArray> received = line.responder.received();
    // Exactly one request is expected where something is sent, which also rules out a silent
    // retry. For the rows refused locally the device must have seen nothing.
    QCOMPARE(received.size(), wire.isEmpty() ? 0 : 1);
    if (!wire.isEmpty())
        QCOMPARE(received[0].toHex(' '), wire.toHex(' '));
}

// The handler constructor is used because the other one would append a good CRC. The wire bytes 9C
// 5A are the number 5A9C, low byte first, and the message prints the numbers, not the wire order.
void TestModbusRtu::crcMismatch() {
    RtuLine line(
        [](const QByteArray &) { return hexBytes("0A 03 02 00 2A 00 00"); }); // good CRC: 9C 5A
    QVERIFY(line.open());
    TRegisters result;
    QVERIFY(!line.rtu.ReadRegisters(10, 999, 1, result));
    QCOMPARE(int(GetModbusErrorCode()), 10);
    QCOMPARE(GetModbusErrorText(),
             QStringLiteral("Не удалось получить данные от устройства, ошибка расчета "
                            "контрольной суммы, ожидалось 5A9C получено 0000"));
}

void TestModbusRtu::silentDevice() {
    constexpr int timeoutMs = 200;
    RtuLine line(QByteArray{});
    QVERIFY(line.open(timeoutMs));
    QElapsedTimer clock;
    clock.start();
    TRegisters result;
    QVERIFY(!line.rtu.ReadRegisters(10, 999, 1, result));
    // The lower bound is nine tenths of the time-out, 180 of 200 ms, which leaves room for coarse
    // timers and still shows that the master really waited. The 5 in the message below is the
    // length of an exception answer with its CRC.
    QVERIFY2(clock.elapsed() >= timeoutMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(int(GetModbusErrorCode()), 9);
    QCOMPARE(GetModbusErrorText(),
             QStringLiteral("Не удалось прочесть данные из порта, прочитано только 0 из 5 байт"));
}

// The first answer reaches the line as the row says; the second request, made
// once all of it is in, must get its own answer whatever was left over.
void TestModbusRtu::arrivals_data() {
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Arrival>("arrival");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Values 0 to 42, while the second request is answered with 100 to 142. The ranges do not
    // overlap, so registers taken from a leftover of the first answer show up in the comparison.
    const QByteArray answer = readAnswer(0);
    const QString half =
        QStringLiteral("Не удалось прочесть данные из порта, прочитано только 46 из 91 байт");
    // The pauses and time-outs keep 100 ms and more from every edge, so that
    // a loaded computer does not move a row across one.
    // Each pause within the time-out, the answer taking longer than it.
    QTest::newRow("in pieces") << 150
                               << Arrival{{0, answer.left(25)},
                                          {60, answer.mid(25, 25)},
                                          {60, answer.mid(50, 25)},
                                          {60, answer.mid(75)}}
                               << 0 << QString();
    QTest::newRow("stops half-way") << 250 << Arrival{{0, answer.left(46)}} << 9 << half;
    // A busy computer or an adapter may pause inside a frame for longer than
    // the gap; as long as the time-out lasts the rest is awaited.
    QTest::newRow("rest after the time-out")
        << 150 << Arrival{{0, answer.left(46)}, {400, answer.mid(46)}} << 9 << half;
    QTest::newRow("rest within the time-out")
        << 400 << Arrival{{0, answer.left(46)}, {150, answer.mid(46)}} << 0 << QString();
    // A function we never ask for says nothing of its length: the gap ends it.
    const QByteArray unknown = withCrc(hexBytes("0A 2B 01 02 03"));
    // The rest comes 200 ms later, well within the time-out of 400. Error 9 with 3 bytes therefore
    // shows that the silence ended the frame and not the time-out.
    QTest::newRow("unknown length, cut by the gap")
        << 400 << Arrival{{0, unknown.left(3)}, {200, unknown.mid(3)}} << 9
        << QStringLiteral("Не удалось прочесть данные из порта, прочитано только 3 из 5 байт");
    // The byte count tells where the answer ends, so three more bytes do not spoil it. They look
    // like the start of another answer from device 10, which makes them a trap for the next
    // exchange.
    QTest::newRow("trailing bytes")
        << 250 << Arrival{{0, answer + hexBytes("0A 03 02")}} << 0 << QString();
    // A complete answer with a good CRC is waiting when the second request is made. It has the
    // right address, function and length, so only discarding it beforehand keeps its values out.
    QTest::newRow("late answer")
        << 100 << Arrival{{300, answer}} << 9
        << QStringLiteral("Не удалось прочесть данные из порта, прочитано только 0 из 5 байт");
    // A neighbour's late answer arriving during our exchange is not ours.
    const QByteArray neighbour = withCrc(hexBytes("10 03 02 00 01"));
    QTest::newRow("a neighbour's answer first")
        << 250 << Arrival{{0, neighbour}, {20, answer}} << 0 << QString();
    // Three frames of 5, 7 and 91 bytes come in one write with no gap between them. The master has
    // to divide them by the lengths they imply and reach the third.
    QTest::newRow("a neighbour's answer and ours at once")
        << 250 << Arrival{{0, withCrc(hexBytes("0E 90 04")) + neighbour + answer}} << 0
        << QString();
    // With nothing of ours behind it, the foreign frame is what gets reported: error 11 and not
    // the 9 of a silent line.
    QTest::newRow("only a neighbour's answer")
        << 250 << Arrival{{0, neighbour}} << 11
        << QStringLiteral("Данные получены от другого устройства. Запрос отправлен по адресу 10 "
                          "ответ получен от 16");
}

void TestModbusRtu::arrivals() {
    QFETCH(int, timeoutMs);
    QFETCH(Arrival, arrival);
    QFETCH(int, code);
    QFETCH(QString, message);

    PtyPair pair;
    // Set by the handler while the test thread is inside ReadRegisters or waiting, hence atomic.
    // It is declared before the responder so that it still exists for as long as the handler can
    // run.
    std::atomic<bool> delivered = false;
    PtyResponder responder(pair, [&pair, &delivered, arrival](const QByteArray &request) {
        if (request != withCrc(hexBytes("0A 03 03 E7 00 2B")))
            return readAnswer(100);
        // The pieces are written straight to the pair, because a returned answer would go out as a
        // whole. The empty return afterwards adds nothing to them.
        for (const Piece &piece : arrival) {
            QThread::msleep(piece.pauseMs);
            pair.write(piece.bytes);
        }
        delivered = true;
        return QByteArray();
    });
    TModbusRTU rtu(pair.portName());
    QVERIFY(rtu.DoOpenPort());
    QVERIFY(rtu.DoSetupPort({10, 115200, 0, 1}, timeoutMs));
    TRegisters result;
    QCOMPARE(rtu.ReadRegisters(10, 999, 43, result), code == 0);
    QCOMPARE(int(GetModbusErrorCode()), code);
    QCOMPARE(GetModbusErrorText(), message);
    if (code == 0)
        QCOMPARE(result, readValues(0));

    // The read may have failed long before the last piece is sent, as with the 400 ms pause.
    // Without this wait the second request could go out in the middle of the first answer.
    QVERIFY(QTest::qWaitFor([&delivered] { return delivered.load(); }, 5000));
    QVERIFY2(rtu.ReadRegisters(10, 1000, 43, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(result, readValues(100));
}

// A device that sends every answer twice: the copy arrives in the next
// exchange before the answer to it. A copy is no answer to another request;
// where the request is the same, or the copy is exactly the echo a write
// expects, it answers as well as the original.
void TestModbusRtu::repeatedAnswers() {
    // The log is what shows that a copy was recognised and set aside: the values alone would not
    // tell how the master got past it.
    QTemporaryDir dir;
    const QString logName = dir.filePath("trace.log");
    OpenLog(logName, true);
    QByteArray previous;
    PtyPair pair;
    PtyResponder responder(pair, [&previous](const QByteArray &request) {
        // Reads of 43 registers from 999 and 1000 (base 7 and 8), writes.
        const QByteArray answer =
            request.at(1) == 3 ? readAnswer(request.at(3) & 0x0F) : withCrc(request.left(6));
        const QByteArray sent = previous + answer;
        previous = answer;
        return sent;
    });
    TModbusRTU rtu(pair.portName());
    QVERIFY(rtu.DoOpenPort());
    QVERIFY(rtu.DoSetupPort({10, 115200, 0, 1}, LineTimeoutMs));
    TRegisters result;
    // The second read finds the copy for 999 in front and must skip it. The third repeats the
    // request, so the copy in front of it is a valid answer.
    for (const int first : {999, 1000, 1000}) {
        QVERIFY2(rtu.ReadRegisters(10, first, 43, result), qPrintable(GetModbusErrorText()));
        QCOMPARE(result, readValues(first & 0x0F));
    }
    QVERIFY(rtu.WriteRegisters(10, 100, 3, {1, 2, 3}));
    // The values differ from the first write, but the answer holds only address, function, start
    // and quantity. The copy is therefore identical to the expected answer and is accepted without
    // a line in the log.
    QVERIFY(rtu.WriteRegisters(10, 100, 3, {4, 5, 6}));
    QVERIFY2(rtu.ReadRegisters(10, 999, 43, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(result, readValues(7));
    CloseLog();

    // Set aside: the first read's answer, the second's before the first
    // write, that write's echo before the last read.
    const auto hex = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toHex(' ').toUpper());
    };
    const QString repeat = QStringLiteral("Пропущен повтор прежнего ответа устройства 10: ");
    const QString log = readLogFile(logName);
    const QString missing =
        missingInOrder(log, {repeat + hex(readAnswer(7)), repeat + hex(readAnswer(8)),
                             repeat + hex(withCrc(hexBytes("0A 10 00 64 00 03")))});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    // The exact count shows that the two accepted copies, those of the third read and the second
    // write, were not logged as skipped.
    QCOMPARE(log.count(repeat), 3);
}

// A time-out of 0 once meant waiting for ever on a silent line.
void TestModbusRtu::zeroTimeoutIsBounded() {
    PtyPair pair;
    TModbusRTU rtu(pair.portName());
    QVERIFY(rtu.DoOpenPort());
    QVERIFY(rtu.DoSetupPort({10, 9600, 0, 1}, 0));
    // Starts as true so that the check below passes only if the read really returned and reported
    // failure.
    bool ok = true;
    // The read gets three seconds. The last function hangs up the line, which lets a read that is
    // still stuck come to an end.
    QVERIFY(finishesWithin(
        3000,
        [&] {
            TRegisters result;
            ok = rtu.ReadRegisters(10, 999, 1, result);
        },
        [&] { pair.closeMaster(); }));
    QVERIFY(!ok);
    QCOMPARE(GetModbusErrorText(),
             QStringLiteral("Не удалось прочесть данные из порта, прочитано только 0 из 5 байт"));
}

// 125 registers take 265 ms on a 9600-baud line, longer than the time-out,
// which bounds only the wait for the answer to begin (and pauses inside it).
// Through a pseudo-terminal, with the factory line settings.
void TestModbusRtu::slowLineThroughPacer() {
    // 125 registers make a byte count of 250 and a frame of 255 bytes. At ten bits a byte, 2550
    // bits take about 265 ms at 9600 baud.
    constexpr int count = 125;
    PtyPair pair;
    PtyResponder responder(pair, [](const QByteArray &) { return readAnswer(7, count); });
    // The pacer sits between the two ends: it opens the pair's terminal and offers a port of its
    // own. The master must use that one, since on the pair's port the answer would arrive at once.
    LinePacer line(pair.portName());
    QVERIFY(line.isOpen());
    TModbusRTU rtu(line.portName());
    QVERIFY(rtu.DoOpenPort());
    QVERIFY2(rtu.DoSetupPort({10, 9600, 2, 1}, 200), qPrintable(GetModbusErrorText()));
    TRegisters result;
    // Further rounds show that a long answer leaves nothing behind that would disturb the next
    // request.
    for (int round = 0; round < 3; ++round) {
        QVERIFY2(rtu.ReadRegisters(10, 999, count, result), qPrintable(GetModbusErrorText()));
        QCOMPARE(result, readValues(7, count));
    }
}

// A pseudo-terminal drops parity (the kernel keeps none there); a set-up
// that changes nothing else is then refused by the system, as when the
// simulator's line already runs at the factory 9600 baud. That must not
// refuse the port; anything else dropped still does.
void TestModbusRtu::factorySettingsOnPseudoTerminal() {
    PtyPair pair;
    // The pair outlives the masters, so the second pass finds the line already at 9600 baud and
    // only the parity, which is dropped, is asked for anew. The last pass does the same with the
    // other parity.
    for (const int parity : {2, 2, 1}) {
        TModbusRTU rtu(pair.portName());
        QVERIFY(rtu.DoOpenPort());
        QVERIFY2(rtu.DoSetupPort({1, 9600, parity, 1}, 200), qPrintable(GetModbusErrorText()));
        termios t{};
        QCOMPARE(::tcgetattr(pair.slaveFd(), &t), 0);
        QCOMPARE(uint(::cfgetospeed(&t)), uint(B9600));
        rtu.DoClosePort();
    }
    serial::SerialPort port;
    QVERIFY(port.open(pair.portName().toStdString()));
    // First brings the line to 9600 baud and 8 bits. The call below then differs only in the 7
    // data bits, which a pseudo-terminal does not keep, and that loss has to be reported as
    // EINVAL.
    QVERIFY(port.setState({9600, 0, serial::OneStopBit, 8}));
    QVERIFY(!port.setState({9600, 0, serial::OneStopBit, 7}));
    QCOMPARE(errno, EINVAL);
}

void TestModbusRtu::portFailures_data() {
    // "pty": a pseudo-terminal; "busy": one already in use; "hangup": one
    // whose other end has gone; "file": a plain file.
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The codes tell the stages apart: 1 for opening, 3 for setting up and 6 for writing. The
    // system's own text follows the master's message.
    QTest::newRow("busy") << "busy" << 9600 << 1
                          << QStringLiteral("Не удалось открыть порт. ") + systemText(EBUSY);
    QTest::newRow("missing") << "/dev/no-such-serial-port" << 9600 << 1
                             << QStringLiteral("Не удалось открыть порт. ") + systemText(ENOENT);
    QTest::newRow("not a serial line")
        << "file" << 9600 << 1 << QStringLiteral("Не удалось открыть порт. ") + systemText(ENOTTY);
    QTest::newRow("speed refused")
        << "pty" << 12345 << 3
        << QStringLiteral("Не удалось задать настройки порта. ") + systemText(EINVAL);
    // Opening and set-up succeed here. The other end goes away afterwards, so the request is the
    // first thing to fail.
    QTest::newRow("line hung up") << "hangup" << 9600 << 6
                                  << QStringLiteral("Не удалось записать все данные в порт. ") +
                                         systemText(EIO);
}

void TestModbusRtu::portFailures() {
    QFETCH(QString, port);
    QFETCH(int, speed);
    QFETCH(int, code);
    QFETCH(QString, message);

    PtyPair pair;
    QVERIFY(pair.isOpen());
    // Built for each row but opened only for "busy". It must stay alive until the second master
    // has tried the port.
    TModbusRTU holder(pair.portName());
    QTemporaryDir dir;
    // A name that is none of the keywords is used as the path itself, which is how the "missing"
    // row works.
    QString name = port;
    if (port == "pty" || port == "hangup") {
        name = pair.portName();
    } else if (port == "busy") {
        name = pair.portName();
        QVERIFY(holder.DoOpenPort());
    } else if (port == "file") {
        name = dir.filePath("plain.txt");
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TModbusRTU rtu(name);
    bool ok = rtu.DoOpenPort() && rtu.DoSetupPort({1, speed, 0, 1}, 100);
    // The other rows must have failed by now. If one of them has not, ok is still true and the
    // check below reports it.
    if (ok && port == "hangup") {
        pair.closeMaster();
        TRegisters result;
        ok = rtu.ReadRegisters(1, 0, 1, result);
    }
    QVERIFY(!ok);
    QCOMPARE(int(GetModbusErrorCode()), code);
    QCOMPARE(GetModbusErrorText(), message);
}

void TestModbusRtu::busyPortIsFreedByClose() {
    PtyPair pair;
    for (int round = 0; round < 2; ++round) {
        TModbusRTU rtu(pair.portName());
        QVERIFY(rtu.DoOpenPort());
        // The temporary master is refused while rtu holds the port. The second round opens the
        // same terminal again, which works only if the first round released it.
        QVERIFY(!TModbusRTU(pair.portName()).DoOpenPort());
        rtu.DoClosePort();
    }
}

// What DoSetupPort leaves on the line, read back through the pair's own
// descriptor of the same terminal. (A pseudo-terminal keeps no parity.)
void TestModbusRtu::lineSettings_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<uint>("speedCode");
    QTest::addColumn<bool>("twoStopBits");
    // The speed constants are converted to uint, the type of the column, because QCOMPARE wants
    // both sides to have the same type.
    QTest::newRow("9600, 1 stop bit") << 9600 << 1 << uint(B9600) << false;
    QTest::newRow("19200, 2 stop bits") << 19200 << 2 << uint(B19200) << true;
    QTest::newRow("115200, stop bits 0 gives two") << 115200 << 0 << uint(B115200) << true;
}

void TestModbusRtu::lineSettings() {
    QFETCH(int, speed);
    QFETCH(int, stopBits);
    QFETCH(uint, speedCode);
    QFETCH(bool, twoStopBits);

    PtyPair pair;
    TModbusRTU rtu(pair.portName());
    QVERIFY(rtu.DoOpenPort());
    QVERIFY(rtu.DoSetupPort({1, speed, 0, stopBits}, 100));
    termios t{};
    // Line settings belong to the terminal and not to a descriptor, so the pair's own descriptor
    // shows what the master has set.
    QCOMPARE(::tcgetattr(pair.slaveFd(), &t), 0);
    QCOMPARE(uint(::cfgetospeed(&t)), speedCode);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    // Raw: no echo, no line editing, no signals, no flow control by bytes.
    QCOMPARE(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), tcflag_t(0));
    // ICRNL would turn a received 0D into 0A and break the CRC. ISTRIP would clear the top bit, so
    // that an exception's 83 would read as a plain 03.
    QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), tcflag_t(0));
    // Output processing can expand 0A to 0D 0A, and 0A is the address of device 10, the first byte
    // of its requests.
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

// Verbose mode: both frames of every transaction, and after a failure the
// error and then the description of each failed operation, innermost first.
void TestModbusRtu::verboseTrace() {
    QTemporaryDir dir;
    const QString logName = dir.filePath("trace.log");
    OpenLog(logName, true);
    // Gives each of the three calls its own fate: the read succeeds, register 1402 (low byte 7A)
    // is echoed with the value 2 instead of 1, and register 7 gets no answer.
    RtuLine line([](const QByteArray &request) {
        if (request.at(1) == 3)
            return withCrc(hexBytes("0A 03 02 00 2A"));
        if (request.at(3) == 0x7A)
            return withCrc(hexBytes("0A 06 05 7A 00 02"));
        return QByteArray();
    });
    QVERIFY(line.open());
    TRegisters result;
    QVERIFY(line.rtu.ReadRegisters(10, 999, 1, result));
    // A count of 1 is passed on as function 6, so one failure leaves two descriptions: the inner
    // write (6) and then the outer write (16).
    QVERIFY(!line.rtu.WriteRegisters(10, 1402, 1, TRegisters{1}));
    QVERIFY(!line.rtu.WriteRegister(10, 7, 1)); // silent
    CloseLog();

    const QString log = readLogFile(logName);
    // Looked for in this order, with other text allowed between them. Entries that end in \r\n
    // also fix the end of their line; the bare "Ответ" is the empty answer of the silent device.
    const QStringList expected = {
        "  Запрос 0A 03 03 E7 00 01 35 02\r\n",
        "  Ответ 0A 03 02 00 2A 9C 5A\r\n",
        "  Запрос 0A 06 05 7A 00 01",
        "  От устройства получен неверный ответ, адрес (1402) и записанное значение (2)",
        "  Данные запроса: запись (6) на устройство значения 1 в регистр 1402\r\n",
        "  Данные запроса: запись (16) на устройство 10 регистров начиная с 1402 в количестве "
        "1\r\n",
        "  Ответ \r\n",
        "  Не удалось прочесть данные из порта, прочитано только 0 из 5 байт\r\n",
        "  Данные запроса: запись (6) на устройство значения 1 в регистр 7\r\n",
    };
    const QString missing = missingInOrder(log, expected);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(!log.contains("чтение (3)"), "a successful read is not described");
}

// The last error is kept until it is cleared or replaced, so a caller has to go by the returned
// flag: after a successful read the code is still 14. The device refuses register 1 and answers
// for register 2.
void TestModbusRtu::lastErrorSurvivesSuccess() {
    RtuLine line([](const QByteArray &request) {
        return withCrc(request.at(3) == 1 ? hexBytes("0A 83 02") : hexBytes("0A 03 02 00 01"));
    });
    QVERIFY(line.open());
    TRegisters result;
    QVERIFY(!line.rtu.ReadRegisters(10, 1, 1, result));
    const QString text = GetModbusErrorText();
    QCOMPARE(int(GetModbusErrorCode()), 14);
    QVERIFY(line.rtu.ReadRegisters(10, 2, 1, result));
    QCOMPARE(int(GetModbusErrorCode()), 14);
    QCOMPARE(GetModbusErrorText(), text);
    ClearModbusError();
    QCOMPARE(int(GetModbusErrorCode()), 0);
    QVERIFY(GetModbusErrorText().isEmpty());
}

// The main function runs without a graphical application, so no display is needed. The .moc file
// is included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestModbusRtu)
#include "tst_modbus_rtu.moc"
