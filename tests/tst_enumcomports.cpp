/*
 * Checks how port captions are filtered, ordered and turned into names that can be opened, and
 * then how TEnumComPortsThread delivers them. The first two tests are tables over plain functions.
 * The thread test swaps in a caption source that returns ports or throws, starts the thread and
 * lets the event loop run until the handler has taken the names. The source is set before the
 * thread starts and reset after each row, because it is shared by the whole process.
 */
#include "procedures/EnumComPorts.h"
#include "procedures/EnumComPortsTesting.h"
#include "share/Exceptions.h"
#include "share/OrlentaLog.h"
#include "tests/support/BlockedLog.h"
#include "tests/support/LogText.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <new>
#include <optional>

namespace {

// The system's ports as the tests want them, unsorted, with a printer port.
QStringList SomePorts() {
    return {"USB Serial Port (COM10)", "ECP Printer Port (LPT1)", "Communications Port (COM1)",
            "USB Serial Port (COM2)"};
}
QStringList NoWmi() {
    // The class name and this message both have to reach the log line, as the "listing fails" row
    // expects.
    throw Exception(QStringLiteral("Служба недоступна"));
}
QStringList NoMemory() {
    throw std::bad_alloc();
}
QStringList NotEvenStandard() {
    // An int has no what() and no base class, so only a catch-all handler can stop it from leaving
    // the thread.
    throw 42;
}

// Maps the text in a data row to a function. Any name not tested here gives NotEvenStandard, which
// is how the "not even standard" row reaches it.
TPortCaptionSource Source(const QString &name) {
    if (name == "some ports")
        return &SomePorts;
    if (name == "no WMI")
        return &NoWmi;
    return name == "no memory" ? &NoMemory : &NotEvenStandard;
}

} // namespace

class TestEnumComPorts : public QObject {
    Q_OBJECT
private slots:
    void filterAndOrder_data();
    void filterAndOrder();
    void fileName_data();
    void fileName();
    // Qt Test runs this after each row, even a failed one, so a throwing source cannot leak into
    // the next.
    void cleanup() { SetPortCaptionSource(nullptr); }
    void threadHandsOverOnMainThreadAndFreesItself_data();
    void threadHandsOverOnMainThreadAndFreesItself();
};

void TestEnumComPorts::filterAndOrder_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("printer skipped, numeric order")
        << QStringList{"USB Serial Port (COM10)", "Communications Port (COM1)",
                       "ECP Printer Port (LPT1)"}
        << QStringList{"Communications Port (COM1)", "USB Serial Port (COM10)"};
    // Compared as text, COM10 would come before COM2. The letters run against the expected order,
    // so sorting by description would fail too.
    QTest::newRow("COM2 before COM10") << QStringList{"A (COM10)", "B (COM2)", "C (COM3)"}
                                       << QStringList{"B (COM2)", "C (COM3)", "A (COM10)"};
    QTest::newRow("unreadable number sorts as 0")
        << QStringList{"A (COM1)", "B (COMx)"} << QStringList{"B (COMx)", "A (COM1)"};
    // COM4 is dropped, not sorted: a caption counts only with a blank before its parenthesis.
    QTest::newRow("no blank before the parenthesis")
        << QStringList{"Port(COM4)", "Port (COM5)"} << QStringList{"Port (COM5)"};
    // ttyS1 comes before both ttyUSB ports, then 2 before 10. "Other device" has no path in
    // parentheses and is left out.
    QTest::newRow("device paths by kind, then number")
        << QStringList{"FT232R (/dev/ttyUSB10)", "ttyS1 (/dev/ttyS1)", "CH340 (/dev/ttyUSB2)",
                       "Other device"}
        << QStringList{"ttyS1 (/dev/ttyS1)", "CH340 (/dev/ttyUSB2)", "FT232R (/dev/ttyUSB10)"};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
}

void TestEnumComPorts::filterAndOrder() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QCOMPARE(FilterPortCaptions(captions), expected);
}

