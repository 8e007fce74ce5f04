#pragma once

#include "cli/CliOptions.h"

// pidcfg scan: runs the segment scan, with a progress bar on standard error
// when that is a terminal, and prints the devices found. Ctrl+C or SIGTERM
// stops the scan at its next probe; what was found so far is still printed
// (status 130). Status 1 when the port cannot be opened or nothing answered.
int RunScan(const TCliOptions &Options);
