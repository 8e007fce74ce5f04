// The device session without a window, against devicesim over loopback TCP:
// sequences of the user's actions and the flags, questions and outcomes they
// lead to. The window only shows what these say.

#include "sim/SimHarness.h"
#include "tests/support/SessionBlocks.h"

#include "app/session/DeviceAction.h"
#include "app/session/DeviceSession.h"
#include "app/session/SessionQuestions.h"
#include "procedures/ModBusProceduresTesting.h"
#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"

#include <QtTest>

namespace {

// The flags and enabled buttons that are set, in a fixed order.
QString Flags(const TMainWindowState &s) {
    QStringList set;
    // The order here is the order in the rows' expected text, so moving an entry breaks them.
    // Capitalised names are state flags, "save" and "eeprom" are the two buttons.
    const std::pair<bool, const char *> flags[] = {
        {s.FromDevice, "FromDevice"},           {s.ToDevice, "ToDevice"},
        {s.ChangedOnDevice, "ChangedOnDevice"}, {s.FromFile, "FromFile"},
        {s.ComparingWithFile, "Comparing"},     {s.SaveToDeviceEnabled, "save"},
        {s.WriteEEPRomEnabled, "eeprom"}};
    for (const auto &[on, name] : flags)
        if (on)
            set << QLatin1String(name);
    return set.join(QLatin1Char(' '));
}

// No question gives an empty text, so a row can expect "nothing is asked" in the same column as a
// question's first line.
QString Text(const std::optional<TQuestion> &Question) {
    return Question ? Question->Text.section(QLatin1Char('\r'), 0, 0) : QString();
}

} // namespace

// One simulated device at address 10 serves all the tests, and what a test writes to it stays for
// the next. Each test makes its own session and reads the device first; faults are taken off again
// in cleanup().
class TestDeviceSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void actions_data();
    void actions();
    void writtenValuesReachTheDevice();
    void absentDeviceNamesTheModbusError();
    void writeFailingPartWayKeepsWhatWasWritten();
    void rebootWithoutItsAnswerIsSent_data();
    void rebootWithoutItsAnswerIsSent();
    void rebootFollowsTheStoredAddress();
    void cleanup();

private:
    SimHarness FSim;
    TConnectionChoice FChoice;
};

// Several tests reboot the device, which is then silent for 300 ms. The retry pause is set before
// any session exists, so every re-read after a reboot uses it.
void TestDeviceSession::initTestCase() {
    SetRebootRetryPause(100);
    QVERIFY(FSim.start({{10, 9600, 2, 1}}, /*silentPeriodMs=*/300));
    // The port is known only once the simulator runs, so the connection all the tests share is
    // built here.
    FChoice = LoopbackTcp(FSim.sim->tcpPort(), 2);
}

// A step is an action's name or "edit:setting=value", carried out by RunSessionStep(). The rows
// share the device: each one that writes uses a value of its own, so that its edit is a real
// change from what the row before left there.
void TestDeviceSession::actions_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("leave");  // first line of the question before leaving
    QTest::addColumn<QString>("reboot"); // first line of the question before a reboot
    QTest::addColumn<int>("store");      // the action behind "Записать в EEPRom"

    const QString forget = "Настройки были изменены, но не записаны на устройство.";
    // The same warning serves for leaving and for a reboot, since both would end with the written
    // values not kept.
    const QString lost = "Настройки были записаны на устройство, но не записаны в EEPRom. При "
                         "перезагрузке устройства эти изменения будут потеряны.";
    const QString plainReboot = "Выполнить перезагрузку устройства?";
    // Kept as int to match the column. The button stores only when the device already has
    // everything shown, and writes first when there are edits it has not received.
    const int storeOnly = int(TDeviceAction::StoreEEProm);
    const int writeFirst = int(TDeviceAction::WriteAndStore);

    QTest::newRow("read") << QStringList{"read"} << "FromDevice"
                          << "" << plainReboot << storeOnly;
    // Leaving would lose the edit, so it asks. A reboot touches only what the device holds, so its
    // question stays the plain one.
    QTest::newRow("edit") << QStringList{"read", "edit:pumpRestTime=77"} << "FromDevice save eeprom"
                          << forget << plainReboot << writeFirst;
    // The edit is judged by value: back at what was read, it no longer counts. This needs the
    // device to hold 10 still, so the row has to stay ahead of those that write.
    QTest::newRow("edit back") << QStringList{"read", "edit:pumpRestTime=77",
                                              "edit:pumpRestTime=10"}
                               << "FromDevice"
                               << "" << plainReboot << storeOnly;
    // Writing turns the save button off but leaves the EEPROM button on, because the value is in
    // the working registers only.
    QTest::newRow("written, not stored")
        << QStringList{"read", "edit:pumpRestTime=77", "write"}
        << "FromDevice ToDevice ChangedOnDevice eeprom" << lost << lost << storeOnly;
    QTest::newRow("written and stored")
        << QStringList{"read", "edit:pumpRestTime=78", "write-store"} << "FromDevice ToDevice"
        << "" << plainReboot << storeOnly;
    // Storing in a step of its own must end in the same state as writing and storing in one go,
    // the row above.
    QTest::newRow("written, then stored")
        << QStringList{"read", "edit:pumpRestTime=79", "write", "store"} << "FromDevice ToDevice"
        << "" << plainReboot << storeOnly;
    // The reboot drops the value that was not stored, so after the re-read nothing remains to warn
    // about and ToDevice is cleared as well.
    QTest::newRow("rebooted and read again")
        << QStringList{"read", "edit:pumpRestTime=80", "write", "reboot", "read-after-reboot"}
        << "FromDevice"
        << "" << plainReboot << storeOnly;
    // The session now shows the stored values while the device still works with 81. ToDevice is
    // cleared, but ChangedOnDevice stays, and with it both warnings.
    QTest::newRow("read from EEPROM after a write")
        << QStringList{"read", "edit:pumpRestTime=81", "write", "read-eeprom"}
        << "FromDevice ChangedOnDevice" << lost << lost << storeOnly;
    // Only ChangedOnDevice is dropped, so the warnings stop; the EEPROM button stays on and the
    // value can still be stored.
    QTest::newRow("leaving forgets the unstored write")
        << QStringList{"read", "edit:pumpRestTime=82", "write", "leave"}
        << "FromDevice ToDevice eeprom"
        << "" << plainReboot << storeOnly;
}

