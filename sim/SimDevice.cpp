/*
 * Plays a Modbus device in memory: it answers register requests from a map, keeps working and
 * EEPROM registers apart, and drives a pump model whose readings appear in registers. No
 * background thread advances it; callers pass the time, and due reboots, timed faults and pump
 * running are caught up to that moment. A request enters through process, which applies the
 * faults, runs the read or write handler and then shapes the answer to a reboot. Public methods
 * take FLock, and the private helpers count on it being held already.
 */
#include "SimDevice.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr int MaxReadCount = 125;  // what fits in one answer PDU
constexpr int MaxWriteCount = 123; // what fits in one request PDU

// The quint8 casts stop bytes above 0x7F from being sign-extended: 01 2C gives 300. Callers check
// the length first.
int be16(const QByteArray &pdu, int at) {
    return (quint8(pdu[at]) << 8) | quint8(pdu[at + 1]);
}

void appendBe16(QByteArray &out, int value) {
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// The high bit of the function code marks an exception, so function 3 refused with code 2 answers
// 83 02.
QByteArray exceptionAnswer(quint8 function, quint8 code) {
    QByteArray out;
    out.append(char(function | 0x80));
    out.append(char(code));
    return out;
}

} // namespace

SimDevice::SimDevice(std::shared_ptr<const SimRegisterMap> map, const SimLineSettings &line,
                     quint16 version, qint64 nowMs)
    : FMap(std::move(map))
    , FConfigured(line)
    , FLine(line)
    , FStartMs(nowMs)
    , FPump(quint32(line.address)) {
    // One vector per map range, in map order, so the same index serves FMap->ranges(), FWorking
    // and FEeprom.
    for (const SimRegisterRange &r : FMap->ranges())
        FWorking.append(r.factory);
    for (const SimSettingPlace &p : FMap->places()) {
        if (p.type == QLatin1String("deviceVersion"))
            store(p.reg, {version});
    }
    // The device leaves the factory set up for its line: these are its stored
    // values, so a reboot keeps them until someone writes and stores others.
    setNamed(QStringLiteral("modbusAddress"), quint16(line.address));
    // The speed register holds a position in the value list, not the baud rate. A speed missing
    // from the list gives indexOf -1, which becomes position 0.
    if (const SimSettingPlace *speed = FMap->place(QStringLiteral("modbusSpeed")))
        setNamed(speed->name, quint16(qMax(0, speed->values.indexOf(QString::number(line.speed)))));
    setNamed(QStringLiteral("modbusParity"), quint16(line.parity));
    setNamed(QStringLiteral("modbusStopBits"), quint16(line.stopBits));
    // Copied whole and last, so EEPROM has the same shape as the working registers and includes
    // the line settings made above.
    FEeprom = FWorking;
}

// Returns the first problem found, or an empty text when the settings are usable. The constructor
// does not call it, so that is up to whoever creates the device.
QString SimDevice::lineProblem(const SimRegisterMap &map, const SimLineSettings &line) {
    if (line.address < 1 || line.address > 247)
        return QStringLiteral("address %1 is not 1 to 247").arg(line.address);
    if (const SimSettingPlace *speed = map.place(QStringLiteral("modbusSpeed"))) {
        if (!speed->values.contains(QString::number(line.speed)))
            return QStringLiteral("speed %1 is not one of %2")
                .arg(line.speed)
                .arg(speed->values.join(QLatin1Char(',')));
    }
    if (line.parity < 0 || line.parity > 2)
        return QStringLiteral("parity %1 is not 0 to 2").arg(line.parity);
    if (line.stopBits != 1 && line.stopBits != 2)
        return QStringLiteral("stop bits %1 is not 1 or 2").arg(line.stopBits);
    return {};
}

// Milliseconds since the first call. The static timer is shared, so all devices in the process
// count from the same origin.
qint64 SimDevice::clock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Can change the device: a reboot that has run its time ends here and may bring a new address or
// speed.
SimLineSettings SimDevice::line(qint64 nowMs) {
    QMutexLocker lock(&FLock);
    finishRebootIfDue(nowMs);
    return FLine;
}

