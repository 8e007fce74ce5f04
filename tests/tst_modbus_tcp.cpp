/*
 * Tests the blocking Modbus TCP client against a scripted gateway on loopback. Each test hands a
 * handler to a runner, which starts the gateway in a thread of its own and learns its port; the
 * client then connects there from ReadRegisters. The gateway cuts incoming bytes into requests,
 * records them and writes whatever the handler returns, so a test can shape late, broken,
 * oversized or absent answers. Request lists and connection counts cross threads under one mutex.
 * Expected results are read back from the registers, the global Modbus error state and, in two
 * tests, the trace log.
 */
#include "modbus/ModbusTcpTesting.h"
#include "share/OrlentaLog.h"
#include "tests/support/FinishesWithin.h"
#include "tests/support/Frames.h"
#include "tests/support/LogText.h"

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

// An MBAP answer: transaction id, protocol id, length, then the frame.
QByteArray mbap(int id, const QByteArray &frame, int protocol = 0) {
    // The length counts only the frame, which begins with the unit address: id 1 with a five-byte
    // frame gives 00 01 00 00 00 05. Both bytes of each field are written high byte first.
    QByteArray header(6, '\0');
    header[0] = char(id >> 8);
    header[1] = char(id);
    header[2] = char(protocol >> 8);
    header[3] = char(protocol);
    header[4] = char(frame.size() >> 8);
    header[5] = char(frame.size());
    return header + frame;
}

int idOf(const QByteArray &request) {
    // The casts to quint8 keep bytes from 0x80 up from being sign-extended: FF FF must give 65535,
    // not a negative number.
    return quint8(request[0]) << 8 | quint8(request[1]);
}

// Empty bytes with close unset mean silence: nothing is written and the connection stays open.
struct Reply {
    QByteArray bytes;
    bool close = false;
};

// A Modbus TCP gateway on loopback. It lives in the thread of its runner
// (below) with an event loop of its own, while the test thread uses the
// blocking client. The handler sees every whole request (header included)
// with its number, counted from 0.
class Gateway : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<Reply(const QByteArray &request, int index)>;

    explicit Gateway(Handler handler)
        : FHandler(std::move(handler)) {}

    quint16 listen() {
        // Runs in the gateway's thread, so the server and the sockets it hands out belong to that
        // thread's event loop. No port is given to listen(), so the system picks a free one and
        // parallel runs do not collide.
        auto *server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                const QMutexLocker locker(&FLock);
                ++FConnections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] {
                    const QMutexLocker locker(&FLock);
                    ++FDisconnects;
                });
            }
        });
        server->listen(QHostAddress::LocalHost);
        return server->serverPort();
    }
    // Returns a copy taken under the lock, so the test thread can walk through it while the
    // gateway goes on appending.
    QList<QByteArray> requests() const {
        const QMutexLocker locker(&FLock);
        return FRequests;
    }
    int connections() const {
        const QMutexLocker locker(&FLock);
        return FConnections;
    }
    int disconnects() const {
        const QMutexLocker locker(&FLock);
        return FDisconnects;
    }

private:
    void serve(QTcpSocket *socket) {
        // TCP keeps no message borders, so bytes are gathered per socket until a request is whole,
        // and one call may serve several requests or none.
        QByteArray &pending = FPending[socket];
        pending += socket->readAll();
        while (pending.size() >= 6) {
            // Six header bytes plus the announced length: a read request announcing 00 06 is 12
            // bytes long.
            const int size = 6 + (quint8(pending[4]) << 8 | quint8(pending[5]));
            if (pending.size() < size)
                return;
            const QByteArray request = pending.left(size);
            pending.remove(0, size);
            int index = 0;
            {
                // The request is recorded before its answer is written, so a client that has its
                // answer will also find the request in requests(). The lock ends before the
                // handler runs, which keeps the handler free to take its time without blocking the
                // getters.
                const QMutexLocker locker(&FLock);
                index = int(FRequests.size());
                FRequests.append(request);
            }
            const Reply reply = FHandler(request, index);
            socket->write(reply.bytes);
            if (reply.close) {
                // disconnectFromHost() first sends what is still waiting to be written, so the
                // reply bytes go out ahead of the close.
                socket->disconnectFromHost();
                return;
            }
        }
    }

    Handler FHandler;
    // Guards the request list and both counters, which the test thread reads. FPending needs no
    // lock, being used only in the gateway's thread.
    mutable QMutex FLock;
    QList<QByteArray> FRequests;
    int FConnections = 0;
    int FDisconnects = 0;
    QHash<QTcpSocket *, QByteArray> FPending;
};

