#include "cli/CliWatch.h"

#include "app/session/DeviceSession.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOutput.h"
#include "cli/CliSettings.h"
#include "settings/SettingKinds.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The live section of a session, whose settings hold the last good sample.
const TSettingsBlock *LiveSection(const TDeviceSession &Session) {
    return SectionByName(Session.Config(), QLatin1String(LiveSectionName));
}

// Time, address, a column per reading (its code name), the error.
QList<TCliColumn> Columns(const TSettingsBlock &Live) {
    QList<TCliColumn> columns{{QStringLiteral("time"), QStringLiteral("Время"), 19},
                              {QStringLiteral("address"), QStringLiteral("Адрес"), 5}};
    for (const auto &setting : Live.Settings)
        columns.append({setting->CodeName, setting->CodeName, 8});
    columns.append({QStringLiteral("error"), QStringLiteral("Ошибка")});
    return columns;
}

TCliRow SampleRow(const TLivePoll &Poll, int Address, const TSettingsBlock &Live) {
    TCliRow row{{QDateTime::fromMSecsSinceEpoch(Poll.TimeMs)
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 SampleTimeText(Poll.TimeMs)},
                {QString::number(Address), Address}};
    for (const auto &setting : Live.Settings)
        row.append(Poll.Success ? SettingCells(*setting, TSettingCopy::Value).first()
                                : TCliCell(QString(), QJsonValue::Undefined));
    row.append(Poll.Success ? TCliCell(QString(), QJsonValue::Undefined)
                            : TCliCell(Poll.ErrorText));
    return row;
}

// Waits until the steady clock reaches Ms or a signal comes.
void WaitUntil(const QElapsedTimer &Clock, qint64 Ms) {
    while (!Interrupted() && Clock.elapsed() < Ms)
        QThread::msleep(ulong(std::min<qint64>(50, Ms - Clock.elapsed())));
}

} // namespace

int RunWatch(const TCliOptions &Options) {
    // A session per device: each keeps its own live section. They share one
    // line, which keeps the port or the gateway connection open from poll to
    // poll (and opens it afresh after a failed one).
    const auto line = std::make_shared<TLine>();
    line->SetKeepOpen(true);
    std::vector<std::unique_ptr<TDeviceSession>> sessions;
    for (const int address : Options.Addresses) {
        auto session = std::make_unique<TDeviceSession>();
        session->ShareLine(line);
        session->LoadPatterns();
        TConnectionChoice connection = Options.Connection;
        connection.Device.Address = address;
        session->SetConnection(connection);
        sessions.push_back(std::move(session));
    }
    const TSettingsBlock *shape = LiveSection(*sessions.front());
    if (!shape)
        throw Exception(QStringLiteral("В описании настроек нет раздела показаний датчиков"));
    TCliPrinter printer(Options.Format, Columns(*shape), TCliRows::AsDone);

    bool anyGood = false;
    QElapsedTimer clock;
    clock.start();
    const qint64 intervalMs = qint64(Options.IntervalSeconds * 1000);
    // Rounds start at fixed times; one that ran late is followed at once.
    for (qint64 round = 0; Options.Count == 0 || round < Options.Count; ++round) {
        WaitUntil(clock, round * intervalMs);
        for (size_t i = 0; i < sessions.size() && !Interrupted(); ++i) {
            const TLivePoll poll = RunPoll(sessions[i]->Live());
            anyGood = anyGood || poll.Success;
            printer.Row(
                SampleRow(poll, Options.Addresses[qsizetype(i)], *LiveSection(*sessions[i])));
        }
        if (Interrupted())
            break;
    }
    printer.Finish();
    return Interrupted() || Options.Count == 0 || anyGood ? 0 : 1;
}
