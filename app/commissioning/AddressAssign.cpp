/*
 * Hands out addresses by trial on the live line. RunAssign waits through AwaitController until
 * something answers at the factory settings, probes the listed addresses until one stays silent,
 * and passes that one to Assign, which writes, stores, reboots and verifies. The position in the
 * list moves past an address as soon as it is probed, so no list entry is used twice in a run. The
 * first failed controller ends the run, and the flags in TAssignSummary tell why it ended.
 */
#include "app/commissioning/AddressAssign.h"

#include "app/session/DeviceSession.h"
#include "app/session/PreparedWrite.h"
#include "settings/SettingKinds.h"

#include <QThread>

namespace {

// Whether a controller answers at Connection, with its version.
bool Answers(const TConnectionChoice &Connection, QString *Version = nullptr) {
    // Each probe has a session of its own, so what it reads never lands in the session Assign
    // wrote from.
    TDeviceSession session;
    session.SetConnection(Connection);
    session.LoadPatterns();
    // A read that fails for whatever reason counts as no answer.
    if (!RunExchange(session, TDeviceAction::Read).Success)
        return false;
    if (Version)
        if (const TNamedSetting version =
                SettingByCodeName(session.Config(), QStringLiteral("version"));
            version.Setting)
            *Version = version.Setting->GetDisplayValue();
    return true;
}

// "19200 Бод, Четный (EVEN)": the line settings as the user reads them.
QString LineSettingsText(const TDeviceConnSettings &Device) {
    return QStringLiteral("%1 Бод, %2").arg(Device.Speed).arg(ParityNames().value(Device.Parity));
}

bool Stop(const TAssignEvents &Events) {
    return Events.StopRequested && Events.StopRequested();
}

// Waits for a controller at the factory settings; false when none came.
bool AwaitController(const TAssignRequest &Request, const TAssignEvents &Events, int Address,
                     QString &Version, TAssignSummary &Summary) {
    // Keeps the Waiting event to one call per awaited controller, however many polls it takes.
    bool told = false;
    while (!Answers(Request.Factory, &Version)) {
        if (!Request.Wait) {
            Summary.NoController = true;
            return false;
        }
        if (!told && Events.Waiting)
            Events.Waiting(Address);
        told = true;
        // The pause is slept in 50 ms slices so that a stop request is noticed between slices, not
        // after the full PollMs. With PollMs at 1000 that is 20 checks per pause.
        for (int waited = 0; waited < Request.PollMs; waited += 50) {
            if (Stop(Events)) {
                Summary.Stopped = true;
                return false;
            }
            QThread::msleep(50);
        }
    }
    return true;
}

// Gives the controller at the factory settings Address and the rest of the
// request; the row says how it ended.
TAssignRow Assign(const TAssignRequest &Request, int Address, const QString &Version) {
    // The row starts out as Failed, so each early return below only has to fill in the message.
    TAssignRow row{TAssignResult::Failed, Address, Version, {}};
    const TConnectionChoice target = AssignTarget(Request, Address);
    TSettingSets sets = Request.Sets;
    sets.append({QStringLiteral("modbusAddress"), QString::number(Address)});
    sets.append({QStringLiteral("modbusSpeed"), QString::number(target.Device.Speed)});
    sets.append({QStringLiteral("modbusParity"), QString::number(target.Device.Parity)});

    TDeviceSession session;
    session.SetConnection(Request.Factory);
    // The write goes out over the factory connection, because the controller still answers there
    // until it is rebooted.
    const TPrepared prepared = PrepareWrite(session, {Request.File, false, sets});
    if (!prepared.Error.isEmpty()) {
        row.Message = prepared.Error;
        return row;
    }
    const TExchangeOutcome written = RunExchange(session, TDeviceAction::WriteAndStore);
    if (!written.Success) {
        row.Message = WriteFailureText(written);
        return row;
    }
    const TExchangeOutcome rebooted = RunExchange(session, TDeviceAction::Reboot);
    if (!rebooted.Success) {
        row.Message = QStringLiteral("перезагрузка: ") + rebooted.ErrorText;
        return row;
    }
    // The session now follows the stored Modbus settings: the target.
    TDeviceSession check;
    // The read-back uses a second session: the first still holds what was meant to be written, and
    // DifferingSettings needs both sides.
    check.SetConnection(target);
    check.LoadPatterns();
    const TExchangeOutcome read = RunExchange(check, TDeviceAction::ReadAfterReboot);
    if (!read.Success) {
        row.Message = QStringLiteral("не отвечает по новому адресу: ") + read.ErrorText;
        return row;
    }
    if (const QStringList differing = DifferingSettings(session.Config(), check.Config());
        !differing.isEmpty()) {
        row.Message =
            QStringLiteral("после записи отличаются: ") + differing.join(QStringLiteral(", "));
        return row;
    }
    // An answer here means that this controller kept its old settings or that another one is on
    // the line; either way the assignment is not confirmed.
    if (Answers(Request.Factory)) {
        row.Message = QStringLiteral("по-прежнему отвечает с заводскими настройками");
        return row;
    }
    row.Result = TAssignResult::Assigned;
    row.Message =
        QStringLiteral("адрес %1 назначен, %2").arg(Address).arg(LineSettingsText(target.Device));
    return row;
}

} // namespace

// Whatever the request does not override comes from the factory connection. With the factory at
// address 1 and 9600 baud, NewSpeed 19200 and Address 5, the target is address 5 at 19200 with the
// factory parity.
TConnectionChoice AssignTarget(const TAssignRequest &Request, int Address) {
    TConnectionChoice target = Request.Factory;
    target.Device.Address = Address;
    if (Request.NewSpeed)
        target.Device.Speed = *Request.NewSpeed;
    if (Request.NewParity)
        target.Device.Parity = *Request.NewParity;
    return target;
}

TAssignSummary RunAssign(const TAssignRequest &Request, const TAssignEvents &Events) {
    TAssignSummary summary;
    qsizetype next = 0;
    while (next < Request.Addresses.size()) {
        if (Stop(Events)) {
            summary.Stopped = true;
            break;
        }
        QString version;
        if (!AwaitController(Request, Events, Request.Addresses.at(next), version, summary))
            break;
        // The line as it is now: an address someone answers at is passed by.
        int address = 0;
        // Given 10, 11, 12 with 10 answering, 10 is reported as taken, 11 is chosen and the next
        // controller starts at 12. A candidate equal to the factory address, with the line
        // settings unchanged, is answered by the waiting controller itself and so also counts as
        // taken.
        while (next < Request.Addresses.size() && !address) {
            const int candidate = Request.Addresses.at(next++);
            if (!Answers(AssignTarget(Request, candidate))) {
                address = candidate;
                break;
            }
            ++summary.Taken;
            if (Events.RowDone)
                Events.RowDone(
                    {TAssignResult::Taken,
                     candidate,
                     {},
                     QStringLiteral("адрес %1 уже занят на линии, пропущен").arg(candidate)});
        }
        // Reached only with a controller present and the rest of the list taken. A list used up by
        // a successful assignment ends the outer loop without this flag.
        if (!address) {
            summary.OutOfAddresses = true;
            break;
        }
        const TAssignRow row = Assign(Request, address, version);
        if (Events.RowDone)
            Events.RowDone(row);
        // Going on could find the same controller still at the factory settings and spend another
        // address on it.
        if (row.Result != TAssignResult::Assigned) {
            summary.Failed = true;
            break;
        }
        ++summary.Assigned;
        if (!Request.Wait)
            break;
    }
    return summary;
}
