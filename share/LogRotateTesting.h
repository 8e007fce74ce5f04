#pragma once

#include "share/LogRotate.h"

// Seams of the log rotation for its tests and for the log's own seams.

// The pauses of a rotation. The log always uses the defaults; tests shorten
// them so that failing deletes and archive attempts do not cost seconds.
struct TRotationTiming {
    int RetryAttempts = 3;        // retries of a delete or rename after the first try
    int RetryDelayMs = 1000;      // pause between those tries
    int ArchivePauseStepMs = 300; // archive attempt n failing pauses n times this
};

// RotateLog with the given pauses.
void RotateLog(const QString &fileName, qint64 maxLogSize, int maxArchives,
               const TRotationTiming &timing);
