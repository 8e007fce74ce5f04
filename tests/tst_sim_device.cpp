// The simulated controller without a transport: register map, request
// processing, commands, reboot, live readings and the state file. Time is
// passed in explicitly, so nothing here waits.

#include "sim/SimDevice.h"
#include "sim/SimStateFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <bit>

namespace {

QByteArray be16(int v) {
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

QByteArray readPdu(int first, int count) {
    return char(3) + be16(first) + be16(count);
}

QByteArray writePdu(int first, int value) {
    return char(6) + be16(first) + be16(value);
}

QByteArray writeManyPdu(int first, const QVector<quint16> &values) {
    QByteArray pdu = char(16) + be16(first) + be16(int(values.size())) + char(2 * values.size());
    for (quint16 v : values)
        pdu += be16(v);
    return pdu;
}

// The registers of a function-3 answer, or an empty list for anything else.
QVector<quint16> registersOf(const std::optional<QByteArray> &answer) {
    QVector<quint16> out;
    if (!answer || answer->size() < 2 || answer->at(0) != 3)
        return out;
    for (int i = 2; i + 1 < answer->size(); i += 2)
        out.append(quint16((quint8(answer->at(i)) << 8) | quint8(answer->at(i + 1))));
    return out;
}

float floatOf(quint16 low, quint16 high) {
    return std::bit_cast<float>(quint32(low) | (quint32(high) << 16));
}

} // namespace

class TestSimDevice : public QObject {
    Q_OBJECT

    std::shared_ptr<const SimRegisterMap> map =
        std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());

    std::unique_ptr<SimDevice> makeDevice(SimLineSettings line = {}, quint16 version = 0x0102) {
        return std::make_unique<SimDevice>(map, line, version, 0);
    }

    quint16 regAt(SimDevice &device, int number, qint64 now) {
        const QVector<quint16> r = registersOf(device.process(readPdu(number - 1, 1), now));
        return r.isEmpty() ? 0xDEAD : r[0];
    }

private slots:
    void mapFollowsTheDescription() {
        QCOMPARE(map->ranges().size(), 3);
        QCOMPARE(map->ranges()[0].first, 1000);
        QCOMPARE(map->ranges()[0].factory.size(), 43);
        QCOMPARE(map->ranges()[1].first, 1100);
        QCOMPARE(map->ranges()[1].factory.size(), 14);
        QCOMPARE(map->ranges()[2].first, 1500);
        QCOMPARE(map->ranges()[2].factory.size(), 4);
        QCOMPARE(map->place(QStringLiteral("relay2SecondPumpDelayTime"))->reg, 1042);
        QCOMPARE(map->place(QStringLiteral("errorCode"))->reg, 1112);
    }

    // Factory values as the device reports them: value-list indexes, floats
    // written with a comma, absent defaults as 0, the configured version.
    void factoryValuesReadBack_data() {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("count");
        QTest::addColumn<QVector<quint16>>("expected");
        auto f = [](float v) {
            const auto bits = std::bit_cast<quint32>(v);
            return QVector<quint16>{quint16(bits & 0xFFFF), quint16(bits >> 16)};
        };
        QTest::newRow("version 1.2") << 1000 << 1 << QVector<quint16>{0x0102};
        QTest::newRow("pressureUnits absent") << 1001 << 1 << QVector<quint16>{0};
        QTest::newRow("consumptionSensorType index") << 1003 << 1 << QVector<quint16>{2};
        QTest::newRow("consumptionClicks int") << 1004 << 2 << QVector<quint16>{100, 0};
        QTest::newRow("pressureMin 0,15") << 1007 << 2 << f(0.15f);
        QTest::newRow("pidTime 0,2") << 1035 << 2 << f(0.2f);
        QTest::newRow("pumpRestTime, lightMode") << 1023 << 2 << QVector<quint16>{10, 1};
        QTest::newRow("relay2SecondPumpDelayTime") << 1042 << 1 << QVector<quint16>{5};
        QTest::newRow("modbusData for the line") << 1500 << 4 << QVector<quint16>{10, 0, 2, 1};
    }
    void factoryValuesReadBack() {
        QFETCH(int, reg);
        QFETCH(int, count);
        QFETCH(QVector<quint16>, expected);
        auto device = makeDevice();
        QCOMPARE(registersOf(device->process(readPdu(reg - 1, count), 0)), expected);
    }

    void lineSettingsAndVersionGoIntoRegisters() {
        auto device = makeDevice({17, 57600, 0, 2}, 0x0A03);
        QCOMPARE(registersOf(device->process(readPdu(1499, 4), 0)),
                 (QVector<quint16>{17, 3, 0, 2}));
        QCOMPARE(regAt(*device, 1000, 0), quint16(0x0A03));
    }

