#include "sim/SimDevice.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr int MaxReadCount = 125;  // what fits in one answer PDU
constexpr int MaxWriteCount = 123; // what fits in one request PDU

int be16(const QByteArray &pdu, int at) {
    return (quint8(pdu[at]) << 8) | quint8(pdu[at + 1]);
}

void appendBe16(QByteArray &out, int value) {
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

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
    , FLine(line) {
    for (const SimRegisterRange &r : FMap->ranges())
        FWorking.append(r.factory);
    for (const SimSettingPlace &p : FMap->places()) {
        if (p.type == QLatin1String("deviceVersion"))
            store(p.reg, {version});
    }
    // The device leaves the factory set up for its line: these are its stored
    // values, so a reboot keeps them until someone writes and stores others.
    setNamed(QStringLiteral("modbusAddress"), quint16(line.address));
    if (const SimSettingPlace *speed = FMap->place(QStringLiteral("modbusSpeed")))
        setNamed(speed->name, quint16(qMax(0, speed->values.indexOf(QString::number(line.speed)))));
    setNamed(QStringLiteral("modbusParity"), quint16(line.parity));
    setNamed(QStringLiteral("modbusStopBits"), quint16(line.stopBits));
    FEeprom = FWorking;
    FBootMs = FLiveMs = nowMs;
}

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

qint64 SimDevice::clock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

SimLineSettings SimDevice::line(qint64 nowMs) {
    QMutexLocker lock(&FLock);
    finishRebootIfDue(nowMs);
    return FLine;
}

SimFaults SimDevice::faults() const {
    QMutexLocker lock(&FLock);
    return FFaults;
}

void SimDevice::setFaults(const SimFaults &faults) {
    QMutexLocker lock(&FLock);
    FFaults = faults;
}

bool SimDevice::leak() const {
    QMutexLocker lock(&FLock);
    return FLeak;
}

void SimDevice::setLeak(bool leak) {
    QMutexLocker lock(&FLock);
    FLeak = leak;
}

int SimDevice::silentPeriodMs() const {
    QMutexLocker lock(&FLock);
    return FSilentPeriodMs;
}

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
    const int r = FMap->rangeOf(number, 1);
    return r < 0 ? 0 : FWorking[r][number - FMap->ranges()[r].first];
}

QVector<QVector<quint16>> SimDevice::eeprom() const {
    QMutexLocker lock(&FLock);
    return FEeprom;
}

void SimDevice::bootFromEeprom(const QVector<QVector<quint16>> &eeprom, qint64 nowMs) {
    QMutexLocker lock(&FLock);
    copyWritable(eeprom, FEeprom);
    FRebootEndsMs.reset();
    boot(nowMs);
}

void SimDevice::setEepromStoredHandler(std::function<void()> handler) {
    QMutexLocker lock(&FLock);
    FOnStored = std::move(handler);
}

std::optional<QByteArray> SimDevice::process(const QByteArray &pdu, qint64 nowMs) {
    bool stored = false;
    std::function<void()> onStored;
    QByteArray answer;
    {
        QMutexLocker lock(&FLock);
        finishRebootIfDue(nowMs);
        if (FRebootEndsMs || FFaults.noAnswer || pdu.isEmpty())
            return std::nullopt;
        const auto function = quint8(pdu[0]);
        if (FFaults.exceptionCode != 0)
            return exceptionAnswer(function, quint8(FFaults.exceptionCode));
        switch (function) {
        case 3:
            answer = readRegisters(pdu, nowMs);
            break;
        case 6:
            answer = writeRegister(pdu, nowMs, &stored);
            break;
        case 16:
            answer = writeRegisters(pdu, nowMs, &stored);
            break;
        default:
            answer = exceptionAnswer(function, seIllegalFunction);
        }
        onStored = FOnStored;
    }
    // The handler writes the state file; keep the lock out of file I/O.
    if (stored && onStored)
        onStored();
    return answer;
}

