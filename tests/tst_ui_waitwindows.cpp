// The wait windows with real exchanges and scans against devicesim: they
// never leave the user stuck, and the scan window's buttons stop a real scan.

#include "tests/support/RecordingMaster.h"
#include "tests/support/SimRtu.h"

#include "procedures/ModBusProcedures.h"
#include "procedures/SegmentScan.h"
#include "sim/SimHarness.h"
#include "ui/WaitForDevice.h"
#include "ui/WaitForScan.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

// Drives both wait windows through their public calls and checks what the user would see. Each
// test builds its own window, while the simulator harness is a member that init starts before
// every data row. The tests need a running event loop, so they wait with qWait or the QTRY macros
// instead of sleeping.
class TestUiWaitWindows : public QObject {
    Q_OBJECT

    SimHarness harness;

    // The default argument is evaluated on every call, so a caller that passes nothing gets a
    // fresh record. A test that counts frames passes its own record and keeps a pointer to it.
    std::unique_ptr<TModbusInterface> Tcp(SentFrames wire = std::make_shared<WireRecord>()) {
        return std::make_unique<Recording<TModbusTCP>>(wire, QStringLiteral("127.0.0.1"),
                                                       harness.sim->tcpPort(), 2);
    }

private slots:
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        ClearModbusError();
        QVERIFY(harness.start({{10, 9600, 2, 1}, {11, 9600, 2, 1}}));
    }

    void deviceWindowSequences_data();
    void deviceWindowSequences();
    void deviceWindowAroundRealExchanges_data();
    void deviceWindowAroundRealExchanges();
    void userCannotCloseTheDeviceWindow();
    void scanWindowFollowsAScan();
    void stopRequestEndsTheScanAtItsNextMessage_data();
    void stopRequestEndsTheScanAtItsNextMessage();
};

void TestUiWaitWindows::deviceWindowSequences_data() {
    QTest::addColumn<QStringList>("calls"); // "start:<text>" or "stop"
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");

    QTest::newRow("start") << QStringList{"start:"} << true << "Чтение данных с устройства...";
    QTest::newRow("start with text") << QStringList{"start:Запись настроек на устройство"} << true
                                     << "Запись настроек на устройство...";
    // The window must stay hidden after the events have run, so a show still pending from the
    // start must not win over the stop.
    QTest::newRow("stop before the window could show")
        << QStringList{"start:", "stop"} << false << "Чтение данных с устройства...";
    // Starts are not counted: one stop ends two of them, and the second start replaces the first
    // one's text.
    QTest::newRow("start again while shown, one stop")
        << QStringList{"start:Перезагрузка устройства", "start:", "stop"} << false
        << "Чтение данных с устройства...";
    // The reverse order: nothing left over from the stop may hide the window that the next start
    // has shown.
    QTest::newRow("next exchange from a termination handler")
        << QStringList{"start:Перезагрузка устройства", "stop", "start:"} << true
        << "Чтение данных с устройства...";
    // The label holds the default text even before the first start, and a stray stop does no harm.
    QTest::newRow("stop without start")
        << QStringList{"stop"} << false << "Чтение данных с устройства...";
}

void TestUiWaitWindows::deviceWindowSequences() {
    QFETCH(QStringList, calls);
    QFETCH(bool, visible);
    QFETCH(QString, text);

    TFormWaitForDevice form;
    // The prefix "start:" is six characters long, so mid(6) leaves the text alone. A bare "start:"
    // passes an empty string, for which the default text is expected; the window adds the three
    // dots itself.
    for (const QString &call : calls) {
        if (call == QLatin1String("stop"))
            form.Stop();
        else
            form.Start(call.mid(6));
    }
    // Whatever was posted meanwhile has been delivered.
    QTest::qWait(50);
    QCOMPARE(form.isVisible(), visible);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelInfo"))->text(), text);
    // Being visible is not enough: the window must also be modal, so that it blocks the program's
    // other windows during an exchange.
    if (visible)
        QCOMPARE(QApplication::activeModalWidget(), &form);
}

void TestUiWaitWindows::deviceWindowAroundRealExchanges_data() {
    QTest::addColumn<int>("exchanges");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("one") << 1 << true;
    QTest::newRow("three chained from the handlers") << 3 << true;
    QTest::newRow("failing at once") << 2 << false;
}

