#include "ui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Read before the application exists, the parser cannot name the program.
QString HelpText(const QCommandLineParser &Parser, const QString &Program) {
    QString text = Parser.helpText();
    const qsizetype end = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(QStringLiteral("Usage: ")) && end > 0)
        text.replace(7, end - 7, QFileInfo(Program).fileName());
    return text;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &Arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Конфигуратор для PID Регулятора давления (Modbus RTU и Modbus TCP)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Добавить в список портов последовательный порт <path>, которого нет в "
                       "списке системы (например, псевдотерминал /dev/pts/3). Можно указать "
                       "несколько раз."),
        QStringLiteral("path"));
    parser.addOption(port);

    TCommandLine result;
    if (!parser.parse(Arguments)) {
        result.Exit = true;
        result.ExitCode = 2;
        result.Output = parser.errorText() + QLatin1Char('\n');
        return result;
    }
    if (parser.isSet(help) || parser.isSet(version)) {
        result.Exit = true;
        result.Output = parser.isSet(help)
                            ? HelpText(parser, Arguments.value(0))
                            : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                  QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.Exit = true;
        result.ExitCode = 2;
        result.Output =
            QStringLiteral("Unexpected argument: %1\n%2")
                .arg(parser.positionalArguments().first(), HelpText(parser, Arguments.value(0)));
        return result;
    }
    for (const QString &name : parser.values(port))
        result.Ports << TPortEntry{CommandLinePortCaption(name), name};
    return result;
}

QString CommandLinePortCaption(const QString &Port) {
    return QStringLiteral("Порт из командной строки (%1)").arg(Port);
}
