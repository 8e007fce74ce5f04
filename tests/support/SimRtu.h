#pragma once

// The simulator in process plays its RTU devices on a pseudo-terminal, which
// Windows does not have. There the cases over RTU (rows whose tag names RTU,
// or a whole test function that says so) are skipped; the Windows build meets
// a device over RTU through a COM port instead (tst_win_serial).

#include "sim/SimRtuLine.h"

#include <QtTest>

inline bool rtuRowWithoutSimulator() {
    return !SimRtuLine::available() &&
           QByteArray(QTest::currentDataTag()).toLower().contains("rtu");
}

#define SKIP_WITHOUT_SIM_RTU()                                                                     \
    do {                                                                                           \
        if (!SimRtuLine::available())                                                              \
            QSKIP("no pseudo-terminal for the simulator's RTU line on this system");               \
    } while (false)

#define SKIP_RTU_ROW_WITHOUT_SIM()                                                                 \
    do {                                                                                           \
        if (rtuRowWithoutSimulator())                                                              \
            QSKIP("no pseudo-terminal for the simulator's RTU line on this system");               \
    } while (false)
