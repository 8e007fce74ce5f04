// The RTU side of the simulator is the master side of a pseudo-terminal,
// which Windows does not have: there the simulator serves Modbus TCP only,
// and the Windows programs meet an RTU device through a COM port that leads
// to a simulator on a POSIX system (under Wine, a dosdevices link to its
// pseudo-terminal).

#include "sim/SimRtuLine.h"

#include <QTimer>

SimRtuLine::SimRtuLine(SimDeviceList devices, QObject *parent)
    : QObject(parent)
    , FDevices(std::move(devices))
    , FGap(new QTimer(this))
    , FPace(std::make_shared<SimRtuPace>()) {}

SimRtuLine::~SimRtuLine() = default;

bool SimRtuLine::available() {
    return false;
}

bool SimRtuLine::open(QString *error) {
    if (error)
        *error = QStringLiteral("Modbus RTU needs a pseudo-terminal, which this system does not "
                                "have; serve Modbus TCP (--tcp)");
    return false;
}

bool SimRtuLine::lineSettings(int *, int *) const {
    return false;
}
