#pragma once

#include "tests/support/Frames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A pseudo-terminal pair standing in for a serial line: the code under test
// opens portName() like any serial port, the test plays the device on the
// master side. The pair keeps its own slave descriptor open, so the line
// never hangs up between two opens by the code under test.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return FMaster >= 0; }
    QString portName() const { return FPortName; }
    // The pair's own descriptor of the port side, to look at its termios.
    int slaveFd() const { return FSlave; }

    // Waits up to timeoutMs for bytes from the port side, then collects
    // until nothing more has come for idleMs. Empty when nothing came.
    QByteArray readFrame(int timeoutMs, int idleMs = 20);
    bool write(const QByteArray &bytes);
    // Hangs up the line as a pulled adapter would.
    void closeMaster();

private:
    int FMaster = -1;
    int FSlave = -1;
    QString FPortName;
};

// A device on the master side of a pair: every frame that arrives is handed
// to the handler (on the responder's own thread) and what it returns is sent
// back; an empty answer sends nothing. The frames received are kept.
class PtyResponder {
public:
    using Handler = std::function<QByteArray(const QByteArray &request)>;

    PtyResponder(PtyPair &pair, Handler handler);
    ~PtyResponder();

    QList<QByteArray> received() const;
    void clearReceived();

private:
    void run();

    PtyPair &FPair;
    Handler FHandler;
    mutable std::mutex FLock;
    QList<QByteArray> FReceived;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