SimFaults SimDevice::faults() const {
    QMutexLocker lock(&FLock);
    return FFaults;
}

// Restarts the request count and rearms the timed faults, whose times still count from the
// device's start and not from this call. An error already raised is cleared, but a leak stays
// until setLeak ends it.
void SimDevice::setFaults(const SimFaults &faults) {
    QMutexLocker lock(&FLock);
    FFaults = faults;
    FAnswered = 0;
    FLeakFired = FErrorFired = false;
    FError = 0;
}

bool SimDevice::leak(qint64 nowMs) {
    QMutexLocker lock(&FLock);
    finishRebootIfDue(nowMs);
    refreshLive(nowMs);
    return FLeak;
}

void SimDevice::setLeak(bool leak, qint64 nowMs) {
    QMutexLocker lock(&FLock);
    finishRebootIfDue(nowMs);
    // Brings the pump up to date under the old leak state, so the change acts from nowMs on and
    // not backwards.
    refreshLive(nowMs);
    FLeak = leak;
}

int SimDevice::silentPeriodMs() const {
    QMutexLocker lock(&FLock);
    return FSilentPeriodMs;
}

// Used when a reboot command runs; a reboot already under way keeps its end time.
void SimDevice::setSilentPeriodMs(int ms) {
    QMutexLocker lock(&FLock);
    FSilentPeriodMs = ms;
}

bool SimDevice::rebooting(qint64 nowMs) {
    QMutexLocker lock(&FLock);
    finishRebootIfDue(nowMs);
    return FRebootEndsMs.has_value();
}

quint16 SimDevice::reg(int number, qint64 nowMs) {
    QMutexLocker lock(&FLock);
    finishRebootIfDue(nowMs);
    refreshLive(nowMs);
    // Takes a register number, which is one more than the address in a request. A number outside
    // the map reads as 0.
    const int r = FMap->rangeOf(number, 1);
    return r < 0 ? 0 : FWorking[r][number - FMap->ranges()[r].first];
}

QVector<QVector<quint16>> SimDevice::eeprom() const {
    QMutexLocker lock(&FLock);
    return FEeprom;
}

void SimDevice::bootFromEeprom(const QVector<QVector<quint16>> &eeprom, qint64 nowMs) {
    QMutexLocker lock(&FLock);
    // Ranges whose length differs from the map are left out, so a saved state of another shape
    // cannot upset the registers. Read-only registers are not taken over either.
    copyWritable(eeprom, FEeprom);
    FRebootEndsMs.reset();
    refreshLive(nowMs);
    boot();
}

void SimDevice::setEepromStoredHandler(std::function<void()> handler) {
    QMutexLocker lock(&FLock);
    FOnStored = std::move(handler);
}

