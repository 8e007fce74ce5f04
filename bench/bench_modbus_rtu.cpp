// Wall time of one function-3 read of 43 registers over a pseudo-terminal
// pair at 115200 baud, with a device that answers the moment the request is
// in, set against the time the two frames would need on a real line.
//
// A pseudo-terminal moves bytes without the line's pace, so what is measured
// is the transport's own cost: the read waits for 1024 bytes or the whole
// time-out, whichever comes first.

#include "modbus/ModbusRtu.h"
#include "tests/support/PtyPair.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Registers = 43;
constexpr int Speed = 115200;
constexpr int RequestBytes = 8;                    // address, function, 2 words, CRC
constexpr int AnswerBytes = 3 + 2 * Registers + 2; // address, function, count, data, CRC

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers every 8-byte request at once with 43 registers, and notes when the
// answer was handed to the line.
class InstantDevice {
public:
    explicit InstantDevice(PtyPair &pair)
        : FPair(pair)
        , FThread([this] { run(); }) {
        QByteArray frame = QByteArray::fromHex("0A0356");
        for (int i = 0; i < Registers; ++i)
            frame.append(char(0)).append(char(i));
        FAnswer = withCrc(frame);
    }
    ~InstantDevice() {
        FStop = true;
        FThread.join();
    }
    Clock::time_point answeredAt() const { return FAnsweredAt.load(); }

private:
    void run() {
        QByteArray pending;
        while (!FStop) {
            pending += FPair.readFrame(20, 0);
            if (pending.size() < RequestBytes)
                continue;
            pending.remove(0, RequestBytes);
            FPair.write(FAnswer);
            FAnsweredAt = Clock::now();
        }
    }

    PtyPair &FPair;
    QByteArray FAnswer;
    std::atomic<bool> FStop{false};
    std::atomic<Clock::time_point> FAnsweredAt{};
    std::thread FThread;
};

} // namespace

int main() {
    const double wireMs = (RequestBytes + AnswerBytes) * 10 * 1000.0 / Speed;
    std::printf("function 3, %d registers, %d baud: %d + %d bytes on the wire, limit %.2f ms\n",
                Registers, Speed, RequestBytes, AnswerBytes, wireMs);
    std::printf("%10s %6s %14s %14s %14s %18s\n", "timeout", "reads", "mean ms/read", "min ms",
                "max ms", "answer in after ms");
    for (const int timeoutMs : {200, 50, 20}) {
        PtyPair pair;
        InstantDevice device(pair);
        TModbusRTU rtu(pair.portName());
        if (!rtu.DoOpenPort() || !rtu.DoSetupPort({10, Speed, 0, 1}, timeoutMs)) {
            std::printf("cannot open %s\n", qPrintable(GetModbusErrorText()));
            return 1;
        }
        const int reads = 2000 / timeoutMs;
        double total = 0, least = 1e9, most = 0, answered = 0;
        for (int i = 0; i < reads; ++i) {
            TRegisters values;
            const auto start = Clock::now();
            if (!rtu.ReadRegisters(10, 999, Registers, values)) {
                std::printf("read failed: %s\n", qPrintable(GetModbusErrorText()));
                return 1;
            }
            const double ms = msSince(start);
            answered +=
                std::chrono::duration<double, std::milli>(device.answeredAt() - start).count();
            total += ms;
            least = std::min(least, ms);
            most = std::max(most, ms);
        }
        std::printf("%7d ms %6d %14.2f %14.2f %14.2f %18.3f\n", timeoutMs, reads, total / reads,
                    least, most, answered / reads);
        rtu.DoClosePort();
    }
    return 0;
}