    // Requests the device refuses, and the exception it answers with.
    void refusals_data() {
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("exception");
        QTest::newRow("unknown function 4") << (char(4) + be16(999) + be16(1)) << 1;
        QTest::newRow("read before the map") << readPdu(998, 2) << 2;
        QTest::newRow("read across a gap") << readPdu(1040, 5) << 2;
        QTest::newRow("read past the end") << readPdu(1502, 2) << 2;
        QTest::newRow("read a command register") << readPdu(1399, 1) << 2;
        QTest::newRow("read 0 registers") << readPdu(999, 0) << 3;
        QTest::newRow("read 126 registers") << readPdu(999, 126) << 3;
        QTest::newRow("read, short request") << QByteArray("\x03\x03\xE7\x00", 4) << 3;
        QTest::newRow("write the version") << writePdu(999, 5) << 2;
        QTest::newRow("write the stop bits") << writePdu(1502, 2) << 2;
        QTest::newRow("write a live reading") << writePdu(1099, 1) << 2;
        QTest::newRow("write outside") << writePdu(2000, 1) << 2;
        QTest::newRow("write past a value list") << writePdu(1501, 5) << 3;
        QTest::newRow("write yes/no with 2") << writePdu(1001, 2) << 3;
        QTest::newRow("write address 0") << writePdu(1499, 0) << 3;
        QTest::newRow("write address 248") << writePdu(1499, 248) << 3;
        QTest::newRow("command with 2") << writePdu(1399, 2) << 3;
        QTest::newRow("block over a read-only") << writeManyPdu(999, {1, 0, 0}) << 2;
        QTest::newRow("block past the end") << writeManyPdu(1501, {0, 0, 0}) << 2;
        QTest::newRow("block, byte count wrong")
            << (char(16) + be16(1002) + be16(2) + char(3) + be16(1) + be16(2)) << 3;
        QTest::newRow("block, value wrong") << writeManyPdu(1001, {1, 7}) << 3;
    }
    void refusals() {
        QFETCH(QByteArray, pdu);
        QFETCH(int, exception);
        auto device = makeDevice();
        const QByteArray before = *device->process(readPdu(999, 43), 0);
        const std::optional<QByteArray> answer = device->process(pdu, 0);
        QVERIFY(answer);
        QCOMPARE(answer->size(), 2);
        QCOMPARE(quint8(answer->at(0)), quint8(pdu[0] | 0x80));
        QCOMPARE(int(answer->at(1)), exception);
        // A refused write changes nothing.
        QCOMPARE(*device->process(readPdu(999, 43), 0), before);
    }

    void writesEchoAndStick() {
        auto device = makeDevice();
        const QByteArray single = writePdu(1023, 2);
        QCOMPARE(device->process(single, 0), std::optional<QByteArray>(single));
        const QByteArray block = writeManyPdu(1024, {0, 0x3F80});
        QCOMPARE(device->process(block, 0), std::optional<QByteArray>(block.left(5)));
        QCOMPARE(registersOf(device->process(readPdu(1023, 3), 0)),
                 (QVector<quint16>{2, 0, 0x3F80}));
    }

    // Store, change, load; factory values; each command register in turn.
    void commandsAct() {
        auto device = makeDevice();
        int stored = 0;
        device->setEepromStoredHandler([&stored] { ++stored; });
        device->process(writePdu(1023, 2), 0); // lightMode := 2
        QCOMPARE(device->process(writePdu(SimDevice::CommandStore, 1), 0),
                 std::optional<QByteArray>(writePdu(1399, 1)));
        QCOMPARE(stored, 1);
        device->process(writePdu(1023, 0), 0);
        QCOMPARE(regAt(*device, 1024, 0), quint16(0));
        device->process(writePdu(SimDevice::CommandLoad, 1), 0);
        QCOMPARE(regAt(*device, 1024, 0), quint16(2));
        device->process(writePdu(1499, 33), 0);
        device->process(writePdu(SimDevice::CommandFactory, 1), 0);
        QCOMPARE(regAt(*device, 1024, 0), quint16(1));
        QCOMPARE(regAt(*device, 1500, 0), quint16(10));
        // Read-only registers are the hardware's: a factory reset keeps them.
        QCOMPARE(regAt(*device, 1000, 0), quint16(0x0102));
        QCOMPARE(regAt(*device, 1503, 0), quint16(1));
        QCOMPARE(stored, 1);
        // Commands also go as one block, in register order: factory, then store.
        device->process(writePdu(1023, 2), 0);
        device->process(writeManyPdu(SimDevice::CommandFactory - 2, {1}), 0);
        QCOMPARE(stored, 2);
    }

    // Reboot: the echo, silence for the silent period, then the EEPROM values
    // and the stored line settings; unstored changes are gone.
    void rebootTakesLineSettingsFromEeprom() {
        auto device = makeDevice({10, 9600, 2, 1});
        device->setSilentPeriodMs(500);
        device->process(writePdu(1499, 12), 0);
        device->process(writePdu(1500, 1), 0); // 19200
        device->process(writePdu(1501, 0), 0); // no parity
        device->process(writePdu(SimDevice::CommandStore, 1), 0);
        device->process(writePdu(1023, 2), 0); // not stored
        QCOMPARE(device->line(0), (SimLineSettings{10, 9600, 2, 1}));
        QVERIFY(device->process(writePdu(SimDevice::CommandReboot, 1), 100));
        QVERIFY(!device->process(readPdu(999, 1), 101));
        QVERIFY(!device->process(readPdu(999, 1), 599));
        QCOMPARE(device->line(599), (SimLineSettings{10, 9600, 2, 1}));
        QCOMPARE(device->line(600), (SimLineSettings{12, 19200, 0, 1}));
        QVERIFY(device->process(readPdu(999, 1), 600));
        QCOMPARE(regAt(*device, 1024, 600), quint16(1));
    }

