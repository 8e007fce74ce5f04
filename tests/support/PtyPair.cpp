/*
 * Gives tests a pseudo-terminal pair and a thread that plays the device on its master side.
 * PtyPair ends a frame by silence, not by length, and writes whole buffers through a non-blocking
 * descriptor. PtyResponder loops over it: it gathers a request until the CRC fits, records it,
 * passes it to the handler and writes back the answer. The recorded requests are shared with the
 * caller under FLock.
 */
#include "tests/support/PtyPair.h"

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) {
        FMaster = FSlave = -1;
        return;
    }
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(FSlave, F_SETFD, FD_CLOEXEC);
    FPortName = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    if (FMaster >= 0)
        ::close(FMaster);
    if (FSlave >= 0)
        ::close(FSlave);
}

void PtyPair::closeMaster() {
    if (FMaster >= 0)
        ::close(FMaster);
    // -1 keeps the destructor from closing the same number again, which by then may belong to
    // another file.
    FMaster = -1;
}

QByteArray PtyPair::readFrame(int timeoutMs, int idleMs) {
    QByteArray frame;
    int wait = timeoutMs;
    for (;;) {
        pollfd p{FMaster, POLLIN, 0};
        // A time-out and a poll error both end the frame with what has come so far, empty if
        // nothing did.
        if (::poll(&p, 1, wait) <= 0)
            return frame;
        char buffer[1024];
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n <= 0)
            return frame;
        frame.append(buffer, n);
        // The long wait is for the first bytes only: with 20 and 5, a frame may take 20 ms to
        // begin and ends after 5 ms of silence.
        wait = idleMs;
    }
}

bool PtyPair::write(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, bytes.size() - done);
        // A full terminal buffer makes the write fail; wait up to a second for room, then go on
        // from the same offset.
        if (n < 0) {
            pollfd p{FMaster, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            continue;
        }
        done += n;
    }
    return true;
}

PtyResponder::PtyResponder(PtyPair &pair, Handler handler)
    : FPair(pair)
    , FHandler(std::move(handler))
    , FThread([this] { run(); }) {}

PtyResponder::~PtyResponder() {
    // FStop is looked at only between requests, so the join waits for the current read and for a
    // handler that is running.
    FStop = true;
    FThread.join();
}

QList<QByteArray> PtyResponder::received() const {
    const std::lock_guard locker(FLock);
    return FReceived;
}

void PtyResponder::clearReceived() {
    const std::lock_guard locker(FLock);
    FReceived.clear();
}

void PtyResponder::run() {
    while (!FStop) {
        // A request goes out in one write; 5 ms of silence ends it well
        // before any time-out the tests use. Through a line pacer starved of
        // time on a loaded machine it may pause inside: one that does not
        // end in its CRC yet is not answered in pieces.
        QByteArray request = FPair.readFrame(20, 5);
        if (request.isEmpty())
            continue;
        // Four bytes are the shortest frame: address, function and two of CRC. When 100 ms bring
        // nothing more, the request goes to the handler as it is.
        while (request.size() < 4 || withCrc(request.chopped(2)) != request) {
            const QByteArray rest = FPair.readFrame(100, 5);
            if (rest.isEmpty())
                break;
            request += rest;
        }
        {
            const std::lock_guard locker(FLock);
            FReceived.append(request);
        }
        // The handler runs on this thread with FLock released, so it may call received() itself.
        // An empty answer plays a silent device.
        const QByteArray answer = FHandler(request);
        if (!answer.isEmpty())
            FPair.write(answer);
    }
}
