#ifndef _WIN32

#include "modbus/serial/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

struct SpeedCode {
    std::uint32_t baudRate;
    speed_t code;
};

constexpr SpeedCode speedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};

int fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Reports a failure with the given error code as the last system error.
bool fail(int error) {
    errno = error;
    return false;
}

// Raw, 8-bit clean input and output with no flow control by characters (the
// XON/XOFF bytes are ordinary data in Modbus frames). Reads never block in
// the driver (VMIN = VTIME = 0): time-outs are ours, done with poll. The
// line settings (speed, parity, stop bits, byte size) are left alone.
void makeRaw(termios &t) {
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

bool sameTermios(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Milliseconds left until the deadline, rounded up so that poll never spins
// on a remainder below one millisecond; -1 waits without limit.
int msLeft(bool limited, Clock::time_point deadline) {
    if (!limited)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Nothing moved although poll said ready: the other end has gone (a hung-up
// line); waiting on would only spin until the deadline.
bool hungUp(const pollfd &p) {
    return p.revents & (POLLHUP | POLLERR);
}

// The slave side of a Unix 98 pseudo-terminal (/dev/pts/N), by its driver's
// major numbers.
bool isPseudoTerminal(int handle) {
    struct stat s {};
    if (::fstat(handle, &s) != 0 || !S_ISCHR(s.st_mode))
        return false;
    const unsigned int driver = major(s.st_rdev);
    return driver >= 136 && driver <= 143;
}

// Whether the terminal holds the wanted settings except for its parity bits.
bool sameButParity(const termios &held, const termios &wanted) {
    constexpr tcflag_t parityBits = PARENB | PARODD | CMSPAR;
    return held.c_iflag == wanted.c_iflag && held.c_oflag == wanted.c_oflag &&
           held.c_lflag == wanted.c_lflag &&
           (held.c_cflag & ~parityBits) == (wanted.c_cflag & ~parityBits) &&
           ::cfgetospeed(&held) == ::cfgetospeed(&wanted) &&
           ::cfgetispeed(&held) == ::cfgetispeed(&wanted);
}

// Waits for the descriptor to take bytes and writes until all are out or
// the deadline passes.
template <typename Transfer>
bool transferUntil(int handle, short events, std::size_t size, std::uint32_t totalMs,
                   std::size_t &done, Transfer transfer) {
    done = 0;
    const bool limited = totalMs > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    while (done < size) {
        const int wait = msLeft(limited, deadline);
        if (wait == 0)
            break;
        pollfd p{handle, events, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        const ssize_t n = transfer(done);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0)
            return false;
        if (n == 0 && hungUp(p)) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool isPortName(const std::string &fileName) {
    return !fileName.empty() && std::none_of(fileName.begin(), fileName.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string &fileName) {
    close();
    const int handle = ::open(fileName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return false;
    // Two guards, because TIOCEXCL alone does not stop a privileged process
    // from opening the line again: the lock covers every open file of this
    // port that asks for it, ours included. A taken lock reads as a busy
    // device, which is what the user needs to hear.
    termios current{};
    int error = 0;
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::ioctl(handle, TIOCEXCL) != 0 || ::tcgetattr(handle, &current) != 0)
        error = errno;
    if (error == 0) {
        termios raw = current;
        makeRaw(raw);
        if (!sameTermios(raw, current) && ::tcsetattr(handle, TCSANOW, &raw) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(handle);
        return fail(error);
    }
    FHandle = handle;
    return true;
}

void SerialPort::close() {
    if (!isOpen())
        return;
    // The exclusive flag belongs to the terminal, not to our descriptor; it
    // would outlive us wherever someone else keeps the line open.
    ::ioctl(fd(FHandle), TIOCNXCL);
    ::close(fd(FHandle));
    FHandle = InvalidHandle;
}

bool SerialPort::getState(LineState &state) {
    termios t{};
    if (::tcgetattr(fd(FHandle), &t) != 0)
        return false;
    state.baudRate = 0;
    const speed_t speed = ::cfgetospeed(&t);
    for (const SpeedCode &s : speedCodes) {
        if (s.code == speed)
            state.baudRate = s.baudRate;
    }
    if (!(t.c_cflag & PARENB))
        state.parity = 0;
    else if (t.c_cflag & CMSPAR)
        state.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        state.parity = (t.c_cflag & PARODD) ? 1 : 2;
    state.stopBits = (t.c_cflag & CSTOPB) ? TwoStopBits : OneStopBit;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        state.byteSize = 5;
        break;
    case CS6:
        state.byteSize = 6;
        break;
    case CS7:
        state.byteSize = 7;
        break;
    default:
        state.byteSize = 8;
        break;
    }
    return true;
}

bool SerialPort::setState(const LineState &state) {
    termios t{};
    if (::tcgetattr(fd(FHandle), &t) != 0)
        return false;
    const SpeedCode *speed = nullptr;
    for (const SpeedCode &s : speedCodes) {
        if (s.baudRate == state.baudRate)
            speed = &s;
    }
    // Values the line cannot take are refused as the Windows driver refuses
    // them, with an invalid-argument error (POSIX has no 1.5 stop bits).
    if (!speed || state.parity > 4 || state.stopBits == OneHalfStopBits || state.stopBits > 2 ||
        state.byteSize < 5 || state.byteSize > 8)
        return fail(EINVAL);
    if (::cfsetispeed(&t, speed->code) != 0 || ::cfsetospeed(&t, speed->code) != 0)
        return false;
    constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= sizes[state.byteSize - 5];
    if (state.parity != 0)
        t.c_cflag |= PARENB;
    if (state.parity == 1 || state.parity == 3)
        t.c_cflag |= PARODD;
    if (state.parity >= 3)
        t.c_cflag |= CMSPAR;
    if (state.stopBits == TwoStopBits)
        t.c_cflag |= CSTOPB;
    if (::tcsetattr(fd(FHandle), TCSANOW, &t) == 0)
        return true;
    // A pseudo-terminal has no line and so no parity: the kernel drops the
    // parity bit of every setting, and when that leaves nothing changed the
    // whole call is refused, although the terminal holds all the rest. There
    // the port is as good as it can be; a real port that drops a setting
    // still refuses it.
    const int error = errno;
    termios held{};
    if (error == EINVAL && isPseudoTerminal(fd(FHandle)) && ::tcgetattr(fd(FHandle), &held) == 0 &&
        sameButParity(held, t))
        return true;
    return fail(error);
}

bool SerialPort::getTimeouts(Timeouts &timeouts) {
    if (!isOpen())
        return fail(EBADF);
    timeouts = FTimeouts;
    return true;
}

bool SerialPort::setTimeouts(const Timeouts &timeouts) {
    if (!isOpen())
        return fail(EBADF);
    FTimeouts = timeouts;
    return true;
}

bool SerialPort::write(const std::uint8_t *data, std::size_t size, std::size_t &written) {
    const int handle = fd(FHandle);
    const std::uint32_t total = FTimeouts.writeTotalConstant +
                                FTimeouts.writeTotalMultiplier * static_cast<std::uint32_t>(size);
    return transferUntil(handle, POLLOUT, size, total, written, [&](std::size_t done) {
        return ::write(handle, data + done, size - done);
    });
}

bool SerialPort::read(std::uint8_t *data, std::size_t size, std::uint32_t waitMs,
                      std::size_t &received) {
    received = 0;
    const int handle = fd(FHandle);
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        pollfd p{handle, POLLIN, 0};
        const int ready = ::poll(&p, 1, msLeft(true, deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0;
        const ssize_t n = ::read(handle, data, size);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (hungUp(p))
            return fail(EIO);
    }
}

bool SerialPort::discardInput() {
    return ::tcflush(fd(FHandle), TCIFLUSH) == 0;
}

namespace {
// strerror_r comes in two flavours (GNU returns the text, XSI fills the
// buffer); these overloads take whichever the C library declares.
[[maybe_unused]] std::string errorText(const char *text, const char *) {
    return text;
}
[[maybe_unused]] std::string errorText(int rc, const char *buffer) {
    return rc == 0 ? buffer : "Unknown error";
}
} // namespace

std::string lastSystemErrorText() {
    const int error = errno;
    char buffer[256] = {};
    return errorText(::strerror_r(error, buffer, sizeof buffer), buffer);
}

} // namespace serial

#endif
