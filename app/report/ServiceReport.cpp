/*
 * Turns a live session into the plain data of the report, reading the session and changing nothing
 * in it. BuildServiceReport walks the device configuration block by block; Section makes each
 * block into rows that set the device's value beside the default, the file's value and the first
 * value the journal holds. The live block is kept out of that walk and added later as readings.
 * The count of changed rows is needed before the sentence about EEPROM can be chosen, so the
 * sections come first. Values are compared as display texts, not as raw numbers.
 */
#include "app/report/ServiceReport.h"

#include "app/session/DeviceSession.h"
#include "settings/SettingKinds.h"
#include "share/Exceptions.h"
#include "share/OrlentaLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

QDateTime Time(qint64 Ms) {
    return QDateTime::fromMSecsSinceEpoch(Ms);
}

// A code name the configuration does not have gives an empty text, so the report's head shows a
// blank instead of failing.
QString DeviceText(const TDeviceConfig &Config, const char *Code) {
    const TSetting *setting = SettingByCodeName(Config, QLatin1String(Code)).Setting;
    return setting ? setting->GetDisplayOrig() : QString();
}

// The defaults as the device would hold them: each setting parses its own
// default, as the factory values are made.
TDeviceConfig Defaults() {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    for (const auto &block : config)
        for (const auto &setting : block->Settings) {
            // A setting without a default is not parsed; Section later sees the empty DefaultValue
            // and leaves the row's default out.
            if (setting->DefaultValue.isEmpty())
                continue;
            // A default that does not parse is cleared, which makes it look like a missing one to
            // Section. One bad description so costs its own row the default, not the whole report.
            try {
                setting->ParseValue(setting->DefaultValue);
            } catch (const Exception &) {
                setting->DefaultValue.clear();
            }
        }
    return config;
}

// Defaults may be null, when the factory configuration has no block of this name; the rows then
// carry no default and NotDefault stays false.
TReportSection Section(const TSettingsBlock &Block, const TSettingsBlock *Defaults,
                       const TSessionJournal &Journal, bool WithFile) {
    TReportSection section{Block.Name, Block.Title, {}};
    for (const auto &setting : Block.Settings) {
        TReportSetting row;
        row.CodeName = setting->CodeName;
        row.Title = setting->Title;
        row.DeviceValue = setting->GetDisplayOrig();
        const TSetting *byDefault =
            Defaults ? Defaults->SettingByCodeName(setting->CodeName) : nullptr;
        if (byDefault && !byDefault->DefaultValue.isEmpty()) {
            // Here the current value is the parsed default, so GetDisplayValue gives it in the
            // same display form as DeviceValue. The texts can then be compared directly: two
            // values that print alike count as equal.
            row.DefaultValue = byDefault->GetDisplayValue();
            row.NotDefault = row.DefaultValue != row.DeviceValue;
        }
        if (WithFile) {
            row.FileValue = setting->GetDisplayFile();
            row.DiffersFromFile = row.FileValue != row.DeviceValue;
        }
        const std::optional<QString> first = Journal.FirstValue(Block.Name, setting->CodeName);
        // Only the first and the present value are compared: 10 changed to 12 is reported with
        // FirstValue 10, but 10 changed to 12 and back to 10 is not. Read-only settings are left
        // out, since the user does not set them.
        if (first && *first != row.DeviceValue && !setting->ReadOnly) {
            row.ChangedInSession = true;
            row.FirstValue = *first;
        }
        if (setting->HasChanged())
            row.EditedValue = setting->GetDisplayValue();
        section.Settings.append(row);
    }
    return section;
}

// The order of the cases matters: unsaved changes are reported first, even if an earlier write was
// stored. Changed is the count of changed rows and decides only when no write succeeded, for
// instance 3 changed rows after a command.
QString StoredText(const TDeviceSession &Session, int Changed) {
    const bool written =
        std::any_of(Session.Journal().Exchanges().cbegin(), Session.Journal().Exchanges().cend(),
                    [](const TExchangeRecord &R) {
                        // A failed write does not count, so a visit with nothing but failed writes
                        // goes on to the cases below.
                        return R.Success && (R.Action == TDeviceAction::Write ||
                                             R.Action == TDeviceAction::WriteAndStore);
                    });
    if (Session.State().ChangedOnDevice)
        return QStringLiteral("Записанные изменения не сохранены в EEPRom: после перезагрузки "
                              "устройство вернётся к прежним настройкам.");
    if (written)
        return QStringLiteral("Записанные изменения сохранены в EEPRom.");
    if (Changed > 0)
        return QStringLiteral("Настройки устройства изменились командой устройству.");
    return QStringLiteral("Настройки устройства в этом сеансе не изменялись.");
}

} // namespace