QByteArray SimDevice::readRegisters(const QByteArray &pdu, qint64 nowMs) {
    if (pdu.size() != 5)
        return exceptionAnswer(3, seIllegalValue);
    const int first = be16(pdu, 1) + 1;
    const int count = be16(pdu, 3);
    if (count < 1 || count > MaxReadCount)
        return exceptionAnswer(3, seIllegalValue);
    const int r = FMap->rangeOf(first, count);
    if (r < 0)
        return exceptionAnswer(3, seIllegalAddress);
    refreshLive(nowMs);
    QByteArray out;
    out.append(char(3));
    out.append(char(2 * count));
    const int base = first - FMap->ranges()[r].first;
    for (int i = 0; i < count; ++i)
        appendBe16(out, FWorking[r][base + i]);
    return out;
}

QByteArray SimDevice::writeRegister(const QByteArray &pdu, qint64 nowMs, bool *stored) {
    if (pdu.size() != 5)
        return exceptionAnswer(6, seIllegalValue);
    const int address = be16(pdu, 1);
    const auto value = quint16(be16(pdu, 3));
    if (address >= CommandStore && address <= CommandReboot) {
        if (value != 1)
            return exceptionAnswer(6, seIllegalValue);
        runCommand(address, nowMs, stored);
        return pdu; // the echo
    }
    if (const auto error = checkWrite(address + 1, {value}))
        return exceptionAnswer(6, *error);
    store(address + 1, {value});
    return pdu;
}

QByteArray SimDevice::writeRegisters(const QByteArray &pdu, qint64 nowMs, bool *stored) {
    if (pdu.size() < 6)
        return exceptionAnswer(16, seIllegalValue);
    const int address = be16(pdu, 1);
    const int count = be16(pdu, 3);
    const int bytes = quint8(pdu[5]);
    if (count < 1 || count > MaxWriteCount || bytes != 2 * count || pdu.size() != 6 + bytes)
        return exceptionAnswer(16, seIllegalValue);
    QVector<quint16> values;
    for (int i = 0; i < count; ++i)
        values.append(quint16(be16(pdu, 6 + 2 * i)));
    if (address >= CommandStore && address + count - 1 <= CommandReboot) {
        // Commands written as a block run in register order.
        if (values.count(1) != count)
            return exceptionAnswer(16, seIllegalValue);
        for (int i = 0; i < count; ++i)
            runCommand(address + i, nowMs, stored);
    } else {
        if (const auto error = checkWrite(address + 1, values))
            return exceptionAnswer(16, *error);
        store(address + 1, values);
    }
    return pdu.left(5);
}

void SimDevice::runCommand(int command, qint64 nowMs, bool *stored) {
    switch (command) {
    case CommandStore:
        copyWritable(FWorking, FEeprom);
        *stored = true;
        break;
    case CommandLoad:
        copyWritable(FEeprom, FWorking);
        break;
    case CommandFactory: {
        QVector<QVector<quint16>> factory;
        for (const SimRegisterRange &r : FMap->ranges())
            factory.append(r.factory);
        copyWritable(factory, FWorking);
        break;
    }
    case CommandReboot:
        // The echo still goes out; silence starts right after it.
        FRebootEndsMs = nowMs + FSilentPeriodMs;
        break;
    }
}

// Exception 2 for registers outside the map and for read-only ones: the
// address is not one that can be written. Exception 3 for a value the setting
// cannot hold (beyond its value list, a yes/no other than 0 or 1, an address
// outside 1 to 247), so the line settings can never be made unusable.
std::optional<quint8> SimDevice::checkWrite(int reg, const QVector<quint16> &values) const {
    const int r = FMap->rangeOf(reg, int(values.size()));
    if (r < 0)
        return seIllegalAddress;
    const SimRegisterRange &range = FMap->ranges()[r];
    for (int i = 0; i < values.size(); ++i) {
        if (range.readOnly[reg - range.first + i])
            return seIllegalAddress;
    }
    for (int i = 0; i < values.size(); ++i) {
        const SimSettingPlace *p = FMap->placeAt(reg + i);
        if (!p || p->count != 1)
            continue;
        if (!p->values.isEmpty() && values[i] >= p->values.size())
            return seIllegalValue;
        if (p->type == QLatin1String("wordBool") && values[i] > 1)
            return seIllegalValue;
        if (p->name == QLatin1String("modbusAddress") && (values[i] < 1 || values[i] > 247))
            return seIllegalValue;
    }
    return std::nullopt;
}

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
        FRebootEndsMs.reset();
        boot(at);
    }
}

