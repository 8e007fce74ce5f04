#pragma once

#include <QStringList>

// Seam of the serial port listing for its tests.

// Where the listing thread takes the captions of the ports from, unfiltered
// and unsorted; nullptr restores the system's list. It may throw like the
// system's would. Set it while no listing runs.
using TPortCaptionSource = QStringList (*)();
void SetPortCaptionSource(TPortCaptionSource source);