void TestEnumComPorts::fileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("COM3") << "USB Serial Port (COM3)"
                          << "COM3";
    // The escaped literal reads \\.\COM12. Windows opens ports above COM9 only through this
    // prefix, while COM3 stays bare.
    QTest::newRow("COM12") << "USB Serial Port (COM12)"
                           << "\\\\.\\COM12";
    QTest::newRow("COM10") << "Communications Port (COM10)"
                           << "\\\\.\\COM10";
    QTest::newRow("no port") << "Just a name"
                             << "Just a name";
    QTest::newRow("device path") << "FT232R USB UART (/dev/ttyUSB0)"
                                 << "/dev/ttyUSB0";
    // The last pair of parentheses counts, so "(rev 2)" is passed over.
    QTest::newRow("parentheses in the description") << "Adapter (rev 2) (/dev/ttyACM1)"
                                                    << "/dev/ttyACM1";
    QTest::newRow("bare path") << "/dev/pts/3"
                               << "/dev/pts/3";
}

void TestEnumComPorts::fileName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ComPortFileName(name), expected);
}

void TestEnumComPorts::threadHandsOverOnMainThreadAndFreesItself_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("logWritable");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("logged");

    QTest::newRow("sorted, printer left out")
        << "some ports" << true
        << QStringList{"Communications Port (COM1)", "USB Serial Port (COM2)",
                       "USB Serial Port (COM10)"}
        << "";
    QTest::newRow("listing fails")
        << "no WMI" << true << QStringList{}
        << "Не удалось получить имена COM портов в системе, ошибка Exception: Служба недоступна";
    // With an unwritable log the last column is not compared; the row checks that the handler
    // still runs and gets an empty list.
    QTest::newRow("no memory, log unwritable") << "no memory" << false << QStringList{} << "";
    QTest::newRow("not even a standard error, log unwritable")
        << "not even standard" << false << QStringList{} << "";
}

void TestEnumComPorts::threadHandsOverOnMainThreadAndFreesItself() {
    QFETCH(QString, source);
    QFETCH(bool, logWritable);
    QFETCH(QStringList, names);
    QFETCH(QString, logged);
    SetPortCaptionSource(Source(source));
    QTemporaryDir dir;
    const QString logName = dir.filePath("pid.log");
    std::optional<BlockedLog> blocked;
    if (logWritable)
        OpenLog(logName, false);
    else
        blocked.emplace();

    QObject *sender = nullptr;
    QThread *handlerThread = nullptr;
    // The stale entry shows that AssignPortNames replaces the list, also when there are no names
    // to hand over.
    QStringList handedOver{"stale entry"};
    bool handled = false;
    QPointer<TEnumComPortsThread> thread = StartThread<TEnumComPortsThread>([&](QObject *s) {
        sender = s;
        handlerThread = QThread::currentThread();
        static_cast<TEnumComPortsThread *>(s)->AssignPortNames(handedOver);
        handled = true;
    });
    // The QPointer turns null once the thread is deleted, so the address is kept apart, for
    // comparison only.
    TEnumComPortsThread *raw = thread.data();

    QTRY_VERIFY_WITH_TIMEOUT(handled, 10000);
    if (logWritable)
        CloseLog();
    QCOMPARE(sender, raw);
    QCOMPARE(handlerThread, QThread::currentThread());
    QCOMPARE(handedOver, names);
    // Deletion may come after the handler returns, so this keeps processing events until it has
    // happened.
    QTRY_VERIFY(thread.isNull());
    // A row with no expected message wants an empty log. Otherwise the message must be the last
    // line and occur once, so a failure logged twice is caught.
    if (logWritable) {
        const QString text = readLogFile(logName);
        if (logged.isEmpty())
            QCOMPARE(text, QString());
        else
            QVERIFY2(text.endsWith(QStringLiteral("  ") + logged + QStringLiteral("\r\n")) &&
                         text.count(logged) == 1,
                     qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TestEnumComPorts)
#include "tst_enumcomports.moc"