// Power-up: the working registers come from EEPROM and the Modbus settings
// stored there become the line settings.
void SimDevice::boot(qint64 nowMs) {
    copyWritable(FEeprom, FWorking);
    FLine.address = named(QStringLiteral("modbusAddress"), quint16(FLine.address));
    if (const SimSettingPlace *speed = FMap->place(QStringLiteral("modbusSpeed")))
        FLine.speed = speed->values.value(named(speed->name, 0)).toInt();
    FLine.parity = named(QStringLiteral("modbusParity"), quint16(FLine.parity));
    FLine.stopBits = named(QStringLiteral("modbusStopBits"), quint16(FLine.stopBits)) == 2 ? 2 : 1;
    FBootMs = FLiveMs = nowMs;
}

// Read-only registers (version, units, stop bits, live readings) belong to the
// hardware, not to the settings: EEPROM, factory reset and boot leave them be.
void SimDevice::copyWritable(const QVector<QVector<quint16>> &from,
                             QVector<QVector<quint16>> &to) const {
    const QVector<SimRegisterRange> &ranges = FMap->ranges();
    for (int r = 0; r < ranges.size() && r < from.size() && r < to.size(); ++r) {
        if (from[r].size() != ranges[r].factory.size() || to[r].size() != from[r].size())
            continue;
        for (int i = 0; i < from[r].size(); ++i) {
            if (!ranges[r].readOnly[i])
                to[r][i] = from[r][i];
        }
    }
}

// The pump runs unless the leak sensor fired; the pressure swings between the
// configured minimum and maximum, the power between the configured limits, the
// flow follows the power, and the counters grow with the time the pump runs.
void SimDevice::refreshLive(qint64 nowMs) {
    const double dt = qMax<qint64>(0, nowMs - FLiveMs) / 1000.0;
    FLiveMs = qMax(FLiveMs, nowMs);
    const double t = (nowMs - FBootMs) / 1000.0;
    auto floatNamed = [this](const QString &name, double fallback) {
        const SimSettingPlace *p = FMap->place(name);
        if (!p)
            return fallback;
        const int r = FMap->rangeOf(p->reg, p->count);
        const int at = p->reg - FMap->ranges()[r].first;
        const double v = simDecode(*p, FWorking[r].mid(at, p->count));
        return std::isfinite(v) ? v : fallback;
    };
    const bool working = !FLeak;
    const double pMin = floatNamed(QStringLiteral("pressureMin"), 0.15);
    const double pMax = floatNamed(QStringLiteral("pressureMax"), 0.25);
    const double wave = std::sin(t * 2 * M_PI / 20);
    const double pressure = working ? (pMin + pMax) / 2 + (pMax - pMin) * 0.4 * wave : pMin * 0.5;
    const double powerMin = floatNamed(QStringLiteral("pumpPercentMin"), 15);
    const double powerMax = floatNamed(QStringLiteral("pumpPercentMax"), 100);
    const double power = working ? qBound(powerMin, 60 - 20 * wave, qMax(powerMin, powerMax)) : 0.0;
    const double flow = power / 100 * 0.8; // litres per second at full power
    if (working) {
        FWorkingSeconds += dt;
        FWaterLitres += flow * dt;
    }
    putLive(QStringLiteral("currentPressure"), pressure);
    putLive(QStringLiteral("currentPower"), power);
    putLive(QStringLiteral("waterValue"), FWaterLitres);
    putLive(QStringLiteral("instantWaterValue"), flow);
    putLive(QStringLiteral("pumpWorkingTime"), std::floor(FWorkingSeconds));
    putLive(QStringLiteral("isLeak"), FLeak ? 1 : 0);
    putLive(QStringLiteral("isWorking"), working ? 1 : 0);
    putLive(QStringLiteral("errorCode"), FLeak ? 3 : 0);
}

void SimDevice::putLive(const QString &name, double value) {
    if (const SimSettingPlace *p = FMap->place(name))
        store(p->reg, simEncode(*p, value));
}