// No value means the device stays silent. lateMs receives an extra delay, which is set only for a
// reboot answer that is to come late.
std::optional<QByteArray> SimDevice::process(const QByteArray &pdu, qint64 nowMs, int *lateMs) {
    Outcome outcome;
    std::function<void()> onStored;
    std::optional<QByteArray> answer;
    if (lateMs)
        *lateMs = 0;
    {
        QMutexLocker lock(&FLock);
        finishRebootIfDue(nowMs);
        if (FRebootEndsMs || FFaults.noAnswer || pdu.isEmpty())
            return std::nullopt;
        // Past its first requests the device is gone: it neither answers nor acts.
        if (FFaults.answerFirst >= 0 && FAnswered >= FFaults.answerFirst)
            return std::nullopt;
        // Counts every request that gets this far, including refused ones. With answerFirst 2 the
        // third request is met with silence; with 0 the first one already is.
        ++FAnswered;
        refreshLive(nowMs); // the pump ran under the settings before this request
        const auto function = quint8(pdu[0]);
        // Answers before the handlers run, so a request refused here or just below changes no
        // register.
        if (FFaults.exceptionCode != 0)
            return exceptionAnswer(function, quint8(FFaults.exceptionCode));
        if (const auto refused = refusedByFault(pdu))
            return exceptionAnswer(function, *refused);
        switch (function) {
        case 3:
            answer = readRegisters(pdu);
            break;
        case 6:
            answer = writeRegister(pdu, nowMs, &outcome);
            break;
        case 16:
            answer = writeRegisters(pdu, nowMs, &outcome);
            break;
        default:
            answer = exceptionAnswer(function, seIllegalFunction);
        }
        // The reboot has already begun at this point; these cases change only what the master gets
        // to see of it.
        if (outcome.rebooted) {
            switch (FFaults.rebootAnswer) {
            case SimFaults::RebootAnswer::Echo:
                break;
            case SimFaults::RebootAnswer::Late:
                if (lateMs)
                    *lateMs = FFaults.rebootAnswerValue;
                break;
            case SimFaults::RebootAnswer::None:
                answer.reset();
                break;
            case SimFaults::RebootAnswer::Exception:
                answer = exceptionAnswer(function, quint8(FFaults.rebootAnswerValue));
                break;
            }
        }
        // Copied under the lock, so a handler replaced at the same moment does not disturb the
        // call below. Being called without the lock, the handler may itself call eeprom().
        onStored = FOnStored;
    }
    // The handler writes the state file; keep the lock out of file I/O.
    if (outcome.stored && onStored)
        onStored();
    return answer;
}

// The refuse-write fault: a write of function 6 or 16 that touches one of the
// refused ranges, whatever its values.
std::optional<quint8> SimDevice::refusedByFault(const QByteArray &pdu) const {
    const auto function = quint8(pdu[0]);
    // A request too short to carry an address and a second word is left to the normal handlers,
    // which refuse it.
    if ((function != 6 && function != 16) || pdu.size() < 5)
        return std::nullopt;
    const int first = be16(pdu, 1) + 1;
    // Function 6 has a value where function 16 has its count. A function 16 request at address 9
    // with count 3 covers registers 10 to 12.
    const int last = function == 6 ? first : first + be16(pdu, 3) - 1;
    for (const SimFaults::RefusedWrites &refused : FFaults.refusedWrites) {
        // One shared register is enough: a write to 10 to 12 meets a refused range 12 to 20.
        if (first <= refused.last && last >= refused.first)
            return quint8(refused.exception);
    }
    return std::nullopt;
}

QByteArray SimDevice::readRegisters(const QByteArray &pdu) {
    if (pdu.size() != 5)
        return exceptionAnswer(3, seIllegalValue);
    const int first = be16(pdu, 1) + 1;
    const int count = be16(pdu, 3);
    if (count < 1 || count > MaxReadCount)
        return exceptionAnswer(3, seIllegalValue);
    // The whole block has to lie in one range, because the loop below reads from a single FWorking
    // vector.
    const int r = FMap->rangeOf(first, count);
    if (r < 0)
        return exceptionAnswer(3, seIllegalAddress);
    QByteArray out;
    out.append(char(3));
    // Fits one byte because count is at most 125, which makes 250.
    out.append(char(2 * count));
    const int base = first - FMap->ranges()[r].first;
    for (int i = 0; i < count; ++i)
        appendBe16(out, FWorking[r][base + i]);
    return out;
}

QByteArray SimDevice::writeRegister(const QByteArray &pdu, qint64 nowMs, Outcome *outcome) {
    if (pdu.size() != 5)
        return exceptionAnswer(6, seIllegalValue);
    const int address = be16(pdu, 1);
    const auto value = quint16(be16(pdu, 3));
    // Command addresses are compared as they come in the request, while ordinary registers are
    // looked up at address + 1.
    if (address >= CommandStore && address <= CommandReboot) {
        if (value != 1)
            return exceptionAnswer(6, seIllegalValue);
        runCommand(address, nowMs, outcome);
        return pdu; // the echo
    }
    if (const auto error = checkWrite(address + 1, {value}))
        return exceptionAnswer(6, *error);
    store(address + 1, {value});
    return pdu;
}

