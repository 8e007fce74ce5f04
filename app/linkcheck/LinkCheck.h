#pragma once

// The link check: reads the live readings of one device again and again, one
// request after the other, times each answer, counts the failures by kind and
// says in plain words what the figures mean: the time-out to set, and what a
// cluster of failures usually points at. The window's "Проверка связи" and
// `pidcfg check` run it; the result goes to the program log as well.

#include "app/connection/ConnectionChoice.h"
#include "modbus/ModbusFailure.h"
#include "procedures/Line.h"
#include "procedures/WorkerThread.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// The live readings: registers 1100 to 1113, read with one request.
inline constexpr int LiveReadingsFirst = 1099; // the protocol's address, counted from 0
inline constexpr int LiveReadingsCount = 14;

// The reads of one link check unless told otherwise.
inline constexpr int LinkCheckReads = 50;

// What the reads came to so far.
struct TLinkTally {
    int Planned = 0;
    int Done = 0;
    // Round trips of the valid answers in milliseconds, in the order read:
    // from sending the request to the answer's last byte.
    QList<double> RoundTripsMs;
    int TimeOuts = 0;
    int CrcErrors = 0;
    int Malformed = 0; // cut short, from another address, not ours
    int ConnectionLost = 0;
    QMap<quint8, int> Exceptions; // code, how often
    // Of the malformed answers, those the master could name: how often each.
    QMap<TAnswerLooksLike, int> LooksLike;
    // The longest run of failed reads in a row, and of time-outs in a row.
    int LongestFailureRun = 0;
    int LongestTimeOutRun = 0;
    // The text of the last lost connection (or failed port), as the Modbus
    // error gave it: what the advice on it quotes.
    QString LastLostText;
    bool Stopped = false; // ended by Stop before Planned reads

    int Answers() const { return int(RoundTripsMs.size()); }
    int ExceptionCount() const;
    int Failures() const { return Done - Answers(); }
    // Counts one read: a valid answer after RoundTripMs, or a failure.
    void Add(const TModbusFailure &Failure, double RoundTripMs);

private:
    int FFailureRun = 0;
    int FTimeOutRun = 0;
};

// The figures of the check.
struct TLinkFigures {
    bool HaveAnswers = false;
    // Round trips of the valid answers, milliseconds.
    double MinMs = 0;
    double MedianMs = 0;
    double P95Ms = 0;
    double P99Ms = 0;
    double MaxMs = 0;
    // Modbus RTU: the time the request and the answer take on the line at its
    // speed and character format; 0 over a gateway or a converter, whose
    // line's speed is not ours to know.
    double WireMs = 0;
    // The device's (or the gateway's) share of the round trip: the round trip
    // less the wire time.
    double P99TurnaroundMs = 0;
    double MaxTurnaroundMs = 0;
    // The smallest time-out that would have passed every answer with
    // margin, in the unit of the time-out field (milliseconds for a serial
    // port or a converter, seconds for a gateway); 0 without answers.
    int SuggestedTimeout = 0;
};

// The time RTU frames of Bytes bytes in all take on a line at Speed: a start
// bit, eight data bits, a parity bit unless Parity is 0, and the stop bits.
double RtuWireTimeMs(qint32 Speed, qint32 Parity, qint32 StopBits, int Bytes);
// The bytes on the line for one read of the live readings: the request and
// the answer, their CRCs included.
int LiveReadingsWireBytes();

TLinkFigures LinkFigures(const TConnectionChoice &Connection, const TLinkTally &Tally);
// The advice, one paragraph each: the time-out, then what the failures mean.
QStringList LinkAdvice(const TConnectionChoice &Connection, const TLinkTally &Tally,
                       const TLinkFigures &Figures);
// The failures as a line for people: "время ожидания истекло 3, ошибка CRC 1,
// исключение 4 (Ошибка при выполнении запроса) 2"; "нет" without any.
QString LinkFailuresText(const TLinkTally &Tally);
// The whole result as text: the connection, the counts, the figures and the
// advice; the log gets it, the window and pidcfg show it.
QString LinkCheckReport(const TConnectionChoice &Connection, const TLinkTally &Tally);

// The check on a thread of its own (start it: it opens its own port) or as a
// job of a line (RunOnLine, on the line's port; the object is never started
// then, and the job keeps it alive). Progress comes on the owner's thread
// after every read; Stop ends it before the next read, keeping what was
// measured. The owner of a started check deletes it (also while it runs: the
// destructor stops it and waits). When it ends, the report has been written
// to the program log.

class TLinkCheckThread : public QThread {
    Q_OBJECT
public:
    TLinkCheckThread(const TConnectionChoice &Connection, int Count, TNotifyEvent OnTerminate);
    ~TLinkCheckThread() override;

    // Runs the check on the line's port, on the calling thread (the line's
    // worker); returns whether every read was answered.
    bool RunOnLine(TLinePort &Port);

    const TConnectionChoice &Connection() const { return FConnection; }
    // What was measured so far; safe from any thread.
    TLinkTally Tally() const;
    void Stop() { FStop = true; }
    // The "Class: message" of an error that ended the check, empty when none.
    QString FailureText() const;

signals:
    void Progress(int Done, int Total);

protected:
    void run() override;

private:
    void Check(TModbusInterface &Modbus);
    // Keeps what ended the check and writes the report to the log.
    void Conclude(QString failure);

    const TConnectionChoice FConnection;
    mutable QMutex FLock;
    TLinkTally FTally;
    QString FFailureText;
    std::atomic<bool> FStop{false};
};

// Queues Check as a job of Line, over the check's own connection; Ended comes
// on the line's thread once it is over. The job keeps the check alive.
TLine::TJobId RunLinkCheckOnLine(TLine &Line, std::shared_ptr<TLinkCheckThread> Check,
                                 std::function<void()> Ended);
