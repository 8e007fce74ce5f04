/*
 * Runs devicesim as a child and learns where it serves from the lines it prints on stdout. The
 * constructor blocks until each transport named in the arguments has announced itself, or leaves
 * the reason in FError. Stopping is a terminate request first, with a kill only from the
 * destructor when that does not end cleanly.
 */
#include "tests/support/DeviceSimProcess.h"

#include <QDeadlineTimer>

DeviceSimProcess::DeviceSimProcess(const QStringList &arguments) {
    const bool wantTcp = arguments.contains(QStringLiteral("--tcp"));
    const bool wantRtu = arguments.contains(QStringLiteral("--rtu"));
    const bool wantRtuTcp = arguments.contains(QStringLiteral("--rtu-tcp"));
    FProcess.start(executable(), arguments);
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    while ((wantTcp && FTcpPort == 0) || (wantRtu && FRtuPath.isEmpty()) ||
           (wantRtuTcp && FRtuTcpPort == 0)) {
        // The remaining time shrinks with each pass, so the ten seconds cover the whole start and
        // not each line.
        if (!FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            FError = QStringLiteral("devicesim did not start: ") +
                     QString::fromLocal8Bit(FProcess.readAllStandardError());
            return;
        }
        out += FProcess.readAllStandardOutput();
        // out keeps all the output and is split anew on each pass, so a line cut between two reads
        // is parsed whole once its newline arrives.
        QList<QByteArray> lines = out.split('\n');
        lines.removeLast(); // not complete yet
        for (const QByteArray &line : lines) {
            // The port follows the last colon, as an IPv6 host has colons of its own.
            if (line.startsWith("TCP "))
                FTcpPort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
            else if (line.startsWith("RTU-TCP "))
                FRtuTcpPort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
            else if (line.startsWith("RTU "))
                FRtuPath = QString::fromLocal8Bit(line.mid(4));
        }
    }
}

DeviceSimProcess::~DeviceSimProcess() {
    if (FProcess.state() != QProcess::NotRunning && !stop()) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool DeviceSimProcess::stop() {
    FProcess.terminate();
    return FProcess.waitForFinished(5000) && FProcess.exitStatus() == QProcess::NormalExit &&
           FProcess.exitCode() == 0;
}

QString DeviceSimProcess::executable() {
    return QStringLiteral(DEVICESIM_EXECUTABLE);
}