    void liveReadingsMove() {
        auto device = makeDevice();
        auto live = [&](qint64 now) {
            return registersOf(device->process(readPdu(1099, 14), now));
        };
        const QVector<quint16> a = live(1000);
        const QVector<quint16> b = live(6000);
        const float pressureA = floatOf(a[0], a[1]), pressureB = floatOf(b[0], b[1]);
        for (float p : {pressureA, pressureB}) {
            QVERIFY2(p >= 0.15f && p <= 0.25f, qPrintable(QString::number(p)));
        }
        QVERIFY(pressureA != pressureB);
        QVERIFY(floatOf(b[2], b[3]) >= 15 && floatOf(b[2], b[3]) <= 100); // power
        QVERIFY(floatOf(b[4], b[5]) > floatOf(a[4], a[5]));               // water total
        QCOMPARE(b[8] - a[8], 5);                                         // working seconds
        QCOMPARE(b[10], quint16(0));                                      // no leak
        QCOMPARE(b[11], quint16(1));                                      // working

        device->setLeak(true);
        const QVector<quint16> c = live(9000);
        QCOMPARE(c[10], quint16(1));
        QCOMPARE(c[11], quint16(0));
        QCOMPARE(floatOf(c[2], c[3]), 0.0f);
        QVERIFY(c[12] != 0);            // error code
        QCOMPARE(live(20000)[8], c[8]); // a stopped pump does not count
    }

    void deviceFaultsActOnTheAnswer() {
        auto device = makeDevice();
        SimFaults faults;
        QVERIFY(faults.apply(QStringLiteral("exception=4"), nullptr));
        device->setFaults(faults);
        QCOMPARE(device->process(writePdu(1023, 2), 0),
                 std::optional<QByteArray>(QByteArray("\x86\x04", 2)));
        QCOMPARE(regAt(*device, 1024, 0), quint16(0xDEAD)); // exception answer to the read
        faults = {};
        QVERIFY(faults.apply(QStringLiteral("no-answer"), nullptr));
        device->setFaults(faults);
        QVERIFY(!device->process(readPdu(999, 1), 0));
    }

    void faultSyntax_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("ok");
        QTest::newRow("chunks") << "chunks=3/20" << true;
        QTest::newRow("chunks, no gap") << "chunks=3" << true;
        QTest::newRow("garbage") << "garbage" << true;
        QTest::newRow("duplicate=0") << "duplicate=0" << true;
        QTest::newRow("exception 0") << "exception=0" << false;
        QTest::newRow("exception without code") << "exception" << false;
        QTest::newRow("bad-crc with value") << "bad-crc=1" << false;
        QTest::newRow("chunks, three parts") << "chunks=1/2/3" << false;
        QTest::newRow("unknown") << "fire" << false;
    }
    void faultSyntax() {
        QFETCH(QString, item);
        QFETCH(bool, ok);
        SimFaults faults;
        QString error;
        QCOMPARE(faults.apply(item, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
    }

    // The EEPROM goes to the file and comes back into a fresh device, which
    // boots with it (stored address included); the unstored value does not.
    void stateFileRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        auto first = std::make_shared<SimDevice>(map, SimLineSettings{10, 9600, 2, 1}, 0x0102, 0);
        auto other = std::make_shared<SimDevice>(map, SimLineSettings{11, 9600, 2, 1}, 0x0102, 0);
        first->process(writePdu(1023, 2), 0);
        first->process(writePdu(1499, 44), 0);
        first->process(writePdu(SimDevice::CommandStore, 1), 0);
        first->process(writePdu(1022, 77), 0);
        QString error;
        QVERIFY(SimStateFile::save(path, {first, other}, &error));

        auto again = std::make_shared<SimDevice>(map, SimLineSettings{10, 9600, 2, 1}, 0x0102, 0);
        auto untouched =
            std::make_shared<SimDevice>(map, SimLineSettings{12, 9600, 2, 1}, 0x0102, 0);
        QVERIFY2(SimStateFile::load(path, {again, untouched}, &error), qPrintable(error));
        QCOMPARE(again->line(0).address, 44);
        QCOMPARE(regAt(*again, 1024, 0), quint16(2));
        QCOMPARE(regAt(*again, 1023, 0), quint16(10));
        QCOMPARE(untouched->line(0).address, 12);

        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        broken.close();
        QVERIFY(!SimStateFile::load(path, {again}, &error));
        QVERIFY(error.contains(path));
        QVERIFY(SimStateFile::load(dir.filePath(QStringLiteral("absent.json")), {again}, &error));
    }
};

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_sim_device.moc"