QByteArray SimDevice::writeRegisters(const QByteArray &pdu, qint64 nowMs, Outcome *outcome) {
    if (pdu.size() < 6)
        return exceptionAnswer(16, seIllegalValue);
    const int address = be16(pdu, 1);
    const int count = be16(pdu, 3);
    const int bytes = quint8(pdu[5]);
    // The count, the byte count and the real length must agree before any value is read: 2
    // registers need 4 data bytes and a PDU of 10.
    if (count < 1 || count > MaxWriteCount || bytes != 2 * count || pdu.size() != 6 + bytes)
        return exceptionAnswer(16, seIllegalValue);
    QVector<quint16> values;
    for (int i = 0; i < count; ++i)
        values.append(quint16(be16(pdu, 6 + 2 * i)));
    // Only a block lying wholly among the commands counts as commands; one that merely overlaps
    // them goes through checkWrite like any other write.
    if (address >= CommandStore && address + count - 1 <= CommandReboot) {
        // Commands written as a block run in register order.
        if (values.count(1) != count)
            return exceptionAnswer(16, seIllegalValue);
        // Runs only after every value has been found to be 1, so a bad block triggers no command
        // at all.
        for (int i = 0; i < count; ++i)
            runCommand(address + i, nowMs, outcome);
    } else {
        if (const auto error = checkWrite(address + 1, values))
            return exceptionAnswer(16, *error);
        store(address + 1, values);
    }
    // The answer is function, address and count, without the values.
    return pdu.left(5);
}

void SimDevice::runCommand(int command, qint64 nowMs, Outcome *outcome) {
    switch (command) {
    case CommandStore:
        copyWritable(FWorking, FEeprom);
        // Tells process to call the handler once the lock is released.
        outcome->stored = true;
        break;
    case CommandLoad:
        // Changes registers only; the line settings in use follow at the next boot.
        copyWritable(FEeprom, FWorking);
        break;
    case CommandFactory: {
        QVector<QVector<quint16>> factory;
        for (const SimRegisterRange &r : FMap->ranges())
            factory.append(r.factory);
        // EEPROM keeps its contents, so a reboot without a store command brings the earlier
        // settings back.
        copyWritable(factory, FWorking);
        break;
    }
    case CommandReboot:
        // The echo still goes out; silence starts right after it. The pump
        // ran under the controller until now.
        refreshLive(nowMs);
        FRebootEndsMs = nowMs + FSilentPeriodMs;
        outcome->rebooted = true;
        break;
    }
}

// Exception 2 for registers outside the map and for read-only ones: the
// address is not one that can be written. Exception 3 for a value the setting
// cannot hold (beyond its value list, a yes/no other than 0 or 1, an address
// outside 1 to 247), so the line settings can never be made unusable.
std::optional<quint8> SimDevice::checkWrite(int reg, const QVector<quint16> &values) const {
    // Everything is checked before the caller stores anything, so a block is written whole or not
    // at all.
    const int r = FMap->rangeOf(reg, int(values.size()));
    if (r < 0)
        return seIllegalAddress;
    const SimRegisterRange &range = FMap->ranges()[r];
    for (int i = 0; i < values.size(); ++i) {
        if (range.readOnly[reg - range.first + i])
            return seIllegalAddress;
    }
    // A second loop, so a read-only register anywhere in the block gives exception 2 even if an
    // earlier value is bad.
    for (int i = 0; i < values.size(); ++i) {
        const SimSettingPlace *p = FMap->placeAt(reg + i);
        // Settings that span several registers are not checked, since one word alone does not show
        // their value.
        if (!p || p->count != 1)
            continue;
        // The register holds a position in the list, so a list of five values allows 0 to 4.
        if (!p->values.isEmpty() && values[i] >= p->values.size())
            return seIllegalValue;
        if (p->type == QLatin1String("wordBool") && values[i] > 1)
            return seIllegalValue;
        if (p->name == QLatin1String("modbusAddress") && (values[i] < 1 || values[i] > 247))
            return seIllegalValue;
    }
    return std::nullopt;
}

