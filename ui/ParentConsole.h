#pragma once

// The window program's --help and option errors go to the console it was
// started from. On Windows a window program has no standard output of its
// own: it borrows its parent's console (cmd, PowerShell) when there is one.
// Elsewhere, and when the output is redirected, nothing changes.
void UseParentConsole();