QStringList LogTail(const QString &FileName, qint64 Offset, int Count) {
    QFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // With Offset past the end the position stays at 0 and the whole file is read. With Offset
    // equal to the size nothing is left to read and the result is empty.
    if (Offset <= file.size())
        file.seek(Offset);
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")))
        if (!line.trimmed().isEmpty())
            lines << line;
    // Blank lines are already gone, so they do not use up Count. Of 80 lines with Count 50 this
    // takes those from index 30 on; of 12 lines the maximum gives 0 and all 12 stay.
    return lines.mid(std::max<qsizetype>(0, lines.size() - Count));
}

TServiceReport BuildServiceReport(const TDeviceSession &Session, const TReportContext &Context) {
    TServiceReport report;
    const TConnectionChoice &connection = Session.Connection();
    const TDeviceConfig &config = Session.Config();
    const TSessionJournal &journal = Session.Journal();
    report.Created = QDateTime::currentDateTime();
    report.ProgramVersion = Context.ProgramVersion;
    report.Connection = ProtocolCaption(connection.Protocol) + QStringLiteral(", ") +
                        ConnectionName(connection) + EchoAndPauseText(connection);
    if (LineSettingsAreOurs(connection.Protocol))
        report.LineSettings = QStringLiteral("%1 бод, %2, стоп битов %3")
                                  .arg(connection.Device.Speed)
                                  .arg(ParityNames().value(connection.Device.Parity))
                                  .arg(connection.Device.StopBits);
    report.Address = connection.Device.Address;
    report.DeviceVersion = DeviceText(config, "version");
    report.PressureUnits = DeviceText(config, "pressureUnits");
    if (Context.WithFile)
        report.ComparedFile = Session.State().CurrentFileName;

    // Built once for all blocks, and kept in a local because Section is given pointers into it.
    const TDeviceConfig defaults = Defaults();
    const TSettingsBlock *live = nullptr;
    for (const auto &block : config) {
        // Live readings change by themselves, so their block must not reach Section, where they
        // would be counted as changed settings.
        if (block->Name == QLatin1String(LiveSectionName)) {
            live = block.get();
            continue;
        }
        report.Sections.append(
            Section(*block, SectionByName(defaults, block->Name), journal, Context.WithFile));
        for (const TReportSetting &row : report.Sections.last().Settings)
            report.ChangedCount += row.ChangedInSession ? 1 : 0;
    }
    report.StoredText = StoredText(Session, report.ChangedCount);
    for (const TExchangeRecord &exchange : journal.Exchanges())
        report.Exchanges.append(
            {Time(exchange.TimeMs), ExchangeTitle(exchange.Action),
             exchange.Success ? QStringLiteral("выполнено") : exchange.ErrorText,
             !exchange.Success});

    // Both a live block and a good sample are needed; otherwise LiveTime stays invalid and Live
    // empty, and values never sampled are not shown as readings.
    if (live && Session.Live().LastGoodSampleMs() > 0) {
        report.LiveTime = Time(Session.Live().LastGoodSampleMs());
        for (const auto &setting : live->Settings)
            report.Live.append({setting->Title, setting->GetDisplayOrig()});
    }
    report.Chart =
        BuildReportChart(Session.Live().History(), Session.Live().Readings(), report.PressureUnits);

    if (const auto &check = journal.LastLinkCheck()) {
        report.LinkCheckTime = Time(check->TimeMs);
        report.LinkCheck =
            LinkCheckReport(check->Connection, check->Tally).split(QLatin1Char('\n'));
        if (!check->FailureText.isEmpty())
            report.LinkCheck << QStringLiteral("Проверка прервана: ") + check->FailureText;
    }
    for (const TErrorRecord &error : journal.Errors())
        report.Errors.append({Time(error.TimeMs), error.Text, QString(), true});
    // Starting at the log's size when the journal began keeps the lines of earlier visits out.
    report.LogLines = LogTail(LogFileName(), journal.LogSizeAtBegin(), ReportLogLines);
    return report;
}
