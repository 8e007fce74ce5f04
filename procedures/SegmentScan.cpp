/*
 * Searches a Modbus segment on a worker thread and keeps the outcome in the thread object. run()
 * opens the port and Scan walks speed, parity, stop bits and address, innermost last; Count files
 * each probe in the current line's tally and decides whether the link deserves a question. Notify
 * carries progress to the owner's thread and blocks until an answer or a stop arrives, with
 * FReplyLock guarding that exchange. The result lists have no lock, so they are for reading after
 * the termination handler has been called.
 */
#include "procedures/SegmentScan.h"

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"

#include <algorithm>

namespace {

// The version register: register number 1000, the first setting of the
// device's main section.
constexpr int VersionRegister = 999;

// Position of Speed in ModbusSpeeds, -1 when it is not there.
int SpeedPosition(qint32 Speed) {
    const auto it = std::find(ModbusSpeeds.begin(), ModbusSpeeds.end(), Speed);
    return it == ModbusSpeeds.end() ? -1 : int(it - ModbusSpeeds.begin());
}

} // namespace

// Counts positions in the table, not a difference in bits per second: 19200 to 57600 is 1 + 3 - 1
// = 3. Equal ends give 1 before any lookup, even for a speed the table lacks.
int SpeedCount(qint32 A, qint32 B) {
    if (A == B)
        return 1;
    if (B < A)
        return SpeedCount(B, A);
    // A speed that is not in the table counts as the first.
    return 1 + std::max(SpeedPosition(B), 0) - std::max(SpeedPosition(A), 0);
}

qint32 NextSpeed(qint32 S) {
    const int position = SpeedPosition(S);
    // After 115200, position 4, 4 + 1 equals the table size and the result is 230400. That is
    // above every table entry, so Scan's speed loop ends for an upper limit taken from the table.
    if (position < 0 || position + 1 == int(ModbusSpeeds.size()))
        return 230400;
    return ModbusSpeeds[position + 1];
}

TSegmentScanThread::TSegmentScanThread(std::unique_ptr<TModbusInterface> AModbus,
                                       const TDeviceConnSettings &AStart,
                                       const TDeviceConnSettings &AStop, int ADefaultTimeout,
                                       TNotifyEvent AOnTerminate,
                                       TScanProgressReceiver *AMainWindow)
    : Modbus(std::move(AModbus))
    , StartCfg(AStart)
    , StopCfg(AStop)
    , MainWindow(AMainWindow)
    , DefaultTimeout(ADefaultTimeout)
    , FHasReceiver(AMainWindow != nullptr) {
    // The last argument is false because the owner keeps the finished scan as its result and
    // deletes it.
    ConnectTermination(this, std::move(AOnTerminate), false);
}

TSegmentScanThread::~TSegmentScanThread() {
    // The owner's thread is here, not in its event loop, so a message the
    // scan waits for would never be answered: the scan is told to stop.
    {
        // The flag is set under the lock, so the scan cannot test it and then fall asleep just
        // after the wake-up. The block ends before wait(): the scan needs this lock to leave its
        // own wait, and holding it here would deadlock.
        const QMutexLocker locker(&FReplyLock);
        FStopping = true;
        FReplyArrived.wakeAll();
    }
    // The members are still alive here, and run() uses them until it returns.
    wait();
}

bool TSegmentScanThread::Notify(TScanMessage Message, int Value) {
    // Without a receiver nobody would answer, so the scan goes on at once instead of blocking.
    if (!FHasReceiver)
        return false;
    QMutexLocker locker(&FReplyLock);
    if (FStopping)
        return true;
    // Cleared before the call is queued, with the lock held, so the answer to this message cannot
    // be overwritten and an earlier one cannot pass for it.
    FReplied = false;
    // Queued to this object, which lives on the owner's thread: a call still
    // waiting there when the scan is deleted goes with it.
    QMetaObject::invokeMethod(
        this,
        [this, Message, Value] {
            // The receiver is called before the lock is taken. If it is gone, Continue is still
            // recorded, as the scan is asleep until some answer comes.
            const TScanAnswer answer =
                MainWindow ? MainWindow->ScanMessage(Message, Value) : TScanAnswer::Continue;
            const QMutexLocker reply(&FReplyLock);
            FAnswer = answer;
            FReplied = true;
            FReplyArrived.wakeAll();
        },
        Qt::QueuedConnection);
    // The wait releases the lock while it sleeps, which lets the owner's thread store the answer.
    // The loop is needed because a condition may wake without either flag being set.
    while (!FReplied && !FStopping)
        FReplyArrived.wait(&FReplyLock);
    // A stop counts first: FAnswer may then still hold the answer to an earlier message.
    return FStopping || FAnswer == TScanAnswer::Stop;
}