void TestDeviceSession::actions() {
    QFETCH(QStringList, steps);
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    // QCOMPARE leaves the function at the first step that fails, so the flags are never compared
    // after half a sequence.
    for (const QString &step : steps)
        QCOMPARE(RunSessionStep(session, step), QStringLiteral("ok"));
    QTEST(Flags(session.State()), "flags");
    QTEST(Text(QuestionBeforeLeave(session)), "leave");
    QTEST(Text(QuestionBefore(TDeviceAction::Reboot, session)), "reboot");
    QTEST(int(StoreAction(session)), "store");
}

void TestDeviceSession::writtenValuesReachTheDevice() {
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "edit:pumpRestTime=123"), QStringLiteral("ok"));
    // Run directly and not as a step, because a step gives back only a text and the outcome's
    // details are checked here.
    const TExchangeOutcome written = RunExchange(session, TDeviceAction::Write);
    QVERIFY(written.Success);
    // One setting was edited, so only the section that holds it is written.
    QCOMPARE(written.SectionsWritten, QStringList{BlockOf(session, "pumpRestTime")->Name});
    QVERIFY(written.SuccessText.isEmpty());

    // A second session knows nothing of the edit, so a value of 123 in it can only have come from
    // the device.
    TDeviceSession fresh;
    fresh.LoadPatterns();
    fresh.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(fresh, "read"), QStringLiteral("ok"));
    QCOMPARE(BlockOf(fresh, "pumpRestTime")->SettingByCodeName("pumpRestTime")->GetDisplayValue(),
             QStringLiteral("123"));

    const TExchangeOutcome reboot = RunExchange(fresh, TDeviceAction::Reboot);
    QVERIFY(reboot.Success);
    QVERIFY(reboot.ReadAgainQuestion);
    QCOMPARE(reboot.ReadAgainQuestion->Text,
             QStringLiteral("Команда на перезагрузку успешно отправлена устройству.\r\nПеречитать "
                            "настройки с устройства?\r\n"));
    // Sent right after the reboot, so it may meet the device in its silence or not. Either result
    // is accepted, but a success must carry its text.
    const TExchangeOutcome stored = RunExchange(fresh, TDeviceAction::StoreEEProm);
    // The device is silent while it restarts; the re-read waits for it.
    QVERIFY(!stored.Success || stored.SuccessText.startsWith("Команда записи настроек в EEPRom"));
    QCOMPARE(RunSessionStep(fresh, "read-after-reboot"), QStringLiteral("ok"));
}

void TestDeviceSession::absentDeviceNamesTheModbusError() {
    TDeviceSession session;
    session.LoadPatterns();
    // A copy, so that the address nobody answers at does not reach the other tests through
    // FChoice.
    TConnectionChoice choice = FChoice;
    choice.Device.Address = 33;
    session.SetConnection(choice);
    const TExchangeOutcome outcome = RunExchange(session, TDeviceAction::Read);
    QVERIFY(!outcome.Success);
    QVERIFY2(outcome.Error != TModbusError::meNone, qPrintable(outcome.ErrorText));
    QVERIFY(!outcome.ErrorText.isEmpty());
    QCOMPARE(GetModbusErrorCode(), quint8(0)); // taken, not left for the next exchange
    // A failed read must leave the state exactly as that of a session that has done nothing, with
    // no flag or button set.
    QCOMPARE(Flags(session.State()), Flags(TMainWindowState{})); // nothing happened
}

// Runs after every test and every data row, also when one fails, so a refused write or a withheld
// reboot answer cannot spoil what comes next.
void TestDeviceSession::cleanup() {
    FSim.sim->device(10)->setFaults({});
}

