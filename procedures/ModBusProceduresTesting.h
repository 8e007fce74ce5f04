#pragma once

// Seam of the device exchange threads for their tests.

// The pause after each failed read of TReadConfigAfterRebootThread, in
// milliseconds (1000 unless a test sets it), so tests need not wait ten
// seconds for a device that never answers.
void SetRebootRetryPause(int Ms);

// How long TReadConfigAfterRebootThread keeps trying (30000 ms unless a test
// sets it); it always makes at least MaxAttempts reads.
void SetRebootWaitLimit(int Ms);