// Does not look at the read-only marks, because putLive and the constructor write such registers
// through it. Requests from the line must pass checkWrite first.
void SimDevice::store(int reg, const QVector<quint16> &values) {
    const int r = FMap->rangeOf(reg, int(values.size()));
    if (r < 0)
        return;
    const int base = reg - FMap->ranges()[r].first;
    for (int i = 0; i < values.size(); ++i)
        FWorking[r][base + i] = values[i];
}

void SimDevice::setNamed(const QString &name, quint16 value) {
    if (const SimSettingPlace *p = FMap->place(name))
        store(p->reg, {value});
}

// Gives the raw register word without decoding, which suits the line settings that boot reads.
quint16 SimDevice::named(const QString &name, quint16 fallback) const {
    const SimSettingPlace *p = FMap->place(name);
    if (!p)
        return fallback;
    const int r = FMap->rangeOf(p->reg, 1);
    return FWorking[r][p->reg - FMap->ranges()[r].first];
}

void SimDevice::finishRebootIfDue(qint64 nowMs) {
    if (FRebootEndsMs && nowMs >= *FRebootEndsMs) {
        const qint64 at = *FRebootEndsMs;
        // Must run before the reset below, because a pending reboot is what keeps the pump
        // stopped. It goes only up to the end of the reboot; the time after that belongs to the
        // freshly booted settings.
        refreshLive(at); // the pump stood still while the controller was down
        FRebootEndsMs.reset();
        boot();
    }
}

// Power-up: the working registers come from EEPROM and the Modbus settings
// stored there become the line settings.
void SimDevice::boot() {
    copyWritable(FEeprom, FWorking);
    // The current value is the fallback, so a map without this setting leaves the line as it was.
    FLine.address = named(QStringLiteral("modbusAddress"), quint16(FLine.address));
    if (const SimSettingPlace *speed = FMap->place(QStringLiteral("modbusSpeed")))
        FLine.speed = speed->values.value(named(speed->name, 0)).toInt();
    FLine.parity = named(QStringLiteral("modbusParity"), quint16(FLine.parity));
    // Any stored number other than 2 counts as one stop bit.
    FLine.stopBits = named(QStringLiteral("modbusStopBits"), quint16(FLine.stopBits)) == 2 ? 2 : 1;
    FPump.resetController();
}

// Read-only registers (version, units, stop bits, live readings) belong to the
// hardware, not to the settings: EEPROM, factory reset and boot leave them be.
void SimDevice::copyWritable(const QVector<QVector<quint16>> &from,
                             QVector<QVector<quint16>> &to) const {
    const QVector<SimRegisterRange> &ranges = FMap->ranges();
    for (int r = 0; r < ranges.size() && r < from.size() && r < to.size(); ++r) {
        // Both sides must match the map's length, otherwise the loop below could index past an
        // end.
        if (from[r].size() != ranges[r].factory.size() || to[r].size() != from[r].size())
            continue;
        for (int i = 0; i < from[r].size(); ++i) {
            if (!ranges[r].readOnly[i])
                to[r][i] = from[r][i];
        }
    }
}

// Looks a name up in the map once and keeps the result with its codec. A name the map lacks is
// kept too, with a null place that callers must test.
const SimDevice::Field &SimDevice::field(const QString &name) {
    auto it = FFields.find(name);
    if (it == FFields.end()) {
        Field f;
        f.place = FMap->place(name);
        if (f.place)
            f.codec = std::make_shared<SimCodec>(*f.place);
        it = FFields.insert(name, f);
    }
    return *it;
}

// Decodes a setting from the working registers, over as many registers as it takes up.
double SimDevice::value(const QString &name, double fallback) {
    const Field &f = field(name);
    if (!f.place)
        return fallback;
    const int r = FMap->rangeOf(f.place->reg, f.place->count);
    const int at = f.place->reg - FMap->ranges()[r].first;
    return f.codec->decode(FWorking[r].mid(at, f.place->count));
}

