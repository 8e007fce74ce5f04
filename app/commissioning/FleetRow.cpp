/*
 * Carries one manifest row through to a verified controller and turns the result into a journal
 * record. RunFleetRow writes, optionally reboots, then reads back through a second session and
 * compares; a failed step returns at once with what had been achieved so far. FleetRecord saves
 * the row's identifying texts with the result, and FinishedRowKeys rebuilds the same keys from
 * those records, so finished rows can be recognised through FleetRowKey.
 */
#include "app/commissioning/FleetRow.h"

#include "app/session/PreparedWrite.h"

#include <QJsonArray>

namespace {

// Shared by the code that writes the result and the code that looks for it, so the two can't drift
// apart.
const QString DoneKey = QStringLiteral("done");

// The separator 0x1F keeps neighbouring fields apart: without it, file "a" with set "bc" and file
// "ab" with set "c" would give one key.
QString Key(const QString &Line, int Address, const QString &File, const QString &Set) {
    return QStringList{Line, QString::number(Address), File, Set}.join(QChar(0x1F));
}

// Takes the outcome as filled so far and changes only result, message and time, so Written, Stored
// and Rebooted still tell how far the row got.
TFleetOutcome Failed(TFleetOutcome Outcome, const QString &Message) {
    Outcome.Result = TFleetResult::Failed;
    Outcome.Message = Message;
    Outcome.Time = QDateTime::currentDateTimeUtc();
    return Outcome;
}

} // namespace

QString FleetResultKey(TFleetResult Result) {
    switch (Result) {
    case TFleetResult::Done:
        return DoneKey;
    case TFleetResult::Failed:
        return QStringLiteral("error");
    case TFleetResult::Differs:
        return QStringLiteral("differs");
    case TFleetResult::Skipped:
        break;
    }
    return QStringLiteral("skipped");
}

TFleetOutcome RunFleetRow(const TFleetRow &Row, const TFleetOptions &Options) {
    TFleetOutcome outcome;
    TDeviceSession session;
    session.SetConnection(Row.Connection);
    // A preparation error ends the row before the first RunExchange, with Written still empty.
    const TPrepared prepared = PrepareWrite(session, {Row.File, false, Row.Sets});
    if (!prepared.Error.isEmpty())
        return Failed(outcome, prepared.Error);

    const TExchangeOutcome written =
        RunExchange(session, Options.EEProm ? TDeviceAction::WriteAndStore : TDeviceAction::Write);
    if (!written.Success) {
        // After a failed write only the sections the exchange reports as written are recorded;
        // after a success it is the whole prepared list.
        outcome.Written = written.SectionsWritten;
        return Failed(outcome, WriteFailureText(written));
    }
    outcome.Written = prepared.Stretches;
    outcome.Stored = Options.EEProm;
    // The summary grows with each step and opens the later failure messages, so an error in the
    // reboot or the read-back still tells that the write went through.
    QString summary = WriteSummary(prepared.Stretches, Options.EEProm, true);
    if (Options.Reboot) {
        // The session follows a stored new address or line settings.
        const TExchangeOutcome rebooted = RunExchange(session, TDeviceAction::Reboot);
        if (!rebooted.Success)
            return Failed(outcome,
                          summary + QStringLiteral("; перезагрузка: ") + rebooted.ErrorText);
        outcome.Rebooted = true;
        summary += QStringLiteral(", устройство перезагружено");
    }

    // The read-back goes into sections of its own: the session's hold what
    // the controller was meant to get.
    TDeviceSession check;
    // The connection comes from the session and not from the row, because the controller may have
    // moved to a new address or speed.
    check.SetConnection(session.Connection());
    check.LoadPatterns();
    const TExchangeOutcome read =
        RunExchange(check, Options.Reboot ? TDeviceAction::ReadAfterReboot : TDeviceAction::Read);
    if (!read.Success)
        return Failed(outcome, summary + QStringLiteral("; проверка чтением: ") + read.ErrorText);
    outcome.Differences = DifferingSettings(session.Config(), check.Config());
    // Differences after a successful read give Differs, not Failed: the controller answered, but
    // holds other values than intended.
    outcome.Verified = outcome.Differences.isEmpty();
    outcome.Result = outcome.Verified ? TFleetResult::Done : TFleetResult::Differs;
    outcome.Message =
        summary + (outcome.Verified ? QStringLiteral("; проверено, отличий нет")
                                    : QStringLiteral("; после записи отличаются: ") +
                                          outcome.Differences.join(QStringLiteral(", ")));
    outcome.Time = QDateTime::currentDateTimeUtc();
    return outcome;
}

QJsonObject FleetRecord(const TFleetRow &Row, const TFleetOutcome &Outcome) {
    // The fields line, address, file and set are read back by FinishedRowKeys. Changing their
    // names or how they are written would stop older records from matching their rows.
    return QJsonObject{
        {"time", Outcome.Time.toString(Qt::ISODateWithMs)},
        {"manifestLine", Row.ManifestLine},
        {"line", Row.Line},
        {"address", Row.Address()},
        {"file", Row.FileText},
        {"set", Row.SetText},
        {"corrections", QJsonArray::fromStringList(Row.Corrections)},
        {"written", QJsonArray::fromStringList(Outcome.Written)},
        {"stored", Outcome.Stored},
        {"rebooted", Outcome.Rebooted},
        {"result", FleetResultKey(Outcome.Result)},
        {"verified", Outcome.Verified},
        {"differences", QJsonArray::fromStringList(Outcome.Differences)},
        {"message", Outcome.Message},
    };
}

// Uses the address from the manifest, even if the row sets a new one, so the key is the same
// before and after the run.
QString FleetRowKey(const TFleetRow &Row) {
    return Key(Row.Line, Row.Address(), Row.FileText, Row.SetText);
}

QSet<QString> FinishedRowKeys(const QList<QJsonObject> &Records) {
    QSet<QString> finished;
    // Records are taken in journal order and the last one for a key decides: done followed by
    // error leaves the row unfinished, error followed by done finishes it. A done record without
    // verified set to true does not count as finished.
    for (const QJsonObject &record : Records) {
        const QString key = Key(record.value("line").toString(), record.value("address").toInt(),
                                record.value("file").toString(), record.value("set").toString());
        if (record.value("result").toString() == DoneKey && record.value("verified").toBool())
            finished.insert(key);
        else
            finished.remove(key); // a later run found it otherwise
    }
    return finished;
}
