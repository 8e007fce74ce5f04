#pragma once

// A devicesim on a thread of its own, serving Modbus TCP on a free loopback
// port and RTU on a pseudo-terminal, so that it answers at once whatever the
// test's thread is doing; plus a Modbus master that records what it sends,
// for tests of the device procedures.

#include "Simulator.h"

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"

#include <QByteArray>
#include <QList>
#include <QThread>

#include <memory>

class SimHarness {
public:
    SimHarness() {
        FThread.start();
        FContext.moveToThread(&FThread);
    }
    ~SimHarness() {
        stop();
        FThread.quit();
        FThread.wait();
    }

    // Devices given by their line settings; all share one silent period.
    bool start(const QList<SimLineSettings> &lines, int silentPeriodMs = 3000,
               bool absentUnitsSilent = false) {
        SimOptions options;
        options.tcpPort = 0;
        options.rtu = true;
        options.silentPeriodMs = silentPeriodMs;
        options.absentSilent = absentUnitsSilent;
        for (const SimLineSettings &line : lines)
            options.devices.append({line, 0x0102});
        return start(options);
    }

    bool start(const SimOptions &options) {
        stop();
        static const auto map =
            std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());
        bool started = false;
        QString error;
        onSimThread([&] {
            sim = std::make_unique<Simulator>(map);
            started = sim->start(options, &error);
        });
        if (!started)
            qWarning("devicesim: %s", qPrintable(error));
        return started;
    }

    // The simulator's objects live on its thread and go there too.
    void stop() {
        onSimThread([this] { sim.reset(); });
    }

    std::unique_ptr<Simulator> sim;

private:
    template <class F> void onSimThread(F work) {
        QMetaObject::invokeMethod(&FContext, work, Qt::BlockingQueuedConnection);
    }

    QThread FThread;
    QObject FContext;
};

// What a master did on the wire: the request frames it sent (address,
// function, data; no framing) and how often its port was closed.
struct WireRecord {
    QList<QByteArray> frames;
    int closes = 0;
};
using SentFrames = std::shared_ptr<WireRecord>;

template <class Transport> class Recording : public Transport {
public:
    template <class... Args>
    explicit Recording(SentFrames sent, Args &&...args)
        : Transport(std::forward<Args>(args)...)
        , FSent(std::move(sent)) {}

    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override {
        FSent->frames.append(
            QByteArray(reinterpret_cast<const char *>(Request.data()), RequestLength));
        return Transport::DoTransaction(Request, Answer, RequestLength, AnswerLength);
    }

    void DoClosePort() override {
        ++FSent->closes;
        Transport::DoClosePort();
    }

private:
    SentFrames FSent;
};

// "0A 03 03 E7 00 2B": each frame's first `head` bytes (all with -1).
inline QStringList hexFrames(const QList<QByteArray> &frames, int head = -1) {
    QStringList out;
    for (const QByteArray &f : frames)
        out << QString::fromLatin1(f.left(head < 0 ? f.size() : head).toHex(' ').toUpper());
    return out;
}
