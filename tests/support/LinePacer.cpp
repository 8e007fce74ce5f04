/*
 * Relays bytes between two pseudo-terminals on a thread of its own, holding each byte back until a
 * line at the master's speed would have delivered it. A pass of run() sleeps until a byte is due
 * or input appears, reads new bytes into the lane of their direction, then writes out those whose
 * time has come. The lanes belong to that thread alone; the turnarounds and exchanges it records
 * are shared with the caller under FRecordLock, and the take functions empty them.
 */
#include "tests/support/LinePacer.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using Nanos = std::int64_t;

Nanos now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nanoseconds one character occupies the line: 10 bits at 9600 baud give 10 * 1000000000 / 9600 =
// 1041666. A speed code that is not in the table is timed as 9600.
Nanos characterTime(speed_t code, int bits) {
    static constexpr struct {
        speed_t code;
        int baud;
    } speeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},    {B9600, 9600},
                  {B19200, 19200},   {B38400, 38400},   {B57600, 57600},  {B115200, 115200},
                  {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto &s : speeds) {
        if (s.code == code)
            return Nanos(bits) * 1000000000 / s.baud;
    }
    return Nanos(bits) * 1000000000 / 9600;
}

// One direction of the line: the bytes in flight and when each arrives.
struct Lane {
    int from;
    int to;
    std::deque<std::pair<Nanos, char>> inFlight;
    Nanos lineFreeAt = 0;

    // Returns whether any byte came.
    bool take(Nanos at, Nanos character) {
        char buffer[512];
        // any turns true only after a pass that read something, so a first read that finds nothing
        // returns false and a later one true.
        for (bool any = false;; any = true) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n <= 0)
                return any;
            for (ssize_t i = 0; i < n; ++i) {
                // A byte goes out once the one before it is through.
                lineFreeAt = std::max(lineFreeAt, at) + character;
                // On a line idle at time 0 with 1041666 ns a character, three bytes read together
                // are due at 1041666, 2083332 and 3124998.
                inFlight.emplace_back(lineFreeAt, buffer[i]);
            }
        }
    }

    // Returns how many bytes went.
    qsizetype deliver(Nanos at) {
        QByteArray due;
        // Due times only rise along the queue, so checking the front is enough.
        while (!inFlight.empty() && inFlight.front().first <= at) {
            due.append(inFlight.front().second);
            inFlight.pop_front();
        }
        for (qsizetype done = 0; done < due.size();) {
            const ssize_t n = ::write(to, due.constData() + done, size_t(due.size() - done));
            // A full terminal buffer or an interrupted call counts as no progress and is tried
            // again; another error gives up the bytes already taken off the queue.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return 0;
            done += std::max<ssize_t>(n, 0);
        }
        return due.size();
    }

    // -1 marks an empty lane, which run() leaves out when it works out its sleep.
    Nanos nextDue() const { return inFlight.empty() ? -1 : inFlight.front().first; }
};

void makeRaw(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

// Speed and stop bits as the master last set them, carried over to the
// device's side; returns the speed.
speed_t followMaster(int masterSide, int deviceSide) {
    termios line{};
    termios device{};
    if (::tcgetattr(masterSide, &line) != 0 || ::tcgetattr(deviceSide, &device) != 0)
        return B9600;
    const speed_t speed = ::cfgetospeed(&line);
    const tcflag_t stopBits = line.c_cflag & CSTOPB;
    // Called each time master input arrives, so the device's terminal is set only when something
    // differs.
    if (::cfgetospeed(&device) != speed || (device.c_cflag & CSTOPB) != stopBits) {
        ::cfsetispeed(&device, speed);
        ::cfsetospeed(&device, speed);
        device.c_cflag = (device.c_cflag & ~CSTOPB) | stopBits;
        ::tcsetattr(deviceSide, TCSANOW, &device);
    }
    return speed;
}

} // namespace

