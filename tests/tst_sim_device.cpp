// The simulated controller without a transport: register map, request
// processing, commands, reboot, live readings and the state file. Time is
// passed in explicitly, so nothing here waits.

#include "SimDelivery.h"
#include "SimDevice.h"
#include "SimStateFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <bit>

namespace {

// Modbus sends the high byte first, so 0x0102 becomes 01 02. Starting from a one-byte QByteArray
// makes the plus append the second byte; two plain chars would be added as integers.
QByteArray be16(int v) {
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

// Takes the address as it goes on the wire, which is one below the register number: readPdu(999,
// 1) asks for register 1000. The same holds for the two write builders below.
QByteArray readPdu(int first, int count) {
    return char(3) + be16(first) + be16(count);
}

// Function 6 is normally answered with the same five bytes, so tests also use this result as the
// expected answer.
QByteArray writePdu(int first, int value) {
    return char(6) + be16(first) + be16(value);
}

// Function 16 carries the start address, the register count, a byte count and then the values.
// Address 1024 with {0, 0x3F80} gives 10 04 00 00 02 04 00 00 3F 80. The byte count has one byte,
// so a list may hold at most 127 values.
QByteArray writeManyPdu(int first, const QVector<quint16> &values) {
    QByteArray pdu = char(16) + be16(first) + be16(int(values.size())) + char(2 * values.size());
    for (quint16 v : values)
        pdu += be16(v);
    return pdu;
}

// The registers of a function-3 answer, or an empty list for anything else.
QVector<quint16> registersOf(const std::optional<QByteArray> &answer) {
    QVector<quint16> out;
    // An exception answer starts with 0x83 instead of 3, so it ends here like silence does.
    // Callers cannot tell the two apart by the empty list and must look at the raw answer when it
    // matters.
    if (!answer || answer->size() < 2 || answer->at(0) != 3)
        return out;
    // Starts behind the function code and the byte count and goes by the answer's real length. The
    // quint8 casts keep a byte of 0x80 or more from being sign-extended into the upper bits.
    for (int i = 2; i + 1 < answer->size(); i += 2)
        out.append(quint16((quint8(answer->at(i)) << 8) | quint8(answer->at(i + 1))));
    return out;
}

// The device keeps 32-bit values with the low word in the lower register: 1.0f is 0x3F800000 and
// is stored as 0x0000, then 0x3F80. Swapped arguments would give a quite different number without
// any error.
float floatOf(quint16 low, quint16 high) {
    return std::bit_cast<float>(quint32(low) | (quint32(high) << 16));
}

} // namespace

// The register map is constant and shared by the devices, while each test makes its own devices
// through makeDevice(), so no write or fault carries over into another test or data row. Most
// checks go through process(), the way a master would reach the device.
class TestSimDevice : public QObject {
    Q_OBJECT

    std::shared_ptr<const SimRegisterMap> map =
        std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());

    // The defaults give the device the tests call factory state: address 10, 9600 baud and version
    // 1.2, held as 0x0102. Its clock begins at 0, so the times passed to process() are
    // milliseconds since its start.
    std::unique_ptr<SimDevice> makeDevice(SimLineSettings line = {}, quint16 version = 0x0102) {
        return std::make_unique<SimDevice>(map, line, version, 0);
    }

    // Takes the register number and subtracts one for the wire. A refused or unanswered read
    // yields 0xDEAD, so a comparison fails with a recognisable value instead of indexing an empty
    // list; deviceFaultsActOnTheAnswer() counts on that marker.
    quint16 regAt(SimDevice &device, int number, qint64 now) {
        const QVector<quint16> r = registersOf(device.process(readPdu(number - 1, 1), now));
        return r.isEmpty() ? 0xDEAD : r[0];
    }

    // Reads the registers directly through reg(), without a request, and therefore takes the
    // register number as it is. The number must be that of the low word.
    static float floatAt(SimDevice &device, int number) {
        return floatOf(device.reg(number, 0), device.reg(number + 1, 0));
    }

