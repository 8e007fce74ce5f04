// The Windows serial port against a controller on a real line: devicesim on
// the build machine serves RTU on a pseudo-terminal, which the Wine prefix
// maps to a COM port (tests/wine/com-line starts it and names the port in
// CONFIGURATOR_TEST_COM). Device 10 listens at 9600 baud, device 11 at
// 115200, both with even parity.

#include "tests/support/RecordingMaster.h"

#include "modbus/ModbusRtu.h"
#include "modbus/serial/SerialPort.h"
#include "procedures/ModBusProcedures.h"
#include "procedures/WorkerThread.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

namespace {

struct Outcome {
    bool handled = false;
    bool result = false;
    TModbusErrorRecord error;
};

TNotifyEvent Record(Outcome &out) {
    return [&out](QObject *sender) {
        auto *thread = static_cast<TDeviceExchangeThread *>(sender);
        out.result = thread->Result;
        out.error = thread->ModbusError;
        out.handled = true;
    };
}

// Wine lets a second program open a COM port (it checks no sharing on
// devices); Windows' serial driver does not.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TSetting *Find(const TDeviceConfig &config, const QString &name) {
    for (const auto &block : config) {
        if (TSetting *s = block->SettingByCodeName(name))
            return s;
    }
    return nullptr;
}

} // namespace

class TestWinSerial : public QObject {
    Q_OBJECT

    QString port;
    TDeviceConfig config;
    SentFrames wire;

    template <class Thread, class... Args>
    Outcome Run(const QString &portName, const TDeviceConnSettings &conn, Args &&...args) {
        Outcome out;
        StartThread<Thread>(std::make_unique<Recording<TModbusRTU>>(wire, portName), conn,
                            std::forward<Args>(args)..., Record(out));
        if (!QTest::qWaitFor([&out] { return out.handled; }, 60000))
            qFatal("the exchange did not end");
        return out;
    }

private slots:
    void initTestCase() {
        port = qEnvironmentVariable("CONFIGURATOR_TEST_COM");
        if (port.isEmpty())
            QSKIP("no COM port with a simulator behind it (run through tests/wine/com-line)");
    }
    void init() {
        ClearModbusError();
        config.clear();
        LoadSettingsPatterns(config);
        wire = std::make_shared<WireRecord>();
    }

    // Every section read, a value written and read back, at both speeds; the
    // read ends when the answer is complete, not at the time-out.
    void readWriteAtSpeed_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("speed");
        QTest::newRow("9600 even") << 10 << 9600;
        QTest::newRow("115200 even") << 11 << 115200;
    }
    void readWriteAtSpeed() {
        QFETCH(int, address);
        QFETCH(int, speed);
        const TDeviceConnSettings conn{address, speed, 2, 1};
        constexpr int timeoutMs = 2000;
        QElapsedTimer clock;
        clock.start();
        Outcome read = Run<TReadConfigThread>(port, conn, &config, timeoutMs, false);
        QVERIFY2(read.result, qPrintable(read.error.Text));
        const qint64 readMs = clock.elapsed();
        // Five sections; a read that waited for the time-out instead of the
        // frame's end would take at least 5 × 2 s.
        QVERIFY2(readMs < timeoutMs, qPrintable(QString::number(readMs)));
        QCOMPARE(Find(config, QStringLiteral("version"))->GetDisplayValue(), QStringLiteral("1.2"));

        // A value the device does not hold yet, so that the write sends it.
        TSetting *pidP = Find(config, QStringLiteral("pidP"));
        const QString before = pidP->GetDisplayValue();
        pidP->ValueFromString(QStringLiteral("4"));
        if (pidP->GetDisplayValue() == before)
            pidP->ValueFromString(QStringLiteral("5"));
        const QString wanted = pidP->GetDisplayValue();
        Outcome write = Run<TWriteConfigThread>(port, conn, &config, timeoutMs, false);
        QVERIFY2(write.result, qPrintable(write.error.Text));

        TDeviceConfig again;
        LoadSettingsPatterns(again);
        QVERIFY(Run<TReadConfigThread>(port, conn, &again, timeoutMs, false).result);
        QCOMPARE(Find(again, QStringLiteral("pidP"))->GetDisplayValue(), wanted);
    }

    // A device at another speed stays silent: a time-out, not a garbled read.
    void wrongSpeedTimesOut() {
        const Outcome out =
            Run<TReadConfigThread>(port, TDeviceConnSettings{10, 19200, 2, 1}, &config, 300, false);
        QVERIFY(!out.result);
        QCOMPARE(out.error.Code, TModbusError::meAnswerShort);
    }

    // The port cannot be had: absent, taken by another program, or a name
    // that is no serial port at all (refused before the system sees it).
    void portRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << "COM199" << false << "";
        QTest::newRow("taken") << "" << true << "";
        QTest::newRow("a file") << "C:\\windows\\win.ini" << false << "Неверное имя порта";
        QTest::newRow("a share") << "\\\\server\\share\\COM1" << false << "Неверное имя порта";
        QTest::newRow("console") << "CON" << false << "Неверное имя порта";
        QTest::newRow("trailing text") << "COM1 x" << false << "Неверное имя порта";
    }
    void portRefused() {
        QFETCH(QString, name);
        QFETCH(bool, hold);
        QFETCH(QString, text);
        serial::SerialPort other;
        if (hold && UnderWine())
            QSKIP("Wine shares a COM port between programs");
        if (hold)
            QVERIFY(other.open(port.toStdString()));
        QElapsedTimer clock;
        clock.start();
        const Outcome out = Run<TReadConfigThread>(
            name.isEmpty() ? port : name, TDeviceConnSettings{10, 9600, 2, 1}, &config, 300, false);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!out.result);
        QCOMPARE(out.error.Code, TModbusError::mePortOpen);
        QVERIFY2(out.error.Text.startsWith(QStringLiteral("Не удалось открыть порт. ")),
                 qPrintable(out.error.Text));
        if (!text.isEmpty())
            QVERIFY2(out.error.Text.contains(text), qPrintable(out.error.Text));
        QVERIFY(wire->frames.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWinSerial)
#include "tst_win_serial.moc"
