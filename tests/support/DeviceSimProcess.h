#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// devicesim as a child process, for tests that want a controller on a real
// loopback port or pseudo-terminal. The constructor starts it and waits for
// the lines that say where it serves; the destructor stops it with SIGTERM.
class DeviceSimProcess {
public:
    explicit DeviceSimProcess(const QStringList &arguments);
    ~DeviceSimProcess();
    DeviceSimProcess(const DeviceSimProcess &) = delete;
    DeviceSimProcess &operator=(const DeviceSimProcess &) = delete;

    // Empty when it runs; otherwise why it does not (with its stderr).
    QString error() const { return FError; }
    quint16 tcpPort() const { return FTcpPort; }
    QString rtuPath() const { return FRtuPath; }
    quint16 rtuTcpPort() const { return FRtuTcpPort; }
    // SIGTERM, then waits for the exit; true for a clean exit with code 0.
    bool stop();
    QProcess &process() { return FProcess; }

    static QString executable();

private:
    QProcess FProcess;
    QString FError;
    quint16 FTcpPort = 0;
    QString FRtuPath;
    quint16 FRtuTcpPort = 0;
};
