#pragma once

// What the device session keeps of a visit for its service report: the
// device's settings as they were first read, every exchange with its time
// and outcome, the Modbus errors, the last link check, and where the program
// log stood when the device was opened. A new device starts a new journal.

#include "app/linkcheck/LinkCheck.h"
#include "app/session/DeviceAction.h"
#include "settings/SettingsStore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One exchange the user (or pidcfg) started: a read, a write or a command.
struct TExchangeRecord {
    qint64 TimeMs = 0; // when it ended, milliseconds since the epoch
    TDeviceAction Action = TDeviceAction::Read;
    bool Success = false;
    QString ErrorText; // failure: what the user read
};

// A failure on the line: an exchange's, or the first of a run of failed polls.
struct TErrorRecord {
    qint64 TimeMs = 0;
    QString Text;
};

// A finished link check and the connection it ran over.
struct TLinkCheckRecord {
    qint64 TimeMs = 0;
    TConnectionChoice Connection;
    TLinkTally Tally;
    QString FailureText; // what ended it early, empty when nothing did
};

class TSessionJournal {
public:
    // A new device: everything is forgotten; LogSize is the program log's
    // size in bytes at this moment (its later entries concern this device).
    void Begin(qint64 LogSize);
    // The device's values right after the first read of the visit.
    void FirstRead(const TDeviceConfig &Config);
    void Exchanged(qint64 TimeMs, const TExchangeOutcome &Outcome);
    void PollFailed(qint64 TimeMs, const QString &Text);
    void LinkChecked(const TLinkCheckRecord &Check) { FLinkCheck = Check; }

    const QList<TExchangeRecord> &Exchanges() const { return FExchanges; }
    const QList<TErrorRecord> &Errors() const { return FErrors; }
    const std::optional<TLinkCheckRecord> &LastLinkCheck() const { return FLinkCheck; }
    // The device's value of a setting as first read (display text), or none
    // before the first read.
    std::optional<QString> FirstValue(const QString &Section, const QString &CodeName) const;
    qint64 LogSizeAtBegin() const { return FLogSize; }

private:
    QHash<QString, QString> FFirstValues; // "section/code" -> display text
    QList<TExchangeRecord> FExchanges;
    QList<TErrorRecord> FErrors;
    std::optional<TLinkCheckRecord> FLinkCheck;
    qint64 FLogSize = 0;
};

// The action as the report names it: "Запись настроек на устройство".
QString ExchangeTitle(TDeviceAction Action);
