/*
 * Runs a link check on one device in a worker thread while a local event loop keeps the calling
 * thread responsive. Progress signals drive both the bar and the polling for an interrupt, and the
 * thread's callback ends the loop. Only then are the tally and failure text read, printed as JSON
 * or as a report, and turned into the exit status.
 */
#include "cli/CliCheck.h"

#include "app/linkcheck/LinkCheck.h"
#include "cli/CliConsole.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOutput.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Milliseconds to a hundredth, as machine output gives them.
double Rounded(double Ms) {
    // Scaling by 100 keeps two decimals: 12.3456 becomes 1234.56, rounds to 1235 and comes out as
    // 12.35.
    return std::round(Ms * 100) / 100;
}

QJsonObject CheckJson(const TConnectionChoice &Connection, const TLinkTally &Tally,
                      const QString &Failure) {
    const TLinkFigures figures = LinkFigures(Connection, Tally);
    const bool ms = TimeoutInMs(Connection.Protocol);
    QJsonObject json{
        {QStringLiteral("connection"), ConnectionName(Connection)},
        {QStringLiteral("address"), Connection.Device.Address},
        {QStringLiteral("timeout"), ChosenTimeout(Connection)},
        {QStringLiteral("timeoutUnit"), ms ? QStringLiteral("ms") : QStringLiteral("s")},
        {QStringLiteral("planned"), Tally.Planned},
        {QStringLiteral("done"), Tally.Done},
        {QStringLiteral("stopped"), Tally.Stopped},
        {QStringLiteral("answers"), Tally.Answers()}};
    // With no answers the whole roundTripMs object is left out, so a reader of the JSON must test
    // for the key instead of expecting zeros.
    if (figures.HaveAnswers)
        json.insert(QStringLiteral("roundTripMs"),
                    QJsonObject{{QStringLiteral("min"), Rounded(figures.MinMs)},
                                {QStringLiteral("median"), Rounded(figures.MedianMs)},
                                {QStringLiteral("p95"), Rounded(figures.P95Ms)},
                                {QStringLiteral("p99"), Rounded(figures.P99Ms)},
                                {QStringLiteral("max"), Rounded(figures.MaxMs)}});
    if (LineSettingsAreOurs(Connection.Protocol))
        json.insert(QStringLiteral("wireMs"), Rounded(figures.WireMs));
    QJsonObject exceptions;
    // JSON keys must be strings, so the numeric key is converted: key 2 with a count of 5 becomes
    // "2": 5.
    for (auto it = Tally.Exceptions.cbegin(); it != Tally.Exceptions.cend(); ++it)
        exceptions.insert(QString::number(it.key()), it.value());
    json.insert(QStringLiteral("failures"),
                QJsonObject{{QStringLiteral("timeOut"), Tally.TimeOuts},
                            {QStringLiteral("crc"), Tally.CrcErrors},
                            {QStringLiteral("malformed"), Tally.Malformed},
                            {QStringLiteral("exceptions"), exceptions},
                            {QStringLiteral("connectionLost"), Tally.ConnectionLost}});
    // A suggestion of zero or less means there is none, and the key is omitted.
    if (figures.SuggestedTimeout > 0)
        json.insert(QStringLiteral("suggestedTimeout"), figures.SuggestedTimeout);
    json.insert(QStringLiteral("advice"),
                QJsonArray::fromStringList(LinkAdvice(Connection, Tally, figures)));
    if (!Failure.isEmpty())
        json.insert(QStringLiteral("error"), Failure);
    return json;
}

} // namespace

int RunCheck(const TCliOptions &Options) {
    TConnectionChoice connection = Options.Connection;
    // Only the first address is checked; an empty list falls back to address 10.
    connection.Device.Address = Options.Addresses.value(0, 10);
    const bool bar = StandardErrorIsConsole();

    QEventLoop loop;
    ClearModbusError();
    TLinkCheckThread check(connection, Options.Count > 0 ? int(Options.Count) : LinkCheckReads,
                           [&](QObject *) { loop.quit(); });
    // Having the loop as context object makes this lambda run in the loop's thread, whichever
    // thread emits the signal. An interrupt is noticed only here, at the next progress signal.
    QObject::connect(&check, &TLinkCheckThread::Progress, &loop, [&](int Done, int Total) {
        if (Interrupted())
            check.Stop();
        if (bar)
            PrintProgress(Done, Total, QStringLiteral("%1/%2").arg(Done).arg(Total));
    });
    check.start();
    loop.exec();
    if (bar)
        PrintErr(QStringLiteral("\n"));

    const TLinkTally tally = check.Tally();
    const QString failure = check.FailureText();
    ClearModbusError();
    if (Options.Format == TCliFormat::Json) {
        PrintOut(QString::fromUtf8(
            QJsonDocument(CheckJson(connection, tally, failure)).toJson(QJsonDocument::Indented)));
    } else {
        PrintOut(LinkCheckReport(connection, tally) + QLatin1Char('\n'));
        if (!failure.isEmpty())
            PrintErr(QStringLiteral("Проверка прервана: ") + failure + QLatin1Char('\n'));
    }
    // Tested after printing, so an interrupted run still shows its figures, and its status takes
    // precedence over the result.
    if (Interrupted())
        return InterruptedStatus;
    // A run without a single read has no failures either; requiring Done > 0 keeps it from
    // counting as a success.
    return tally.Done > 0 && tally.Failures() == 0 && failure.isEmpty() ? 0 : 1;
}
