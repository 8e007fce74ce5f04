/*
 * Turns the argument list into either port entries or a text with an exit code. The option
 * handlers only collect values into locals; what they mean is decided after parsing, in a fixed
 * order: help, stray argument, version, ports. So --help wins over --version, and a stray argument
 * is an error even next to --version.
 */
#include "ui/CommandLine.h"

#include "app/common/CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Read before the application exists: the program is named after its file.
QString ProgramName(const QStringList &Arguments) {
    // value(0) gives an empty string for an empty list, which then leads to the fixed name.
    const QString name = QFileInfo(Arguments.value(0)).fileName();
    return name.isEmpty() ? QStringLiteral("pid-configurator") : name;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &Arguments) {
    TCommandLine result;
    QStringList ports;
    bool version = false;
    // The handlers write to ports and version by reference. Help has no handler, as the parser
    // reports it in parsed.Help.
    const QList<TOptionRow> rows{
        {QStringLiteral("port"), QLatin1Char('p'), QStringLiteral("PATH"),
         QStringLiteral("добавить в список портов последовательный порт, которого нет в списке "
                        "системы (например, псевдотерминал /dev/pts/3); можно повторять"),
         [&](const QString &, const QString &Value) {
             ports << Value;
         }},
        {QStringLiteral("help"), QLatin1Char('h'), {}, QStringLiteral("эта справка"), {}},
        {QStringLiteral("version"),
         {},
         {},
         QStringLiteral("версия программы"),
         [&](const QString &, const QString &) {
             version = true;
         }},
    };
    const QString program = ProgramName(Arguments);
    try {
        const TParsedArguments parsed = ParseArguments(Arguments.mid(1), rows);
        if (parsed.Help) {
            result.Exit = true;
            result.Output = QStringLiteral("Использование: %1 [параметры]\n"
                                           "Конфигуратор для PID Регулятора давления (Modbus RTU "
                                           "и Modbus TCP).\n\nПараметры:\n")
                                .arg(program) +
                            OptionsHelp(rows);
            return result;
        }
        if (!parsed.Positional.isEmpty())
            throw EUsageError(QStringLiteral("лишний аргумент: %1").arg(parsed.Positional.first()));
    } catch (const EUsageError &e) {
        // Usage errors end with code 2; help and version keep the default 0.
        result.Exit = true;
        result.ExitCode = 2;
        result.Output = QStringLiteral("%1: %2\n").arg(program, e.message());
        return result;
    }
    if (version) {
        result.Exit = true;
        // Both are static and can be read without an application object, but the caller must have
        // set them before parsing.
        result.Output = QCoreApplication::applicationName() + QLatin1Char(' ') +
                        QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    // Keeps the order given and does not drop a port named twice.
    for (const QString &name : ports)
        result.Ports << TPortEntry{CommandLinePortCaption(name), name};
    return result;
}

QString CommandLinePortCaption(const QString &Port) {
    return QStringLiteral("Порт из командной строки (%1)").arg(Port);
}
