#include "sim/SimRtuLine.h"

#include "sim/SimRequestLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int baudOf(speed_t code) {
    static const struct {
        speed_t code;
        int baud;
    } table[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},    {B9600, 9600},
                 {B19200, 19200},   {B38400, 38400},   {B57600, 57600},  {B115200, 115200},
                 {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto &entry : table) {
        if (entry.code == code)
            return entry.baud;
    }
    return 0;
}

QString systemError(const char *what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

SimRtuLine::SimRtuLine(SimDeviceList devices, QObject *parent)
    : QObject(parent)
    , FDevices(std::move(devices))
    , FGap(new QTimer(this))
    , FPace(std::make_shared<SimRtuPace>()) {
    FGap->setSingleShot(true);
    FGap->setTimerType(Qt::PreciseTimer);
    connect(FGap, &QTimer::timeout, this, &SimRtuLine::frameEnded);
}

SimRtuLine::~SimRtuLine() {
    delete FNotifier;
    if (FSlave >= 0)
        ::close(FSlave);
    if (FMaster >= 0)
        ::close(FMaster);
}

bool SimRtuLine::available() {
    return true;
}

bool SimRtuLine::open(QString *error) {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
        if (error)
            *error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    FSlavePath = QString::fromLocal8Bit(::ptsname(FMaster));
    FSlave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY);
    if (FSlave < 0) {
        if (error)
            *error = systemError("cannot open the slave side");
        return false;
    }
    // Raw 8-bit line at the factory speed until the master sets its own.
    termios tio{};
    ::tcgetattr(FSlave, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(FSlave, TCSANOW, &tio);
    keepParityRequestsWorking();
    FNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read);
    connect(FNotifier, &QSocketNotifier::activated, this, &SimRtuLine::readable);
    return true;
}

bool SimRtuLine::lineSettings(int *speed, int *stopBits) const {
    termios tio{};
    if (FSlave < 0 || ::tcgetattr(FSlave, &tio) != 0)
        return false;
    *speed = baudOf(::cfgetospeed(&tio));
    *stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

// The pseudo-terminal driver drops PARENB, and Linux then refuses with EINVAL
// a tcsetattr whose only request was even parity, as nothing would change.
// A real serial port takes it, so the master's port set-up would fail here
// only. With CMSPAR raised on the line (it means nothing to a pseudo-terminal
// and reads as no parity), the master's request always clears it, changes
// something and goes through. Raised again after every frame.
void SimRtuLine::keepParityRequestsWorking() {
    termios tio{};
    if (::tcgetattr(FSlave, &tio) == 0 && !(tio.c_cflag & CMSPAR)) {
        tio.c_cflag |= CMSPAR;
        ::tcsetattr(FSlave, TCSANOW, &tio);
    }
}

void SimRtuLine::readable() {
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(FMaster, chunk, sizeof chunk);
        if (n <= 0)
            break;
        FBuffer.append(chunk, int(n));
        // An adapter without echo suppression hands the master its own bytes back.
        if (FPace->echo)
            send(QByteArray(chunk, int(n)));
    }
    // A frame ends with a pause of 3.5 characters; on a pseudo-terminal the
    // bytes come at once, so a few milliseconds are plenty at every speed.
    int speed = 9600, stopBits = 1;
    lineSettings(&speed, &stopBits);
    const int charUs = speed > 0 ? 11 * 1000000 / speed : 1200;
    FGap->start(qMax(3, (35 * charUs / 10 + 999) / 1000));
}

void SimRtuLine::frameEnded() {
    const QByteArray frame = FBuffer;
    FBuffer.clear();
    handleFrame(frame);
    keepParityRequestsWorking();
}

void SimRtuLine::handleFrame(const QByteArray &frame) {
    int speed = 0, stopBits = 0;
    if (!lineSettings(&speed, &stopBits))
        return;
    // A device hears the master only at its own speed and stop bits.
    const auto hears = [speed, stopBits](const SimLineSettings &line, quint8) {
        return line.speed == speed && line.stopBits == stopBits;
    };
    simRtuHandleFrame(FDevices, frame, hears, FLog, QStringLiteral("rtu"),
                      QStringLiteral("rtu %1/%2").arg(speed).arg(stopBits), this, FPace,
                      [this](const QByteArray &bytes) { send(bytes); });
}

void SimRtuLine::send(const QByteArray &bytes) {
    // The master side never blocks for long: the slave's input queue takes a
    // few kilobytes and nobody sends more than a frame at a time.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}