void TSegmentScanThread::run() {
    const QString failure = RunOnOpenPort(*Modbus, [this] { Scan(); });
    // Appending text can itself run out of memory, so this part has its own guard against an
    // exception leaving run().
    CatchAtEdge([&] {
        if (!failure.isEmpty())
            Errors << failure;
        // The port did not open, or took no line setting: its own error says why.
        else if (Tallies.isEmpty())
            LastFailureText = GetModbusErrorText();
    });
}

void TSegmentScanThread::Scan() {
    const int addresses = StopCfg.Address - StartCfg.Address + 1;
    // For addresses 1 to 247, speeds 9600 to 19200, parities 0 to 2 and one stop bit setting this
    // is 2 * 247 * 3 * 1 = 1482.
    const int total = SpeedCount(StartCfg.Speed, StopCfg.Speed) * addresses *
                      (StopCfg.Parity - StartCfg.Parity + 1) *
                      (StopCfg.StopBits - StartCfg.StopBits + 1);
    // The answer is not used, so a receiver can first stop the scan at a later message. A stop by
    // the destructor shows again at the next Notify.
    Notify(TScanMessage::Maximum, total);

    // Null for any other transport; a refused setting is then skipped without an error text, which
    // would need the port name.
    const auto *rtu = dynamic_cast<const TModbusRTU *>(Modbus.get());
    int done = 0;
    for (qint32 speed = StartCfg.Speed; speed <= StopCfg.Speed; speed = NextSpeed(speed)) {
        for (qint32 parity = StartCfg.Parity; parity <= StopCfg.Parity; ++parity) {
            for (qint32 stopBits = StartCfg.StopBits; stopBits <= StopCfg.StopBits; ++stopBits) {
                const TDeviceConnSettings line{0, speed, parity, stopBits};
                if (!Modbus->DoSetupPort(line, DefaultTimeout)) {
                    if (rtu) {
                        Errors << QStringLiteral(
                                      "Не удалось настроить %1 на скорость %2 четность %3 "
                                      "стоп биты %4")
                                      .arg(rtu->GetPortName())
                                      .arg(speed)
                                      .arg(ParityNames().value(parity))
                                      .arg(stopBits);
                    }
                    // The skipped addresses count as done, so that Position still reaches the
                    // announced total. No message is sent here; the next probe's Position shows
                    // the jump.
                    done += addresses;
                    continue;
                }
                TScanLineTally tally;
                tally.Line = line;
                // Added before the first probe, so Count must be given Tallies.last(); counts
                // written to the local copy would be lost.
                Tallies.append(tally);
                for (qint32 address = StartCfg.Address; address <= StopCfg.Address; ++address) {
                    ++done;
                    TRegisters version;
                    const bool found = Modbus->ReadRegisters(address, VersionRegister, 1, version);
                    if (found) {
                        Found.append({{address, speed, parity, stopBits}, version.at(0)});
                        if (Notify(TScanMessage::FoundCount, int(Found.size())))
                            return;
                    }
                    // Count asks for the last Modbus failure, so no other exchange may come
                    // between the read and this call.
                    const TScanLinkTrouble trouble = Count(Tallies.last(), address, found);
                    if (Notify(TScanMessage::Position, done))
                        return;
                    if (trouble != TScanLinkTrouble::None &&
                        Notify(TScanMessage::LinkTrouble, int(trouble))) {
                        StoppedFor = trouble;
                        return;
                    }
                }
            }
        }
    }
}

