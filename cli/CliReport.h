#pragma once

#include "cli/CliOptions.h"

// pidcfg report: reads one device (and, with --compare, a settings file) and
// writes its service report to -o, HTML or PDF by the extension. The file is
// written whole or not at all; a device that does not answer leaves no file
// (its Modbus error on standard error, status 1).
int RunReport(const TCliOptions &Options);
