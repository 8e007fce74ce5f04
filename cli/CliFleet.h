#pragma once

#include "cli/CliOptions.h"

// pidcfg fleet: the manifest's rows over their lines, a row printed as each
// finishes, the summary on standard error. 0 when every row is done and
// verified (now or by an earlier run), 1 otherwise, 2 for a manifest or
// journal refused before anything was sent, InterruptedStatus after a signal.
int RunFleetCommand(const TCliOptions &Options);

// pidcfg assign: a row per controller (version, new address, outcome) and
// per address passed by. 0 when the list was worked through, or --no-wait
// assigned the controller present; 1 after a failure or with no controller.
int RunAssignCommand(const TCliOptions &Options);
