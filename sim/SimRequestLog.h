#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

// One request as its log line tells it.
struct SimLoggedRequest {
    QString transport; // "tcp", "rtu"; "rtu SPEED/STOPBITS" when no device heard it
    int unit = 0;      // the address (unit id) it was sent to
    int device = -1;   // the configured address of the device that took it; -1 for none
    int function = 0;
    int address = -1; // PDU address of the first register (register number - 1); -1 for none
    int count = 0;    // registers; 1 for function 6
    int value = -1;   // function 6: the value written
    QString outcome;  // "silent", "exception 2", "8 bytes"
    bool operator==(const SimLoggedRequest &) const = default;
};

// The line for one request, for instance
// "tcp unit 10 device 10: read 999 x43 -> 86 bytes",
// "rtu unit 5 device 5: write 1402 = 1 -> silent" or "tcp unit 7: read 999 x1 -> exception 11".
// `device` is the configured address of the device that took it, -1 for none.
QString simRequestLine(const QString &transport, int unit, int device, const QByteArray &pdu,
                       const std::optional<QByteArray> &answer);
// Such a line read back; nothing for a line of another form.
std::optional<SimLoggedRequest> simParseRequestLine(const QString &line);
// The requests of a log file, in the order they came; empty when it cannot be read.
QList<SimLoggedRequest> simReadRequestLog(const QString &path);

// Where the transports report each request: stderr (-v) and a file
// (--request-log), one line each, out at once so that a test reading the
// file while the simulator runs sees every request answered so far.
// Used on the simulator's thread.
class SimRequestLog {
public:
    void setVerbose(bool verbose) { FVerbose = verbose; }
    // Appends to `path` from now on.
    bool openFile(const QString &path, QString *error);
    void record(const QString &transport, int unit, int device, const QByteArray &pdu,
                const std::optional<QByteArray> &answer);

private:
    bool FVerbose = false;
    QFile FFile;
};
