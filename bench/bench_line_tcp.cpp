// A poll over Modbus TCP on the connection the line keeps, beside a raw
// socket's round trip of the same request on loopback (limit 1.2x); and a
// poll that opens and closes its own connection, as every poll of pidcfg
// watch did before the line kept it.
// Usage: bench_line_tcp [polls] (default 2000).

#include "modbus/ModbusTcp.h"
#include "procedures/Line.h"
#include "sim/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DeviceAddress = 10;
constexpr int First = 1100; // the live readings, as the session asks for them
constexpr int Count = 14;

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

// The read request of the live readings as a gateway gets it.
QByteArray Request(quint16 Transaction) {
    QByteArray frame;
    const auto word = [&](int Value) {
        frame.append(char(Value >> 8)).append(char(Value & 0xFF));
    };
    word(Transaction);
    word(0); // protocol
    word(6); // length: unit, function, address, count
    frame.append(char(DeviceAddress)).append(char(3));
    word(First - 1);
    word(Count);
    return frame;
}

// Round trips of the bare request on one socket, milliseconds.
std::vector<double> RawRoundTrips(quint16 Port, int Polls) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), Port);
    std::vector<double> ms;
    if (!socket.waitForConnected(5000))
        return ms;
    const int answer = 9 + 2 * Count;
    for (int i = 0; i < Polls; ++i) {
        QElapsedTimer timer;
        timer.start();
        socket.write(Request(quint16(i)));
        socket.waitForBytesWritten(5000);
        while (socket.bytesAvailable() < answer && socket.waitForReadyRead(5000)) {
        }
        if (socket.read(answer).size() != answer)
            return {};
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

// The same read by the TCP master on this thread, connection kept.
std::vector<double> MasterReads(quint16 Port, int Polls) {
    TModbusTCP master(QStringLiteral("127.0.0.1"), Port, 2);
    std::vector<double> ms;
    if (!master.DoOpenPort() || !master.DoSetupPort({DeviceAddress, 9600, 2, 1}, 200))
        return ms;
    for (int i = 0; i < Polls; ++i) {
        QElapsedTimer timer;
        timer.start();
        TRegisters registers;
        if (!master.ReadRegisters(DeviceAddress, First - 1, Count, registers))
            return {};
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    master.DoClosePort();
    return ms;
}

// Polls through a line, milliseconds each; Failures counts the failed ones.
std::vector<double> LinePolls(quint16 Port, int Polls, bool KeepOpen, int &Failures) {
    TLine line;
    line.SetKeepOpen(KeepOpen);
    std::vector<double> ms;
    for (int i = 0; i < Polls; ++i) {
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        line.Read(
            {{DeviceAddress, 9600, 2, 1}, 200, First, Count},
            [Port] { return std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), Port, 2); },
            [&](const TPollResult &Result) {
                Failures += Result.Success ? 0 : 1;
                loop.quit();
            });
        loop.exec();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int polls = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 2000;
    SimHarness harness;
    if (!harness.start({{DeviceAddress, 9600, 2, 1}}))
        return 1;
    const quint16 port = harness.sim->tcpPort();

    // The three kinds take turns in rounds, so that a load on the machine
    // that comes and goes falls on each of them alike.
    constexpr int Rounds = 10;
    const int perRound = std::max(1, polls / Rounds);
    std::vector<double> raw, kept, master;
    int failures = 0;
    int keptConnections = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::vector<double> rawRound = RawRoundTrips(port, perRound);
        if (rawRound.empty()) {
            std::printf("the raw socket got no answer\n");
            return 1;
        }
        raw.insert(raw.end(), rawRound.begin(), rawRound.end());
        const int connectionsBefore = harness.sim->tcpConnections();
        const std::vector<double> keptRound = LinePolls(port, perRound, true, failures);
        keptConnections += harness.sim->tcpConnections() - connectionsBefore;
        kept.insert(kept.end(), keptRound.begin(), keptRound.end());
        const std::vector<double> masterRound = MasterReads(port, perRound);
        if (masterRound.empty())
            ++failures;
        master.insert(master.end(), masterRound.begin(), masterRound.end());
    }
    const std::vector<double> single = LinePolls(port, polls / 10, false, failures);
    const double rawMs = Median(raw);
    std::printf("raw socket round trip on loopback: %.3f ms (median of %d, in %d rounds)\n", rawMs,
                int(raw.size()), Rounds);
    std::printf("poll on the kept connection: %.3f ms, ratio %.2f (limit 1.2), %d connection(s) "
                "for %d polls in %d rounds\n",
                Median(kept), Median(kept) / rawMs, keptConnections, int(kept.size()), Rounds);
    std::printf("poll opening its own connection: %.3f ms, ratio %.2f\n", Median(single),
                Median(single) / rawMs);
    std::printf("the same read by the TCP master, no line: %.3f ms, ratio %.2f\n", Median(master),
                Median(master) / rawMs);
    if (failures > 0)
        std::printf("failed polls: %d\n", failures);
    return failures > 0 ? 1 : 0;
}
