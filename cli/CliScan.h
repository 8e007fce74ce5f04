#pragma once

#include "cli/CliOptions.h"

// pidcfg scan: runs the segment scan, with a progress bar on standard error
// when that is a terminal, and prints the devices found; then, on standard
// error, the summary per line setting and, when nothing was found, the
// likely reason. Ctrl+C or SIGTERM stops the scan at its next probe; what was
// found so far is still printed (status 130). A line that cannot be used (the
// gateway refused the connection, or never answered the first probes) stops
// the scan with its reason, status 1; so does finding nothing.
int RunScan(const TCliOptions &Options);