// As the main window does it: start a thread, then the window; the thread's
// handler stops the window and may start the next exchange at once.
void TestUiWaitWindows::deviceWindowAroundRealExchanges() {
    QFETCH(int, exchanges);
    QFETCH(bool, reachable);

    TFormWaitForDevice form;
    int ended = 0;
    // A std::function rather than auto, because the handler has to call the lambda again by its
    // own name. It captures the test's locals by reference, so they have to outlive the last
    // handler.
    std::function<void()> exchange = [&] {
        auto modbus =
            reachable ? Tcp() : std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), 1, 1);
        StartThread<TExecCommandThread>(std::move(modbus), TDeviceConnSettings{10, 9600, 2, 1},
                                        dcReadFromEEPRom, 1000, [&](QObject *) {
                                            form.Stop();
                                            // Counts first, then compares. With three exchanges
                                            // the handler sees 1 and 2 and starts the next one,
                                            // then sees 3 and leaves the window stopped.
                                            if (++ended < exchanges)
                                                exchange();
                                        });
        // Comes after the thread's start, so a thread that fails at once may be finished already.
        // The window still closes only if its handler runs after this call.
        form.Start(QStringLiteral("Чтение настроек из EEPRom устройства"));
    };
    exchange();
    QVERIFY(form.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(ended, exchanges, 20000);
    QVERIFY(!form.isVisible());
    // Looks again after 50 ms, since a late show would bring the window back with no handler left
    // to stop it.
    QTest::qWait(50);
    QVERIFY(!form.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestUiWaitWindows::userCannotCloseTheDeviceWindow() {
    TFormWaitForDevice form;
    form.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // close() returns false when the window ignores the close event.
    QVERIFY(!form.close());
    // Escape rejects an ordinary QDialog without going through close(), so it is tried separately.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    form.Stop();
    QVERIFY(!form.isVisible());
}

void TestUiWaitWindows::scanWindowFollowsAScan() {
    TFormWaitForScan form;
    auto *progress = form.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    auto *found = form.findChild<QLabel *>(QStringLiteral("LabelFoundCount"));
    QCOMPARE(found->text(), QStringLiteral("Найдено устройств: 0"));

    bool ended = false;
    // The pointer keeps the thread object after its handler has run, so Found can still be read
    // below. Addresses 9 to 12 make four probes, of which 10 and 11 answer.
    std::unique_ptr<TSegmentScanThread> scan(StartThread<TSegmentScanThread>(
        Tcp(), TDeviceConnSettings{9, 9600, 0, 1}, TDeviceConnSettings{12, 9600, 0, 1}, 1000,
        [&](QObject *) {
            form.Stop();
            ended = true;
        },
        form.Handle()));
    form.Start();
    QVERIFY(form.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QVERIFY(!form.isVisible());
    QCOMPARE(scan->Found.size(), 2);
    QCOMPARE(found->text(), QStringLiteral("Найдено устройств: 2"));
    QCOMPARE(progress->maximum(), 4);
    QCOMPARE(progress->value(), 4);
    // A stop from the program is not a user's request, so the flag stays false after a scan that
    // ran to its end.
    QVERIFY(!form.Terminated());

    // The next scan starts from nothing.
    form.Start();
    QCOMPARE(found->text(), QStringLiteral("Найдено устройств: 0"));
    QCOMPARE(progress->value(), 0);
    form.Stop();
}

void TestUiWaitWindows::stopRequestEndsTheScanAtItsNextMessage_data() {
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("window close button") << true;
    QTest::newRow("Прервать") << false;
}

void TestUiWaitWindows::stopRequestEndsTheScanAtItsNextMessage() {
    QFETCH(bool, closeButton);

    TFormWaitForScan form;
    auto *progress = form.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    auto wire = std::make_shared<WireRecord>();
    bool ended = false;
    // The whole address range, so that plenty of the scan is left when the request comes.
    std::unique_ptr<TSegmentScanThread> scan(StartThread<TSegmentScanThread>(
        Tcp(wire), TDeviceConnSettings{1, 9600, 0, 1}, TDeviceConnSettings{247, 9600, 0, 1}, 1000,
        [&](QObject *) {
            form.Stop();
            ended = true;
        },
        form.Handle()));
    form.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Waits for three probes, so the request falls in the middle of a running scan and not before
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() >= 3, 20000);

    // The scan is blocked on its next message or probing meanwhile: either
    // way it sends at most one more probe.
    const int probesAtRequest = progress->value();
    // The close is refused but counts as a stop request; the window goes away only when the
    // thread's handler stops it.
    if (closeButton)
        QVERIFY(!form.close());
    else
        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("ButtonCancel")),
                          Qt::LeftButton);
    QVERIFY(form.Terminated());
    // The scan may end while the click is being processed, and then the window is rightly hidden
    // already.
    QVERIFY(form.isVisible() || ended);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    QVERIFY(!form.isVisible());
    QCOMPARE(progress->maximum(), 247);
    // With a request at 3, for example, four frames pass and five fail.
    QVERIFY2(wire->frames.size() <= probesAtRequest + 1,
             qPrintable(QStringLiteral("%1 probes after a request at %2")
                            .arg(wire->frames.size())
                            .arg(probesAtRequest)));
    // Guards the check above, which would also hold if the scan had reached its last address
    // before the request.
    QVERIFY(wire->frames.size() < 247);
}

QTEST_MAIN(TestUiWaitWindows)
#include "tst_ui_waitwindows.moc"
