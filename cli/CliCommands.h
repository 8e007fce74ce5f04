#pragma once

#include "cli/CliOptions.h"

// Runs a parsed command and returns the exit status: 0 when everything
// succeeded, 1 when a device, a file or a difference says otherwise, 2 for a
// --set that the settings description refuses (nothing is sent then).
int RunCliCommand(const TCliOptions &Options);
