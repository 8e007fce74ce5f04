#pragma once

// The command-line language of both programs, the window and pidcfg: options
// --name (a one-letter name is -n), a short form for some (-p for --port), a
// value after a blank or an equals sign (--port=/dev/pts/3), "--" before
// positional arguments that start with a dash; the help's option lines; the
// error a bad command line raises. The texts are Russian, as the programs'.

#include "share/Exceptions.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Bad input on the command line. The message names the culprit; the program
// prints it and ends with status 2 before anything else happens.
CONFIGURATOR_EXCEPTION(EUsageError, Exception)

// One option. An option that serves several commands with different help
// texts has a row for each, offered to its own commands.
struct TOptionRow {
    // The long name; a one-letter name is a short option alone ("o": -o).
    QString Name;
    // The short form of a long name ('p': -p for --port); null for none.
    QChar Short;
    // What the help calls the value ("PATH"); empty for a flag.
    QString ValueName;
    QString Help;
    // Takes the option's value (empty for a flag); Option names it as the
    // messages do ("--port"). Raises EUsageError for a bad value. Empty for
    // the help option, which ends the parsing.
    std::function<void(const QString &Option, const QString &Value)> Apply;
    // False for an option of another command: it is refused by name.
    bool Offered = true;
};

struct TParsedArguments {
    QStringList Positional;
    // The help option came; nothing after it was read.
    bool Help = false;
};

// Reads Arguments (what follows the program name, and the command if there is
// one) against Rows, applying each option in the order given. Command names
// the command in the refusal of an option that is not offered. Raises
// EUsageError: an unknown option, one of another command, a missing value, a
// value given to a flag.
TParsedArguments ParseArguments(const QStringList &Arguments, const QList<TOptionRow> &Rows,
                                const QString &Command = {});

// "--port" or "-o": the option as the messages name it.
QString OptionText(const TOptionRow &Row);

// The lines of the offered options for a help text, "  -p, --port PATH  ...".
QString OptionsHelp(const QList<TOptionRow> &Rows);