    // The live readings, registers 1100 to 1113.
    struct Live {
        // The fields stand in the order of the registers because live() fills them by position;
        // moving one here without moving it there would mix up the readings. The zeros are what a
        // failed read leaves.
        float pressure = 0;
        float power = 0;
        float water = 0;
        float flow = 0;
        quint32 workingSeconds = 0;
        quint16 leak = 0;
        quint16 working = 0;
        quint32 error = 0;
    };
    // Fetches the fourteen registers in one request, so the values belong to the same moment of
    // the model. A refusal or silence gives an all-zero Live, which looks like a standing pump at
    // zero pressure.
    static Live live(SimDevice &device, qint64 now) {
        const QVector<quint16> r = registersOf(device.process(readPdu(1099, 14), now));
        if (r.size() != 14)
            return {};
        // Index n is register 1100 + n, so the error code in r[12] and r[13] starts at register
        // 1112, as the map test also states. The shift binds tighter than the bitwise or, so just
        // the high word moves up.
        return {floatOf(r[0], r[1]),
                floatOf(r[2], r[3]),
                floatOf(r[4], r[5]),
                floatOf(r[6], r[7]),
                r[8] | quint32(r[9]) << 16,
                r[10],
                r[11],
                r[12] | quint32(r[13]) << 16};
    }

private slots:
    // Other tests have these limits written into them as numbers: 43 registers from 1000 end at
    // 1042, 14 from 1100 at 1113 and 4 from 1500 at 1503, with gaps between them. A change to the
    // embedded description shows here first.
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
        // Splits a float into the two words that floatOf() joins: 0.15f is 0x3E19999A, so the
        // expected pair is 0x999A, 0x3E19.
        auto f = [](float v) {
            const auto bits = std::bit_cast<quint32>(v);
            return QVector<quint16>{quint16(bits & 0xFFFF), quint16(bits >> 16)};
        };
        QTest::newRow("version 1.2") << 1000 << 1 << QVector<quint16>{0x0102};
        QTest::newRow("pressureUnits absent") << 1001 << 1 << QVector<quint16>{0};
        QTest::newRow("consumptionSensorType index") << 1003 << 1 << QVector<quint16>{2};
        // An integer can take two registers as well, again with the low word first, so 100 reads
        // as 100, 0.
        QTest::newRow("consumptionClicks int") << 1004 << 2 << QVector<quint16>{100, 0};
        QTest::newRow("pressureMin 0,15") << 1007 << 2 << f(0.15f);
        QTest::newRow("pidTime 0,2") << 1035 << 2 << f(0.2f);
        // One read across two neighbouring settings, registers 1023 and 1024. Later tests rely on
        // these values, 10 and 1, to tell a factory or unstored state from a written one.
        QTest::newRow("pumpRestTime, lightMode") << 1023 << 2 << QVector<quint16>{10, 1};
        QTest::newRow("relay2SecondPumpDelayTime") << 1042 << 1 << QVector<quint16>{5};
        // The four registers are the address, the speed as an index, the parity and the stop bits.
        // Index 0 stands for 9600 baud.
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
        // The speed becomes its place in the value list, 57600 giving 3, while the address, the
        // parity and the stop bits go in as they are.
        QCOMPARE(registersOf(device->process(readPdu(1499, 4), 0)),
                 (QVector<quint16>{17, 3, 0, 2}));
        QCOMPARE(regAt(*device, 1000, 0), quint16(0x0A03));
    }

    // Requests the device refuses, and the exception it answers with.
    void refusals_data() {
        // The exception codes are those of Modbus: 1 for a function the device does not know, 2
        // for an address it does not have or will not let be used that way, 3 for a value or a
        // request form it does not accept.
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("exception");
        QTest::newRow("unknown function 4") << (char(4) + be16(999) + be16(1)) << 1;
        // Wire address 998 is register 999, one below the map. The second register asked for
        // exists, yet the whole read is refused.
        QTest::newRow("read before the map") << readPdu(998, 2) << 2;
        // Asks for registers 1041 to 1045, of which just 1041 and 1042 exist. There is no partial
        // answer.
        QTest::newRow("read across a gap") << readPdu(1040, 5) << 2;
        QTest::newRow("read past the end") << readPdu(1502, 2) << 2;
        // Register 1400 takes the store command when written, but has no value to be read.
        QTest::newRow("read a command register") << readPdu(1399, 1) << 2;
        QTest::newRow("read 0 registers") << readPdu(999, 0) << 3;
        // Modbus allows 125 registers in a read. These 126 would also run out of the range, which
        // alone would give exception 2, so the expected 3 pins that the count is checked before
        // the addresses.
        QTest::newRow("read 126 registers") << readPdu(999, 126) << 3;
        // Function 3 and address 999, then only half of the count. The explicit length is needed
        // because the literal holds a zero byte.
        QTest::newRow("read, short request") << QByteArray("\x03\x03\xE7\x00", 4) << 3;
        QTest::newRow("write the version") << writePdu(999, 5) << 2;
        QTest::newRow("write the stop bits") << writePdu(1502, 2) << 2;
        QTest::newRow("write a live reading") << writePdu(1099, 1) << 2;
        QTest::newRow("write outside") << writePdu(2000, 1) << 2;
        // Register 1502 is the parity, which is an index into a value list; 5 lies beyond the end
        // of that list.
        QTest::newRow("write past a value list") << writePdu(1501, 5) << 3;
        QTest::newRow("write yes/no with 2") << writePdu(1001, 2) << 3;
        // A device address may be 1 to 247. This row and the next try the values just outside both
        // ends.
        QTest::newRow("write address 0") << writePdu(1499, 0) << 3;
        QTest::newRow("write address 248") << writePdu(1499, 248) << 3;
        QTest::newRow("command with 2") << writePdu(1399, 2) << 3;
        // The block starts on the read-only version register and goes on into settings. One
        // register that may not be written is enough to refuse the block.
        QTest::newRow("block over a read-only") << writeManyPdu(999, {1, 0, 0}) << 2;
        QTest::newRow("block past the end") << writeManyPdu(1501, {0, 0, 0}) << 2;
        // Two registers need a byte count of 4. The request says 3, although four value bytes
        // follow.
        QTest::newRow("block, byte count wrong")
            << (char(16) + be16(1002) + be16(2) + char(3) + be16(1) + be16(2)) << 3;
        // The first value is valid for register 1002 and differs from its factory 0, the second is
        // not valid for 1003. The comparison of the registers afterwards shows that the valid one
        // was not written before the refusal.
        QTest::newRow("block, value wrong") << writeManyPdu(1001, {1, 7}) << 3;
    }
    void refusals() {
        QFETCH(QByteArray, pdu);
        QFETCH(int, exception);
        auto device = makeDevice();
        // Registers 1000 to 1042 as raw answer bytes, taken at the same time value as the later
        // read so that nothing but the refused request lies between them.
        const QByteArray before = *device->process(readPdu(999, 43), 0);
        const std::optional<QByteArray> answer = device->process(pdu, 0);
        QVERIFY(answer);
        QCOMPARE(answer->size(), 2);
        // An exception answer repeats the function code with the top bit set, 3 becoming 0x83 and
        // 16 becoming 0x90. Both sides are cast to quint8 because a plain char may be signed.
        QCOMPARE(quint8(answer->at(0)), quint8(pdu[0] | 0x80));
        QCOMPARE(int(answer->at(1)), exception);
        // A refused write changes nothing.
        QCOMPARE(*device->process(readPdu(999, 43), 0), before);
    }

    void writesEchoAndStick() {
        auto device = makeDevice();
        const QByteArray single = writePdu(1023, 2);
        QCOMPARE(device->process(single, 0), std::optional<QByteArray>(single));
        // The two values are 1.0 as a float with its low word first, going into registers 1025 and
        // 1026.
        const QByteArray block = writeManyPdu(1024, {0, 0x3F80});
        // The answer to function 16 holds the function, the address and the count, which are the
        // first five bytes of the request; the values are not sent back.
        QCOMPARE(device->process(block, 0), std::optional<QByteArray>(block.left(5)));
        QCOMPARE(registersOf(device->process(readPdu(1023, 3), 0)),
                 (QVector<quint16>{2, 0, 0x3F80}));
    }

    // Store, change, load; factory values; each command register in turn.
    void commandsAct() {
        auto device = makeDevice();
        // Counts the calls of the stored handler. It must rise with a store and stay as it is on a
        // load or a factory reset, which the checks further down rely on.
        int stored = 0;
        device->setEepromStoredHandler([&stored] { ++stored; });
        device->process(writePdu(1023, 2), 0); // lightMode := 2
        // The command constants are wire addresses, not register numbers: store is 1399, register
        // 1400. The expected answer uses the plain number so that a shifted constant is noticed.
        QCOMPARE(device->process(writePdu(SimDevice::CommandStore, 1), 0),
                 std::optional<QByteArray>(writePdu(1399, 1)));
        QCOMPARE(stored, 1);
        // Overwrites the stored 2 in the working registers, so that the load has something to
        // bring back; without this the value 2 after the load would prove nothing.
        device->process(writePdu(1023, 0), 0);
        QCOMPARE(regAt(*device, 1024, 0), quint16(0));
        device->process(writePdu(SimDevice::CommandLoad, 1), 0);
        QCOMPARE(regAt(*device, 1024, 0), quint16(2));
        // Changes the address without storing it. The factory reset must undo this as well as the
        // stored lightMode, giving 10 and 1.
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
        // The written address, speed and parity are already in the registers and in the EEPROM,
        // but the line goes on with the old ones until the reboot is over.
        QCOMPARE(device->line(0), (SimLineSettings{10, 9600, 2, 1}));
        // The command comes at 100 ms, so with a silent period of 500 ms the device is quiet up to
        // 599 and back at 600. The checks below sit on both sides of that boundary.
        QVERIFY(device->process(writePdu(SimDevice::CommandReboot, 1), 100));
        QVERIFY(!device->process(readPdu(999, 1), 101));
        QVERIFY(!device->process(readPdu(999, 1), 599));
        QCOMPARE(device->line(599), (SimLineSettings{10, 9600, 2, 1}));
        QCOMPARE(device->line(600), (SimLineSettings{12, 19200, 0, 1}));
        QVERIFY(device->process(readPdu(999, 1), 600));
        // lightMode was set to 2 after the store, so the EEPROM still held the factory 1, and the
        // boot brings that back.
        QCOMPARE(regAt(*device, 1024, 600), quint16(1));
    }

    // The pump cycle over a minute, read at every step of the model, at the
    // factory settings and with one setting changed: the pump starts only
    // below the minimum pressure and stops only above the maximum, the
    // pressure keeps within a band's width of the band, the power within its
    // limits while running; water flows and the counters count only then. A
    // changed setting changes the pressure curve of the same minute.
    void pumpCycle_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("value");
        // The empty name changes nothing: the device then runs against an identical one, and the
        // two curves must not drift apart. This is the control for the rows below it.
        QTest::newRow("factory") << QString() << 0.0;
        QTest::newRow("pidP") << "pidP" << 2.0;
        QTest::newRow("pidI") << "pidI" << 1.0;
        QTest::newRow("pidD") << "pidD" << 2.0;
        QTest::newRow("pidTime") << "pidTime" << 2.0;
        QTest::newRow("pumpPercentMax") << "pumpPercentMax" << 60.0;
        QTest::newRow("pressureMax") << "pressureMax" << 0.3;
        QTest::newRow("pumpMinWorkingTime") << "pumpMinWorkingTime" << 30.0;
        QTest::newRow("pumpRestTime") << "pumpRestTime" << 60.0;
    }
    void pumpCycle() {
        QFETCH(QString, setting);
        QFETCH(double, value);
        // A second device at factory settings goes through the same moments, so a difference in
        // pressure can come only from the setting that was changed.
        auto factory = makeDevice();
        auto device = makeDevice();
        if (!setting.isEmpty()) {
            // The place gives the register number, hence the minus one, and simEncode() gives the
            // register values. Writing them as a block works the same for settings of one register
            // and of two.
            const SimSettingPlace *place = map->place(setting);
            QVERIFY(device->process(writeManyPdu(place->reg - 1, simEncode(*place, value)), 0));
        }
        // The limits are read back from the device and not written down here, so the rows that
        // change pressureMax or pumpPercentMax are judged by their own limits.
        const float pMin = floatAt(*device, 1007), pMax = floatAt(*device, 1009);
        const float powerMin = floatAt(*device, 1025), powerMax = floatAt(*device, 1027);
        const float band = pMax - pMin;
        Live before = live(*device, 0);
        int starts = 0, stops = 0, runningSteps = 0;
        double largestDifference = 0;
        // 50 ms is the step of the model, so no state between two reads is missed; a minute gives
        // 1200 reads.
        for (qint64 t = 50; t <= 60000; t += 50) {
            const Live now = live(*device, t);
            const QString at = QStringLiteral("at %1 ms, pressure %2").arg(t).arg(now.pressure);
            if (now.working && !before.working) {
                ++starts;
                // The model decides on the pressure it had before the step, so the start is
                // checked against the previous reading. The current one may already have moved.
                // The stop below is checked the same way.
                QVERIFY2(before.pressure <= pMin, qPrintable(at));
            }
            if (!now.working && before.working) {
                ++stops;
                QVERIFY2(before.pressure >= pMax, qPrintable(at));
            }
            // With pressureMax at 0.3 and the factory minimum of 0.15 the band is 0.15 wide, so
            // the pressure must stay above 0 and below 0.45. The room outside the band is for
            // overshoot after a switch.
            QVERIFY2(now.pressure > pMin - band && now.pressure < pMax + band, qPrintable(at));
            if (now.working) {
                ++runningSteps;
                QVERIFY2(now.power >= powerMin && now.power <= powerMax, qPrintable(at));
                QVERIFY2(now.flow > 0 && now.water > before.water, qPrintable(at));
            } else {
                QCOMPARE(now.power, 0.0f);
                QCOMPARE(now.flow, 0.0f);
                QCOMPARE(now.water, before.water);
            }
            largestDifference =
                qMax(largestDifference, qAbs(double(now.pressure - live(*factory, t).pressure)));
            before = now;
        }
        // Without at least one start and one stop the checks inside the two branches above would
        // never have run, and the test would pass without having tested them.
        QVERIFY2(starts >= 1 && stops >= 1,
                 qPrintable(QStringLiteral("%1 starts, %2 stops").arg(starts).arg(stops)));
        // Twenty steps of 50 ms make a second: 410 running steps give 20, and the counter may then
        // say 19 to 21. The tolerance takes up the parts of seconds at the switches.
        QVERIFY(qAbs(int(before.workingSeconds) - runningSteps / 20) <= 1);
        QCOMPARE(before.leak, quint16(0));
        QCOMPARE(before.error, 0u);
        // One comparison for both cases: a changed setting must move the curve by more than a
        // tenth of the band, and the factory row must not. With a band of 0.15 the threshold is
        // 0.015.
        QCOMPARE(largestDifference > 0.1 * band, !setting.isEmpty());
    }

    // After a long pause the model runs only the last minutes step by step:
    // a read stays cheap, and the counters still grow with the pause.
    void longPauseStaysCheap() {
        auto device = makeDevice();
        live(*device, 0);
        constexpr qint64 Day = 24 * 3600 * 1000;
        constexpr int Days = 100;
        QElapsedTimer timer;
        timer.start();
        Live last;
        for (int day = 1; day <= Days; ++day)
            last = live(*device, day * Day);
        // Well under a millisecond a read; the margin is for loaded machines.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // A hundred days are 8,640,000 seconds. The next line therefore wants between 864,000 and
        // 7,776,000 working seconds, wide enough for different duty cycles but not for a counter
        // that skipped the pauses.
        const double seconds = double(Days) * Day / 1000;
        QVERIFY(last.workingSeconds > 0.1 * seconds && last.workingSeconds < 0.9 * seconds);
        QVERIFY(last.water > 0.1 * seconds && last.water < 0.5 * seconds);
        QVERIFY(last.pressure > 0.05f && last.pressure < 0.35f);
    }

    // A leak and an error at their moment from the start: the leak sensor
    // with error 3, an error with its code; either stops the pump. A leak
    // sensor switched off again (SIGUSR1) stays off.
    void timedFaults_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("atMs");
        QTest::addColumn<int>("leak");
        QTest::addColumn<int>("error");
        // 4950 ms is one step of 50 ms before the leak is due; the next row reads at exactly 5000.
        // The two error rows are laid out in the same way around 2500.
        QTest::newRow("before the leak") << QStringList{"leak-at=5"} << 4950 << 0 << 0;
        QTest::newRow("leak") << QStringList{"leak-at=5"} << 5000 << 1 << 3;
        QTest::newRow("before the error") << QStringList{"error-at=2.5:7"} << 2450 << 0 << 0;
        QTest::newRow("error") << QStringList{"error-at=2.5:7"} << 2500 << 0 << 7;
        // The leak sets error 3 at one second and the error item replaces it with 9 at two, while
        // the leak reading stays on.
        QTest::newRow("leak, then an error")
            << QStringList{"leak-at=1", "error-at=2:9"} << 3000 << 1 << 9;
        // Reads at 1500 ms, after the error at one second and before the leak at two, so the error
        // is there alone.
        QTest::newRow("an error, then a leak")
            << QStringList{"error-at=1:9", "leak-at=2"} << 1500 << 0 << 9;
    }
    void timedFaults() {
        QFETCH(QStringList, faults);
        QFETCH(int, atMs);
        QFETCH(int, leak);
        QFETCH(int, error);
        auto device = makeDevice();
        SimFaults f;
        for (const QString &item : faults)
            QVERIFY(f.apply(item, nullptr));
        device->setFaults(f);
        // The first and only read jumps straight from the start to atMs, so the faults have to
        // take effect inside the skipped time and not just at a read.
        const Live now = live(*device, atMs);
        QCOMPARE(int(now.leak), leak);
        QCOMPARE(int(now.error), error);
        if (leak || error) {
            QCOMPARE(now.working, quint16(0));
            QCOMPARE(now.power, 0.0f);
        }
        if (leak) {
            device->setLeak(false, atMs);
            // A minute later the moment of leak-at lies far behind, and it must not switch the
            // sensor on again.
            QCOMPARE(live(*device, atMs + 60000).leak, quint16(0));
        }
    }

    void deviceFaultsActOnTheAnswer() {
        auto device = makeDevice();
        SimFaults faults;
        QVERIFY(faults.apply(QStringLiteral("exception=4"), nullptr));
        device->setFaults(faults);
        QCOMPARE(device->process(writePdu(1023, 2), 0),
                 std::optional<QByteArray>(QByteArray("\x86\x04", 2)));
        QCOMPARE(regAt(*device, 1024, 0), quint16(0xDEAD)); // exception answer to the read
        // apply() adds to what is already set, so the exception fault has to be cleared before
        // no-answer is tried by itself.
        faults = {};
        QVERIFY(faults.apply(QStringLiteral("no-answer"), nullptr));
        device->setFaults(faults);
        QVERIFY(!device->process(readPdu(999, 1), 0));
    }

    // Faults that change the answer to some requests only, and what the
    // request still does: refused writes change nothing, reads go on; the
    // reboot command reboots whatever its answer; past its first requests a
    // device neither answers nor acts.
    void faultsOnSomeAnswers_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("earlier"); // requests the device got before
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<QByteArray>("answer"); // empty: silence
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<bool>("rebooting");
        QTest::addColumn<bool>("changed");
        const QByteArray reboot = writePdu(SimDevice::CommandReboot, 1);
        // The fault counts in register numbers while the request uses the wire address: 1499 is
        // register 1500, the first of the refused range. Without a code in the item the exception
        // is 4.
        QTest::newRow("refuse-write, in the range")
            << "refuse-write=1500-1503" << 0 << writePdu(1499, 12) << QByteArray("\x86\x04", 2) << 0
            << false << false;
        // The block covers registers 1021 to 1024 and touches the range with its last one alone,
        // yet none of the four may change. The answer is 16 with the top bit set, 0x90, and the
        // code 6 given after the colon.
        QTest::newRow("refuse-write, a block over its start")
            << "refuse-write=1024-1030:6" << 0 << writeManyPdu(1020, {1, 1, 1, 1})
            << QByteArray("\x90\x06", 2) << 0 << false << false;
        QTest::newRow("refuse-write, next to the range")
            << "refuse-write=1024-1030" << 0 << writePdu(1022, 1) << writePdu(1022, 1) << 0 << false
            << true;
        // Four data bytes, address 10 and speed index 0. The length is spelled out because of the
        // zero bytes.
        QTest::newRow("refuse-write, a read")
            << "refuse-write=1500-1503" << 0 << readPdu(1499, 2)
            << QByteArray("\x03\x04\0\x0A\0\0", 6) << 0 << false << false;
        // A refused reboot is not carried out, unlike the reboot-answer faults below, which change
        // the answer alone.
        QTest::newRow("refuse-write, the reboot command")
            << "refuse-write=1403" << 0 << reboot << QByteArray("\x86\x04", 2) << 0 << false
            << false;
        // The delay is handed out through the third argument of process() and not waited for, so
        // the answer itself is still the plain echo.
        QTest::newRow("reboot echo late")
            << "reboot-answer=late:500" << 0 << reboot << reboot << 500 << true << false;
        QTest::newRow("reboot unanswered")
            << "reboot-answer=none" << 0 << reboot << QByteArray() << 0 << true << false;
        QTest::newRow("reboot unanswered, in a block")
            << "reboot-answer=none" << 0 << writeManyPdu(SimDevice::CommandFactory, {1, 1})
            << QByteArray() << 0 << true << false;
        QTest::newRow("reboot with a gateway's exception")
            << "reboot-answer=exception:11" << 0 << reboot << QByteArray("\x86\x0B", 2) << 0 << true
            << false;
        QTest::newRow("reboot-answer, the store command")
            << "reboot-answer=none" << 0 << writePdu(SimDevice::CommandStore, 1)
            << writePdu(SimDevice::CommandStore, 1) << 0 << false << false;
        // One earlier request has used up the first of two answers, so this write is the second
        // and last one served. The next row sends it as the third.
        QTest::newRow("answer-first, the last one") << "answer-first=2" << 1 << writePdu(1022, 1)
                                                    << writePdu(1022, 1) << 0 << false << true;
        QTest::newRow("answer-first, one past")
            << "answer-first=2" << 2 << writePdu(1022, 1) << QByteArray() << 0 << false << false;
    }
    void faultsOnSomeAnswers() {
        QFETCH(QString, fault);
        QFETCH(int, earlier);
        QFETCH(QByteArray, pdu);
        QFETCH(QByteArray, answer);
        QFETCH(int, lateMs);
        QFETCH(bool, rebooting);
        QFETCH(bool, changed);
        auto device = makeDevice();
        SimFaults faults;
        QVERIFY(faults.apply(fault, nullptr));
        device->setFaults(faults);
        for (int i = 0; i < earlier; ++i)
            QVERIFY(device->process(readPdu(999, 1), 0));
        // Goes through reg() and not process(), because a request would count towards answer-first
        // and would get no answer during the reboot.
        auto settings = [&device] {
            QVector<quint16> out;
            for (int number : {1000, 1042, 1500, 1503})
                for (int n = number; n <= (number == 1000 ? 1042 : 1503); ++n)
                    out.append(device->reg(n, 0));
            return out;
        };
        const QVector<quint16> before = settings();
        // Starts at a value no row expects, so the comparison with 0 also proves that process()
        // sets it.
        int late = -1;
        const std::optional<QByteArray> got = device->process(pdu, 0, &late);
        QCOMPARE(got.value_or(QByteArray()), answer);
        // Silence and an empty answer look the same in the line above; this one tells them apart.
        QCOMPARE(got.has_value(), !answer.isEmpty());
        QCOMPARE(late, lateMs);
        QCOMPARE(device->rebooting(1), rebooting);
        QCOMPARE(settings() != before, changed);
    }

    // The fault items, each with what it sets.
    void faultSyntax_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<SimFaults>("expected");
        using RA = SimFaults::RebootAnswer;
        QTest::newRow("chunks") << "chunks=3/20" << true
                                << SimFaults{.chunkSize = 3, .chunkGapMs = 20};
        // Leaving the gap out gives 20 ms, the same as writing it in the row above.
        QTest::newRow("chunks, no gap")
            << "chunks=3" << true << SimFaults{.chunkSize = 3, .chunkGapMs = 20};
        QTest::newRow("garbage") << "garbage" << true << SimFaults{.garbageBytes = 3};
        // A gap of 0 still switches the duplicate on; the value sets just the distance between the
        // two answers.
        QTest::newRow("duplicate=0")
            << "duplicate=0" << true << SimFaults{.duplicate = true, .duplicateGapMs = 0};
        QTest::newRow("delay") << "delay=20" << true << SimFaults{.delayMs = 20};
        QTest::newRow("delay±") << "delay=20±15" << true
                                << SimFaults{.delayMs = 20, .delayJitterMs = 15};
        QTest::newRow("delay+-") << "delay=20+-15" << true
                                 << SimFaults{.delayMs = 20, .delayJitterMs = 15};
        QTest::newRow("twin") << "twin" << true << SimFaults{.twin = true};
        QTest::newRow("refuse-write")
            << "refuse-write=1500-1503" << true << SimFaults{.refusedWrites = {{1500, 1503, 4}}};
        QTest::newRow("refuse-write, one, code")
            << "refuse-write=1403:2" << true << SimFaults{.refusedWrites = {{1403, 1403, 2}}};
        QTest::newRow("reboot late")
            << "reboot-answer=late:3000" << true
            << SimFaults{.rebootAnswer = RA::Late, .rebootAnswerValue = 3000};
        QTest::newRow("reboot none")
            << "reboot-answer=none" << true << SimFaults{.rebootAnswer = RA::None};
        QTest::newRow("reboot exception")
            << "reboot-answer=exception:11" << true
            << SimFaults{.rebootAnswer = RA::Exception, .rebootAnswerValue = 11};
        QTest::newRow("answer-first") << "answer-first=3" << true << SimFaults{.answerFirst = 3};
        // The item is given in seconds and may have a fraction, the field is in milliseconds: 2.5
        // becomes 2500.
        QTest::newRow("leak-at") << "leak-at=2.5" << true << SimFaults{.leakAtMs = 2500};
        QTest::newRow("error-at") << "error-at=10:7" << true
                                  << SimFaults{.errorAtMs = 10000, .errorCode = 7};
        const SimFaults none;
        QTest::newRow("exception 0") << "exception=0" << false << none;
        QTest::newRow("exception without code") << "exception" << false << none;
        QTest::newRow("bad-crc with value") << "bad-crc=1" << false << none;
        QTest::newRow("chunks, three parts") << "chunks=1/2/3" << false << none;
        // 20 less 25 would be an answer before its request, so the jitter may not be larger than
        // the delay.
        QTest::newRow("jitter beyond the delay") << "delay=20±25" << false << none;
        QTest::newRow("jitter missing") << "delay=20±" << false << none;
        QTest::newRow("twin with value") << "twin=2" << false << none;
        QTest::newRow("refuse-write backwards") << "refuse-write=1503-1500" << false << none;
        QTest::newRow("refuse-write code 0") << "refuse-write=1500:0" << false << none;
        QTest::newRow("reboot late without time") << "reboot-answer=late" << false << none;
        QTest::newRow("reboot, unknown") << "reboot-answer=maybe" << false << none;
        QTest::newRow("answer-first without count") << "answer-first" << false << none;
        QTest::newRow("leak-at negative") << "leak-at=-1" << false << none;
        QTest::newRow("error-at without code") << "error-at=10" << false << none;
        QTest::newRow("unknown") << "fire" << false << none;
    }
    void faultSyntax() {
        QFETCH(QString, item);
        QFETCH(bool, ok);
        QFETCH(SimFaults, expected);
        SimFaults faults;
        QString error;
        QCOMPARE(faults.apply(item, &error), ok);
        // The error text and the result go together: a refusal must say why, and an accepted item
        // must leave the text empty.
        QCOMPARE(error.isEmpty(), ok);
        if (ok)
            QVERIFY(faults == expected);
    }

    // Two answers on one line, the second some bits behind: a driven 0 wins
    // and the UART reads the mix ten bits a byte.
    void collision_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("lagBits");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("alone") << QByteArray("\x0A\x03") << QByteArray() << 0
                               << QByteArray("\x0A\x03");
        QTest::newRow("in step") << QByteArray("\x0A\x03") << QByteArray("\x0A\x03") << 0
                                 << QByteArray("\x0A\x03");
        // The second start bit falls on the first's lowest data bit.
        QTest::newRow("one bit behind")
            << QByteArray("\xFF") << QByteArray("\xFF") << 1 << QByteArray("\xFE");
        // The second's tail outlasts the first and reads as a byte of its own.
        QTest::newRow("half a byte behind")
            << QByteArray(1, '\0') << QByteArray(1, '\0') << 5 << QByteArray("\x00\xF8", 2);
        // Each byte is a start bit, eight data bits from the lowest up and a stop bit. In the
        // first byte the twin's start bit falls on data bit 3 and clears it, so 0x0A reads as
        // 0x02. Behind the fiftieth bit the twin still sends 0, 0, 0 and its stop bit: a start
        // bit, two zero data bits and then ones, which is 0xFC.
        QTest::newRow("an answer and its twin")
            << QByteArray("\x0A\x03\x02\x01\x02") << QByteArray("\x0A\x03\x02\x01\x02") << 4
            << QByteArray("\x02\x00\x00\x00\x00\xFC", 6);
    }
    void collision() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, lagBits);
        QFETCH(QByteArray, received);
        QCOMPARE(simCollide(first, second, lagBits).toHex(' '), received.toHex(' '));
    }

    // delay=20±15: each answer between 5 and 35 ms late, spread over all of it;
    // a plain delay is always the same.
    void delayJitter() {
        const SimFaults jittery{.delayMs = 20, .delayJitterMs = 15};
        int earliest = 1000, latest = 0;
        for (int i = 0; i < 300; ++i) {
            const int after = simPlanAnswer(jittery, "frame").first().afterMs;
            earliest = qMin(earliest, after);
            latest = qMax(latest, after);
        }
        // The whole range is 5 to 35. The six lowest and the six highest values count as its ends,
        // so 300 random draws miss one of them only by an extreme chance, while a jitter that goes
        // one way or is too narrow is caught.
        QVERIFY2(earliest >= 5 && earliest <= 10, qPrintable(QString::number(earliest)));
        QVERIFY2(latest >= 30 && latest <= 35, qPrintable(QString::number(latest)));
        QCOMPARE(simPlanAnswer(SimFaults{.delayMs = 20}, "frame").first().afterMs, 20);
    }

    // The EEPROM goes to the file and comes back into a fresh device, which
    // boots with it (stored address included); the unstored value does not.
    void stateFileRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        auto first = std::make_shared<SimDevice>(map, SimLineSettings{10, 9600, 2, 1}, 0x0102, 0);
        auto other = std::make_shared<SimDevice>(map, SimLineSettings{11, 9600, 2, 1}, 0x0102, 0);
        first->process(writePdu(1023, 2), 0);
        // The stored address becomes 44, while the device was set up with 10. The file must still
        // find its way back to the device configured as 10.
        first->process(writePdu(1499, 44), 0);
        first->process(writePdu(SimDevice::CommandStore, 1), 0);
        first->process(writePdu(1022, 77), 0);
        QString error;
        QVERIFY(SimStateFile::save(path, {first, other}, &error));

        auto again = std::make_shared<SimDevice>(map, SimLineSettings{10, 9600, 2, 1}, 0x0102, 0);
        // Address 12 is not in the saved file. Loading must accept that and leave this device at
        // its own settings.
        auto untouched =
            std::make_shared<SimDevice>(map, SimLineSettings{12, 9600, 2, 1}, 0x0102, 0);
        QVERIFY2(SimStateFile::load(path, {again, untouched}, &error), qPrintable(error));
        QCOMPARE(again->line(0).address, 44);
        QCOMPARE(regAt(*again, 1024, 0), quint16(2));
        // 77 was written after the store, so it never reached the EEPROM, and the register shows
        // the factory 10.
        QCOMPARE(regAt(*again, 1023, 0), quint16(10));
        QCOMPARE(untouched->line(0).address, 12);

        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        broken.close();
        QVERIFY(!SimStateFile::load(path, {again}, &error));
        QVERIFY(error.contains(path));
        // A file that does not exist counts as success, in contrast to the damaged one above: a
        // first run has no state yet.
        QVERIFY(SimStateFile::load(dir.filePath(QStringLiteral("absent.json")), {again}, &error));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below belongs to it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_sim_device.moc"
