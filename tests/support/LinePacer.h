#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A serial line with the pace of a real one, between two pseudo-terminals
// (which otherwise hand bytes over at once). The master under test opens
// portName(); the pacer carries its bytes to the device's terminal and the
// device's bytes back, each byte handed on only when it would have been
// received on a real line: 10 bits a character (unless told otherwise) at
// the speed the master set on its port. The master's speed and stop bits are
// carried over to the device's terminal, where a simulator looks for them; a
// pseudo-terminal keeps no parity, so a line with a parity bit says so with
// bitsPerCharacter (11 for 8E1).
class LinePacer {
public:
    // devicePath: the terminal a device listens on (the slave side of its
    // pair; the device works the master side).
    explicit LinePacer(const QString &devicePath, int bitsPerCharacter = 10);
    ~LinePacer();
    LinePacer(const LinePacer &) = delete;
    LinePacer &operator=(const LinePacer &) = delete;

    bool isOpen() const { return FDevice >= 0 && FMaster >= 0; }
    QString portName() const { return FPortName; }
    // The device's turnarounds since the last call, in nanoseconds: from the
    // moment the last byte of a request was handed to the device to the
    // moment the first byte of its answer came back.
    std::vector<std::int64_t> takeTurnarounds();

    // One request and its answer as the line saw them, in nanoseconds of the
    // monotonic clock: when the master's first byte came to the line, and
    // when the last byte back was handed to the master (-1 while none has
    // been). Bytes the master sends after an answer has begun start the next
    // exchange.
    struct Exchange {
        std::int64_t requestAt;
        std::int64_t answeredAt = -1;
    };
    // The exchanges since the last call, the last one perhaps still going.
    std::vector<Exchange> takeExchanges();

private:
    void run();

    int FMaster = -1; // our pair, the master's side
    int FSlave = -1;  // kept open: the speed set by the master is read here
    int FDevice = -1;
    QString FPortName;
    int FBitsPerCharacter;
    std::atomic<bool> FStop{false};
    std::mutex FRecordLock; // the turnarounds and the exchanges
    std::vector<std::int64_t> FTurnarounds;
    std::vector<Exchange> FExchanges;
    std::thread FThread;
};