TScanLinkTrouble TSegmentScanThread::Count(TScanLineTally &Tally, qint32 Address, bool Found) {
    ++Tally.Probed;
    // A found device gets a default failure, whose kind must be None for the switch to file the
    // address under Answered.
    const TModbusFailure failure = Found ? TModbusFailure{} : LastModbusFailure();
    if (!Found)
        LastFailureText = GetModbusErrorText();
    switch (failure.Kind) {
    case TModbusFailureKind::None:
        Tally.Answered << Address;
        break;
    case TModbusFailureKind::TimeOut:
        ++Tally.Silent;
        break;
    case TModbusFailureKind::Crc:
    case TModbusFailureKind::Malformed:
        Tally.Garbled << Address;
        break;
    case TModbusFailureKind::Exception:
        ++Tally.Exceptions;
        if (!Tally.ExceptionCodes.contains(failure.ExceptionCode))
            Tally.ExceptionCodes << failure.ExceptionCode;
        break;
    case TModbusFailureKind::ConnectionLost:
        ++Tally.LinkFailures;
        break;
    }
    // Once true it stays true, across line settings too, and rules out GatewaySilent for the rest
    // of the scan.
    FAnything = FAnything || SomethingAnswered(failure.Kind);
    // Any outcome but a time-out restarts the run: four time-outs and a garbled answer give 0,
    // while the fifth time-out in a row reaches SilentProbesToAsk.
    FSilentInRow = failure.Kind == TModbusFailureKind::TimeOut ? FSilentInRow + 1 : 0;
    // Only the question is skipped from here on; the tally and counters above must be kept for
    // every probe.
    if (FAsked)
        return TScanLinkTrouble::None;
    TScanLinkTrouble trouble = TScanLinkTrouble::None;
    // Does not depend on FAnything: a lost connection is asked about even after devices have
    // answered.
    if (failure.Kind == TModbusFailureKind::ConnectionLost)
        trouble = TScanLinkTrouble::ConnectionFailed;
    // Over TCP a time-out is the gateway's own silence (one that waited for a
    // device in vain says so with an exception), and a gateway silent from
    // the first probe on is not likely to answer the next ones.
    else if (!FAnything && FSilentInRow >= SilentProbesToAsk &&
             dynamic_cast<const TModbusTCP *>(Modbus.get()))
        trouble = TScanLinkTrouble::GatewaySilent;
    // Set before the answer is known, so a receiver that says Continue is not asked again.
    FAsked = trouble != TScanLinkTrouble::None;
    return trouble;
}

QString TSegmentScanThread::ScanParams() const {
    QString params = QStringLiteral(" в диапазоне адресов с %1 по %2")
                         .arg(StartCfg.Address)
                         .arg(StopCfg.Address);
    // Speed, parity and stop bits are named for a serial line only.
    if (!dynamic_cast<const TModbusRTU *>(Modbus.get()))
        return params;
    // A setting is named here when both ends agree; one that varies gets a column from GridColumns
    // instead.
    if (StartCfg.Speed == StopCfg.Speed)
        params += QStringLiteral(", скорость %1").arg(StartCfg.Speed);
    if (StartCfg.Parity == StopCfg.Parity)
        params += QStringLiteral(", четность ") + ParityNames().value(StartCfg.Parity);
    if (StartCfg.StopBits == StopCfg.StopBits)
        params += QStringLiteral(", стоп битов %1").arg(StartCfg.StopBits);
    return params;
}

TIntegerArray TSegmentScanThread::GridColumns() const {
    if (dynamic_cast<const TModbusTCP *>(Modbus.get()))
        return {0, 4};
    // A serial scan that varies only the speed gives 0, 1, 4.
    TIntegerArray columns{0};
    if (StartCfg.Speed != StopCfg.Speed)
        columns << 1;
    if (StartCfg.Parity != StopCfg.Parity)
        columns << 2;
    if (StartCfg.StopBits != StopCfg.StopBits)
        columns << 3;
    columns << 4;
    return columns;
}
