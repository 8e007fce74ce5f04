#pragma once

#include "cli/CliOptions.h"

// pidcfg watch: the live readings of each device, one round over the
// addresses every interval, a row per sample out at once. A failed sample is
// a row with the error; the run goes on. Without --count it runs until
// Ctrl+C or SIGTERM, which end it after the sample in progress with status 0.
// With --count, status 1 when no sample at all succeeded.
int RunWatch(const TCliOptions &Options);