LinePacer::LinePacer(const QString &devicePath, int bitsPerCharacter)
    : FBitsPerCharacter(bitsPerCharacter) {
    char name[256] = {};
    if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
        FMaster = FSlave = -1;
        return;
    }
    FPortName = QString::fromLocal8Bit(name);
    FDevice = ::open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FDevice < 0)
        return;
    // Close-on-exec keeps child processes started by a test from inheriting these ends and holding
    // the line open after the destructor.
    for (const int fd : {FMaster, FSlave, FDevice})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    // Outside raw mode a terminal echoes input and translates carriage returns, which would damage
    // binary frames.
    makeRaw(FSlave);
    makeRaw(FDevice);
    // The thread starts last, when its descriptors are ready; after a failed open it does not run
    // and isOpen() is false.
    FThread = std::thread([this] { run(); });
}

LinePacer::~LinePacer() {
    // The thread must end before the descriptors are closed, because run() uses them until it sees
    // FStop.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    for (const int fd : {FMaster, FSlave, FDevice}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LinePacer::run() {
    Lane toDevice{FMaster, FDevice, {}, 0};
    Lane toMaster{FDevice, FMaster, {}, 0};
    Nanos character = characterTime(followMaster(FSlave, FDevice), FBitsPerCharacter);
    Nanos requestEnded = -1; // until the device's answer begins
    while (!FStop) {
        Nanos wait = 20000000; // FStop is looked at least this often
        const Nanos at = now();
        for (const Lane *lane : {&toDevice, &toMaster}) {
            // An overdue byte gives a wait of 0; ppoll rejects a negative time-out.
            if (lane->nextDue() >= 0)
                wait = std::min(wait, std::max<Nanos>(lane->nextDue() - at, 0));
        }
        pollfd fds[] = {{FMaster, POLLIN, 0}, {FDevice, POLLIN, 0}};
        const timespec timeout{time_t(wait / 1000000000), long(wait % 1000000000)};
        const int ready = ::ppoll(fds, 2, &timeout, nullptr);
        // The clock is read again after the sleep, so bytes that came due meanwhile go out in this
        // pass.
        const Nanos then = now();
        // The master sets its line before it sends: the request goes at the
        // new speed, and the device finds it on its side before the request.
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            character = characterTime(followMaster(FSlave, FDevice), FBitsPerCharacter);
            if (toDevice.take(then, character)) {
                const std::lock_guard lock(FRecordLock);
                // A request read in several pieces stays one exchange: a new one opens only once
                // the last has an answer time.
                if (FExchanges.empty() || FExchanges.back().answeredAt >= 0)
                    FExchanges.push_back({then});
            }
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // Only the first bytes of an answer count; the reset to -1 keeps the rest of it from
            // adding further turnarounds.
            if (requestEnded >= 0) {
                const std::lock_guard lock(FRecordLock);
                FTurnarounds.push_back(then - requestEnded);
                requestEnded = -1;
            }
            toMaster.take(then, character);
        }
        // A device that has gone leaves its terminal hung up; the pause keeps
        // the loop from spinning until the pacer goes too.
        if (ready > 0 && ((fds[0].revents | fds[1].revents) & POLLHUP))
            ::usleep(1000);
        // Set whenever the lane runs dry after a delivery, so for a request that comes in pieces
        // the last piece decides.
        if (toDevice.deliver(then) > 0 && toDevice.inFlight.empty())
            requestEnded = then;
        if (toMaster.deliver(then) > 0) {
            const std::lock_guard lock(FRecordLock);
            // Each delivery overwrites the time, leaving that of the answer's last byte. Bytes
            // sent before any request have no exchange to belong to.
            if (!FExchanges.empty())
                FExchanges.back().answeredAt = then;
        }
    }
}

std::vector<std::int64_t> LinePacer::takeTurnarounds() {
    const std::lock_guard lock(FRecordLock);
    return std::exchange(FTurnarounds, {});
}

std::vector<LinePacer::Exchange> LinePacer::takeExchanges() {
    const std::lock_guard lock(FRecordLock);
    return std::exchange(FExchanges, {});
}