void TestDeviceSession::writeFailingPartWayKeepsWhatWasWritten() {
    // The device takes "main" but refuses its Modbus settings.
    SimFaults refuse;
    refuse.refusedWrites = {{1500, 1503, 4}};
    FSim.sim->device(10)->setFaults(refuse);
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "edit:pumpRestTime=77"), QStringLiteral("ok"));
    // The two edits lie in different sections. The write gets through the first and stops at this
    // one, which is what makes the failure a partial one.
    QCOMPARE(RunSessionStep(session, "edit:modbusAddress=30"), QStringLiteral("ok"));
    const TExchangeOutcome outcome = RunExchange(session, TDeviceAction::WriteAndStore);
    QVERIFY(!outcome.Success);
    // The list counts what reached the device before the failure, even though the exchange as a
    // whole did not succeed.
    QCOMPARE(outcome.SectionsWritten, QStringList{BlockOf(session, "pumpRestTime")->Name});
    // The user reads the section as its tab names it.
    QCOMPARE(WrittenBeforeFailureText(outcome),
             QStringLiteral("на устройство записаны разделы: Настройки устройства; в EEPRom они "
                            "не записаны"));
    // 77 sits in the working registers only: leaving must warn about it.
    QVERIFY(session.State().ChangedOnDevice);
    QVERIFY(session.State().ToDevice);
    QVERIFY(session.State().WriteEEPRomEnabled);
    // The refused address is still an edit that was not written, so the question is the one about
    // edits, which takes precedence over the one about values not stored.
    QVERIFY(Text(QuestionBeforeLeave(session)).startsWith("Настройки были изменены"));
    // Looked up by the setting's name, and read from the simulator itself, so the check does not
    // depend on what the session believes it wrote.
    static const SimRegisterMap map = SimRegisterMap::fromEmbeddedDescription();
    QCOMPARE(FSim.sim->device(10)->reg(map.place("pumpRestTime")->reg), quint16(77));
}

// The enum travels through the column as an int and is cast back in the test.
void TestDeviceSession::rebootWithoutItsAnswerIsSent_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("late answer") << int(SimFaults::RebootAnswer::Late);
    QTest::newRow("no answer") << int(SimFaults::RebootAnswer::None);
    QTest::newRow("gateway exception 0x0B") << int(SimFaults::RebootAnswer::Exception);
}

void TestDeviceSession::rebootWithoutItsAnswerIsSent() {
    QFETCH(int, answer);
    SimFaults faults;
    faults.rebootAnswer = SimFaults::RebootAnswer(answer);
    // The value means different things: for a late answer the delay, 2500 ms, for an exception its
    // code, 11, which is 0x0B.
    faults.rebootAnswerValue = faults.rebootAnswer == SimFaults::RebootAnswer::Late ? 2500 : 11;
    FSim.sim->device(10)->setFaults(faults);
    TDeviceSession session;
    session.LoadPatterns();
    TConnectionChoice choice = FChoice;
    // With a time-out of 1 s the session has given up well before an answer that takes 2.5 s.
    choice.TcpTimeout = 1;
    session.SetConnection(choice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    const TExchangeOutcome reboot = RunExchange(session, TDeviceAction::Reboot);
    QVERIFY2(reboot.Success, qPrintable(reboot.ErrorText));
    QVERIFY(reboot.ReadAgainQuestion);
    // The lost answer counts as success, so its error must be taken too, or the next exchange
    // would find it.
    QCOMPARE(GetModbusErrorCode(), quint8(0));
    QCOMPARE(RunSessionStep(session, "read-after-reboot"), QStringLiteral("ok"));
}

void TestDeviceSession::rebootFollowsTheStoredAddress() {
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "edit:modbusAddress=31"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "write-store"), QStringLiteral("ok"));
    // Set up after the write, so it counts only what the reboot causes: the device keeps its old
    // address until it restarts.
    QSignalSpy moved(&session, &TDeviceSession::ConnectionChanged);
    QCOMPARE(RunSessionStep(session, "reboot"), QStringLiteral("ok"));
    QCOMPARE(moved.count(), 1);
    // Nobody called SetConnection() again; the session itself moved to the address it had stored,
    // and the re-read below goes there.
    QCOMPARE(session.Connection().Device.Address, 31);
    QCOMPARE(RunSessionStep(session, "read-after-reboot"), QStringLiteral("ok"));
    QVERIFY(session.StatusText({}).contains("адрес устройства 31"));
    // Back to the factory address for the other tests.
    QCOMPARE(RunSessionStep(session, "edit:modbusAddress=10"), QStringLiteral("ok"));
    // Stored before the reboot, because the device restarts with the address in its EEPROM and
    // would otherwise come back at 31.
    QCOMPARE(RunSessionStep(session, "write-store"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "reboot"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "read-after-reboot"), QStringLiteral("ok"));
    QCOMPARE(session.Connection().Device.Address, 10);
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_app_session.moc"