// Runs a gateway in its own thread; stopping the thread deletes it there.
class GatewayRunner {
public:
    explicit GatewayRunner(Gateway::Handler handler)
        : FGateway(new Gateway(std::move(handler))) {
        // The move must come before the gateway creates any children, and the connection to
        // finished before the thread starts, so that deletion takes place in the thread that owns
        // the sockets.
        FGateway->moveToThread(&FThread);
        QObject::connect(&FThread, &QThread::finished, FGateway, &QObject::deleteLater);
        FThread.start();
        // Blocks until listen() has run in the other thread, so the port is known when the
        // constructor returns. A direct call would create the server in the wrong thread.
        QMetaObject::invokeMethod(
            FGateway, [this] { return FGateway->listen(); }, Qt::BlockingQueuedConnection, &FPort);
    }
    ~GatewayRunner() {
        // Deferred deletion is carried out as the thread ends, so after wait() the gateway and its
        // sockets are gone and FGateway must not be used.
        FThread.quit();
        FThread.wait();
    }
    quint16 port() const { return FPort; }
    const Gateway *operator->() const { return FGateway; }

private:
    QThread FThread;
    Gateway *FGateway;
    quint16 FPort = 0;
};

// Answers a read of one register with value 7, echoing the transaction id.
Reply answerSeven(const QByteArray &request) {
    return {mbap(idOf(request), hexBytes("0A 03 02 00 07"))};
}

} // namespace

class TestModbusTcp : public QObject {
    Q_OBJECT
private slots:
    // The error state belongs to no client object and would otherwise carry over from one test, or
    // one data row, to the next.
    void init() { ClearModbusError(); }
    void firstRequest();
    void transactionIdWrapsAndConnectionIsKept();
    void lateAnswerIsDropped();
    void idleConnectionClosedByGateway();
    void failures_data();
    void failures();
    void connectionRefused();
    void strayBytesShiftTheHeader();
    void zeroTimeoutIsBounded();
};