// The defaults of SimPumpSettings serve as fallbacks for settings the map lacks. Values come from
// the working registers, so a written setting acts on the pump without a store or reboot.
SimPumpSettings SimDevice::pumpSettings() {
    SimPumpSettings s;
    s.pressureMin = value(QStringLiteral("pressureMin"), s.pressureMin);
    s.pressureMax = value(QStringLiteral("pressureMax"), s.pressureMax);
    s.powerMin = value(QStringLiteral("pumpPercentMin"), s.powerMin);
    s.powerMax = value(QStringLiteral("pumpPercentMax"), s.powerMax);
    s.pidP = value(QStringLiteral("pidP"), s.pidP);
    s.pidI = value(QStringLiteral("pidI"), s.pidI);
    s.pidD = value(QStringLiteral("pidD"), s.pidD);
    s.pidTime = value(QStringLiteral("pidTime"), s.pidTime);
    s.minRunSeconds = value(QStringLiteral("pumpMinWorkingTime"), s.minRunSeconds);
    s.restSeconds = value(QStringLiteral("pumpRestTime"), s.restSeconds);
    return s;
}

// Runs the pump model up to `nowMs` under the settings as they are now, the
// timed faults firing at their moment on the way, and puts the readings into
// their registers. The pump stops with a leak, an error, or a rebooting
// controller; a leak without another error shows as error 3.
void SimDevice::refreshLive(qint64 nowMs) {
    // Read once for the whole stretch of time, so callers refresh before they change a register,
    // as process does ahead of each request.
    const SimPumpSettings settings = pumpSettings();
    auto runUntil = [&](qint64 ms) {
        // The pump's time counts from the device's start. Leak, error and reboot are looked at
        // anew on each call, so a fault fired in the loop stops the pump for the next stretch.
        FPump.runUntil(ms - FStartMs, settings, !FLeak && FError == 0 && !FRebootEndsMs);
    };
    for (;;) {
        // A fault that is switched off or has fired gets nowMs + 1, which puts it out of reach and
        // ends the loop. With errorAtMs 3000, leakAtMs 5000 and 10000 ms gone, the pump runs to
        // 3000, then to 5000, then to 10000.
        const qint64 leakAt =
            FFaults.leakAtMs >= 0 && !FLeakFired ? FStartMs + FFaults.leakAtMs : nowMs + 1;
        const qint64 errorAt =
            FFaults.errorAtMs >= 0 && !FErrorFired ? FStartMs + FFaults.errorAtMs : nowMs + 1;
        if (qMin(leakAt, errorAt) > nowMs)
            break;
        runUntil(qMin(leakAt, errorAt));
        // When both fall on the same moment the leak goes first and the error follows in the next
        // pass.
        if (leakAt <= errorAt) {
            FLeak = FLeakFired = true;
        } else {
            FErrorFired = true;
            FError = FFaults.errorCode;
        }
    }
    runUntil(nowMs);
    putLive(QStringLiteral("currentPressure"), FPump.pressure());
    putLive(QStringLiteral("currentPower"), FPump.powerPercent());
    putLive(QStringLiteral("waterValue"), FPump.waterLitres());
    putLive(QStringLiteral("instantWaterValue"), FPump.flowPerMinute());
    // Rounded down, so only full seconds count: 59.9 shows as 59.
    putLive(QStringLiteral("pumpWorkingTime"), std::floor(FPump.workingSeconds()));
    putLive(QStringLiteral("isLeak"), FLeak ? 1 : 0);
    putLive(QStringLiteral("isWorking"), FPump.running() ? 1 : 0);
    putLive(QStringLiteral("errorCode"), FError != 0 ? FError : FLeak ? 3 : 0);
}

// Writes through store, which lets it reach read-only registers; a reading the map has no place
// for is dropped.
void SimDevice::putLive(const QString &name, double value) {
    const Field &f = field(name);
    if (f.place)
        store(f.place->reg, f.codec->encode(value));
}
