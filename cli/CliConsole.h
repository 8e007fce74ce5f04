#pragma once

// pidcfg's console, the one place that knows the system's: the text pidcfg
// prints is UTF-8 with "\n" line ends on every system.

// Called once at start. On Windows the console shows UTF-8 (its output code
// page), and standard output and error are binary, so that neither the C
// library turns "\n" into "\r\n" in files and pipes nor a Russian letter
// meets the ANSI code page. Elsewhere the terminal takes UTF-8 as it is.
void SetUpConsole();

// Whether standard error is a terminal or console window (progress lines go
// there only then).
bool StandardErrorIsConsole();