// The first request of a new object, and an answer whose protocol id is not
// 0 (some gateways put other values there).
void TestModbusTcp::firstRequest() {
    GatewayRunner gateway([](const QByteArray &request, int) {
        return Reply{mbap(idOf(request), hexBytes("0A 03 02 01 02"), 0x1234)};
    });
    TModbusTCP tcp("127.0.0.1", gateway.port(), 1);
    TRegisters result;
    QVERIFY(tcp.DoOpenPort());
    QVERIFY(tcp.DoSetupPort({10, 12345, 7, 0}, 0));
    QVERIFY2(tcp.ReadRegisters(10, 999, 1, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(result, TRegisters{0x0102});
    // A new object starts with transaction id 1; register 999 is 03 E7, and the count 00 01 closes
    // the request.
    QCOMPARE(gateway->requests().value(0).toHex(' '),
             QByteArray("00 01 00 00 00 06 0a 03 03 e7 00 01"));
    tcp.DoClosePort();
}

void TestModbusTcp::transactionIdWrapsAndConnectionIsKept() {
    QTemporaryDir dir;
    const QString logName = dir.filePath("trace.log");
    OpenLog(logName, true);
    GatewayRunner gateway([](const QByteArray &request, int) { return answerSeven(request); });
    TModbusTCP tcp("127.0.0.1", gateway.port(), 1);
    // The id is raised before each request, so 65534 gives 65535 first, then wraps to 0.
    SetTcpTransactionId(tcp, 65534);
    TRegisters result;
    for (int i = 0; i < 3; ++i)
        QVERIFY2(tcp.ReadRegisters(10, 999, 1, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(gateway->connections(), 1);
    tcp.DoClosePort();
    // Reading after DoClosePort() connects again by itself, and the id runs on to 2 instead of
    // starting over.
    QVERIFY(tcp.ReadRegisters(10, 999, 1, result));
    QCOMPARE(gateway->connections(), 2);
    tcp.DoClosePort();
    // The log is closed before it is read back below.
    CloseLog();

    QList<int> ids;
    for (const QByteArray &request : gateway->requests())
        ids.append(idOf(request));
    QCOMPARE(ids, (QList<int>{65535, 0, 1, 2}));
    const QString log = readLogFile(logName);
    QVERIFY(log.contains("  Запрос FF FF 00 00 00 06 0A 03 03 E7 00 01\r\n"));
    QVERIFY(log.contains("  Запрос 00 00 00 00 00 06 0A 03 03 E7 00 01\r\n"));
    QVERIFY(log.contains("  Заголовок ответа 00 00 00 00 00 05\r\n"));
}

// An answer to an earlier request comes first: it is read whole and dropped,
// and both show in the trace.
void TestModbusTcp::lateAnswerIsDropped() {
    QTemporaryDir dir;
    const QString logName = dir.filePath("trace.log");
    OpenLog(logName, true);
    GatewayRunner gateway([](const QByteArray &request, int) {
        // The first request has id 1, so the late answer carries id 0. It also holds two
        // registers, 1 and 2, so taking it by mistake could not yield the expected 9.
        return Reply{mbap(idOf(request) - 1, hexBytes("0A 03 04 00 01 00 02")) +
                     mbap(idOf(request), hexBytes("0A 03 02 00 09"))};
    });
    TModbusTCP tcp("127.0.0.1", gateway.port(), 1);
    TRegisters result;
    QVERIFY2(tcp.ReadRegisters(10, 999, 1, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(result, TRegisters{9});
    tcp.DoClosePort();
    CloseLog();

    const QString log = readLogFile(logName);
    const QStringList expected = {
        "  Заголовок ответа 00 00 00 00 00 07\r\n", "  Ответ 0A 03 04 00 01 00 02\r\n",
        "  Заголовок ответа 00 01 00 00 00 05\r\n", "  Ответ 0A 03 02 00 09\r\n"};
    const QString missing = missingInOrder(log, expected);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// A gateway that drops the connection between two requests: the second goes
// out on a new connection, without an error.
void TestModbusTcp::idleConnectionClosedByGateway() {
    GatewayRunner gateway([](const QByteArray &request, int index) {
        Reply reply = answerSeven(request);
        reply.close = index == 0;
        return reply;
    });
    TModbusTCP tcp("127.0.0.1", gateway.port(), 1);
    TRegisters result;
    QVERIFY(tcp.ReadRegisters(10, 999, 1, result));
    // Waiting without an event loop, as a worker thread does: nothing tells
    // the client's socket about the close until it looks.
    for (int i = 0; i < 500 && gateway->disconnects() == 0; ++i)
        QThread::msleep(10);
    // The loop above gives up after about 5 seconds; this check makes sure the close really
    // happened before the second read is tried.
    QCOMPARE(gateway->disconnects(), 1);
    QVERIFY2(tcp.ReadRegisters(10, 999, 1, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(int(GetModbusErrorCode()), 0);
    QCOMPARE(gateway->connections(), 2);
    tcp.DoClosePort();
}

// The first request meets a fault, the second a good answer: the transport
// recovers on the same object (stays in step, or connects again).
void TestModbusTcp::failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("never answers")
        << "silent" << 20 << QStringLiteral("ETcpReadTimeout: Шлюз не ответил за 1 с");
    QTest::newRow("closes mid-answer") << "close" << 20
                                       << QStringLiteral("ETcpConnectionClosed: Шлюз закрыл "
                                                         "соединение");
    QTest::newRow("length beyond any answer")
        << "oversized" << 20
        << QStringLiteral("ETcpAnswerTooLong: Заголовок ответа шлюза объявляет 255 байт, больше, "
                          "чем вмещает ответ Modbus (254 байт)");
    // Code 9 instead of 20: the transport delivered the announced two bytes, and the fault lies in
    // the frame being too short.
    QTest::newRow("answer of two bytes")
        << "short" << 9
        << QStringLiteral("От устройства получено слишком мало данных, только 2 из 3 байт, без "
                          "учета CRC");
    QTest::newRow("largest answer") << "full" << 0 << QString();
}

void TestModbusTcp::failures() {
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(QString, message);

    GatewayRunner gateway([fault](const QByteArray &request, int index) {
        if (index > 0)
            return answerSeven(request);
        const int id = idOf(request);
        // The whole answer is 11 bytes; cutting it to 8 leaves a full header and two of the five
        // announced bytes.
        if (fault == "close")
            return Reply{mbap(id, hexBytes("0A 03 02 00 07")).left(8), true};
        // 5 + 250 = 255 bytes, one more than the client accepts.
        if (fault == "oversized")
            return Reply{mbap(id, hexBytes("0A 03 02 00 07") + QByteArray(250, '\x55'))};
        if (fault == "short")
            return Reply{mbap(id, hexBytes("0A 03"))};
        // 5 + 249 = 254 bytes, exactly the limit. The byte count in the frame is 2, so the value
        // is 5 and the padding is ignored.
        if (fault == "full")
            return Reply{mbap(id, hexBytes("0A 03 02 00 05") + QByteArray(249, '\x55'))};
        return Reply{};
    });
    TModbusTCP tcp("127.0.0.1", gateway.port(), 1);
    TRegisters result;
    QCOMPARE(tcp.ReadRegisters(10, 999, 1, result), code == 0);
    QCOMPARE(GetModbusErrorText(), message);
    QCOMPARE(int(GetModbusErrorCode()), code);
    if (code == 0)
        QCOMPARE(result, TRegisters{5});
    // The faulty exchange must leave nothing behind: a leftover answer would show up here as an
    // error or as a value other than 7.
    QVERIFY2(tcp.ReadRegisters(10, 999, 1, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(result, TRegisters{7});
    tcp.DoClosePort();
}

void TestModbusTcp::connectionRefused() {
    quint16 port = 0;
    {
        // The probe obtains a free port and releases it at the end of the block, so nothing is
        // listening there when the client connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    TModbusTCP tcp("127.0.0.1", port, 1);
    TRegisters result;
    QVERIFY(!tcp.ReadRegisters(10, 999, 1, result));
    QCOMPARE(int(GetModbusErrorCode()), 20);
    QCOMPARE(GetModbusErrorText(),
             QStringLiteral("ETcpConnectError: Не удалось подключиться к 127.0.0.1:%1: Connection "
                            "refused")
                 .arg(port));
    tcp.DoClosePort();
}

// Three stray bytes behind an answer make the next header announce 512
// bytes: refused as no answer at all (not waited for), and the request after
// it goes out on a new connection.
void TestModbusTcp::strayBytesShiftTheHeader() {
    GatewayRunner gateway([](const QByteArray &request, int index) {
        Reply reply = answerSeven(request);
        if (index == 0)
            reply.bytes += hexBytes("FF FF FF");
        return reply;
    });
    TModbusTCP tcp("127.0.0.1", gateway.port(), 5);
    TRegisters result;
    // The first read takes only the five announced bytes, leaving FF FF FF in the stream. With the
    // second answer, 00 02 00 00 00 05, the next six bytes are FF FF FF 00 02 00, whose length
    // field 02 00 is 512.
    QVERIFY(tcp.ReadRegisters(10, 999, 1, result));
    QVERIFY(!tcp.ReadRegisters(10, 999, 1, result));
    QCOMPARE(int(GetModbusErrorCode()), 20);
    QCOMPARE(GetModbusErrorText(),
             QStringLiteral("ETcpAnswerTooLong: Заголовок ответа шлюза объявляет 512 байт, больше, "
                            "чем вмещает ответ Modbus (254 байт)"));
    QVERIFY2(tcp.ReadRegisters(10, 999, 1, result), qPrintable(GetModbusErrorText()));
    QCOMPARE(result, TRegisters{7});
    // The refused header cost the first connection; without dropping it, every later header would
    // be shifted too.
    QCOMPARE(gateway->connections(), 2);
    tcp.DoClosePort();
}

// A time-out of 0 once meant waiting for ever on a silent gateway.
void TestModbusTcp::zeroTimeoutIsBounded() {
    // Held in an optional so that the lambda below can destroy the runner early, which closes its
    // sockets and so ends a read still waiting on them. It is built in place because a runner can
    // be neither copied nor moved.
    std::optional<GatewayRunner> gateway(std::in_place,
                                         [](const QByteArray &, int) { return Reply{}; });
    bool ok = true;
    QVERIFY(finishesWithin(
        5000,
        [&] {
            TModbusTCP tcp("127.0.0.1", gateway->port(), 0);
            TRegisters result;
            ok = tcp.ReadRegisters(10, 999, 1, result);
            tcp.DoClosePort();
        },
        [&] { gateway.reset(); }));
    QVERIFY(!ok);
    // The message shows that a time-out of 0 is treated as one second.
    QCOMPARE(GetModbusErrorText(), QStringLiteral("ETcpReadTimeout: Шлюз не ответил за 1 с"));
}

// Sockets need only a core application, so no display is required. The .moc include follows
// because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestModbusTcp)
#include "tst_modbus_tcp.moc"
