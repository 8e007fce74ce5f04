#pragma once

#include "app/connection/ConnectionChoice.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the command line asks of the program. The configurator needs no
// arguments; --port adds serial ports that the system does not list (a
// simulator's pseudo-terminal, a port behind an unusual driver).
struct TCommandLine {
    // The ports of --port as the port list shows them, in the order given.
    QList<TPortEntry> Ports;
    // Help or version printed, or an error: main prints Output and returns
    // ExitCode without opening a window.
    bool Exit = false;
    int ExitCode = 0;
    QString Output;
};

// Parses the arguments (the program name first).
TCommandLine ParseCommandLine(const QStringList &Arguments);

// The port list's caption of a port named on the command line.
QString CommandLinePortCaption(const QString &Port);
