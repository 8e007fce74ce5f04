#include "procedures/EnumComPorts.h"

#include "procedures/EnumComPortsTesting.h"
#include "share/OrlentaLog.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

const QString ComMarker = QStringLiteral("(COM");
const QString DevMarker = QStringLiteral("(/dev/");

// The number between "(COM" and the closing parenthesis; 0 when it does not read.
int ComPortKey(const QString &name, qsizetype marker) {
    const qsizetype from = marker + ComMarker.size();
    return name.mid(from, name.size() - 1 - from).toInt();
}

// "/dev/ttyUSB10" splits into "/dev/ttyUSB" and 10, so that ttyUSB2 sorts
// before ttyUSB10 while different kinds of ports stay apart.
std::pair<QString, qlonglong> DevicePathKey(const QString &name) {
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d*)\\)$"));
    const QString path = name.mid(name.lastIndexOf(DevMarker) + 1);
    const QRegularExpressionMatch m = trailingNumber.match(path);
    if (!m.hasMatch())
        return {path, -1};
    const QString digits = m.captured(2);
    return {m.captured(1), digits.isEmpty() ? -1 : digits.toLongLong()};
}

// The captions of the ports that the system reports, unfiltered and unsorted.
QStringList SystemPortCaptions() {
    QStringList captions;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        const QString description =
            port.description().isEmpty() ? port.portName() : port.description();
        // Windows names a port by its COM name, elsewhere by its device path.
#ifdef Q_OS_WIN
        captions << QStringLiteral("%1 (%2)").arg(description, port.portName());
#else
        captions << QStringLiteral("%1 (%2)").arg(description, port.systemLocation());
#endif
    }
    return captions;
}

// Set before a listing starts and read by its thread only.
TPortCaptionSource PortCaptionSource = &SystemPortCaptions;

} // namespace

TEnumComPortsThread::TEnumComPortsThread(TNotifyEvent onTerminate) {
    ConnectTermination(this, std::move(onTerminate), true);
}

void TEnumComPortsThread::AssignPortNames(QStringList &tgt) const {
    tgt = FPortNames;
}

void TEnumComPortsThread::run() {
    const QString failure =
        CatchAtEdge([this] { FPortNames = FilterPortCaptions(PortCaptionSource()); });
    if (failure.isEmpty())
        return;
    // The failure goes to the log and nowhere else; a log that cannot be
    // written loses it.
    CatchAtEdge([&] {
        WriteLog(QStringLiteral("Не удалось получить имена COM портов в системе, ошибка %1")
                     .arg(failure));
    });
}

void SetPortCaptionSource(TPortCaptionSource source) {
    PortCaptionSource = source ? source : &SystemPortCaptions;
}

QStringList FilterPortCaptions(const QStringList &captions) {
    QStringList names;
    for (const QString &caption : captions) {
        if (caption.contains(u' ' + ComMarker) || caption.contains(u' ' + DevMarker))
            names << caption;
    }
    if (names.size() > 1) {
        std::stable_sort(names.begin(), names.end(),
                         [](const QString &a, const QString &b) { return ComparePorts(a, b) < 0; });
    }
    return names;
}

int ComparePorts(const QString &name1, const QString &name2) {
    const qsizetype com1 = name1.indexOf(ComMarker);
    const qsizetype com2 = name2.indexOf(ComMarker);
    if (com1 >= 0 && com2 >= 0)
        return ComPortKey(name1, com1) - ComPortKey(name2, com2);
    if (name1.contains(DevMarker) && name2.contains(DevMarker)) {
        const auto [path1, number1] = DevicePathKey(name1);
        const auto [path2, number2] = DevicePathKey(name2);
        if (const int byPath = path1.compare(path2); byPath != 0)
            return byPath;
        return number1 < number2 ? -1 : (number1 > number2 ? 1 : 0);
    }
    return name1.compare(name2);
}

QString ComPortFileName(const QString &name) {
    const qsizetype com = name.indexOf(ComMarker);
    if (com >= 0) {
        // From the character after "(" to the one before the last: "COM3".
        const QString port = name.mid(com + 1, name.size() - com - 2);
        return port.size() > 4 ? QStringLiteral("\\\\.\\") + port : port;
    }
    const qsizetype dev = name.lastIndexOf(DevMarker);
    if (dev >= 0 && name.endsWith(u')'))
        return name.mid(dev + 1, name.size() - dev - 2);
    return name;
}
