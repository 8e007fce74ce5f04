#pragma once

#include "cli/CliOptions.h"

// pidcfg check: the link check of one device (--count reads of its live
// readings), with a progress bar on standard error when that is a terminal.
// Prints the figures and the advice (a table for people, or one JSON object);
// the log gets them too. Ctrl+C or SIGTERM stops it after the read in
// progress and prints what was measured (status 130). Status 0 when every
// read was answered, else 1.
int RunCheck(const TCliOptions &Options);
