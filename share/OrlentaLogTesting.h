#pragma once

#include "share/LogRotateTesting.h"

#include <QtGlobal>

// Seams of the program log for its tests.

// The clock that paces the daily size check, in milliseconds; only differences
// count. nullptr restores the steady clock of the machine.
using TLogUptimeClock = qint64 (*)();
void SetLogUptimeClock(TLogUptimeClock clock);
// The retry pauses the log passes to RotateLog; {} restores the real ones.
void SetLogRotationTiming(const TRotationTiming &timing);
