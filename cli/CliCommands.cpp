#include "cli/CliCommands.h"

#include "app/DeviceSession.h"
#include "cli/CliOutput.h"
#include "cli/CliScan.h"
#include "cli/CliSettings.h"
#include "settings/SettingKinds.h"
#include "share/AppPaths.h"
#include "share/OrlentaLog.h"

#include <QDir>
#include <QHash>

namespace {

// One line per device of a batch: address, what happened, and the details.
class TBatchReport {
public:
    TBatchReport(const TCliOptions &Options)
        : FOptions(Options) {
        FTable.Columns = {{QStringLiteral("address"), QStringLiteral("Адрес"), true},
                          {QStringLiteral("result"), QStringLiteral("Итог")},
                          {QStringLiteral("message"), QStringLiteral("Сообщение")}};
    }

    void Success(int Address, const QString &Message) {
        const bool people = FOptions.Format == TCliFormat::Table;
        FTable.Rows.append({QString::number(Address),
                            people ? QStringLiteral("успешно") : QStringLiteral("ok"), Message});
    }

    // The error goes to standard error at once, and into the device's line.
    void Failure(int Address, const QString &Message) {
        PrintDeviceError(Address, Message);
        const bool people = FOptions.Format == TCliFormat::Table;
        FTable.Rows.append({QString::number(Address),
                            people ? QStringLiteral("ошибка") : QStringLiteral("error"), Message});
        FFailed = true;
    }

    void PrintDeviceError(int Address, const QString &Message) const {
        PrintErr(DevicePrefix(Address) + Message + QLatin1Char('\n'));
    }

    // "адрес 17: " when several devices are handled, else nothing: the
    // message of a single device stands as it is.
    QString DevicePrefix(int Address) const {
        return FOptions.Addresses.size() > 1 ? QStringLiteral("адрес %1: ").arg(Address)
                                             : QString();
    }

    bool Failed() const { return FFailed; }

    int Finish() const {
        PrintOut(FormatTable(FTable, FOptions.Format));
        return FFailed ? 1 : 0;
    }

private:
    const TCliOptions &FOptions;
    TCliTable FTable;
    bool FFailed = false;
};

// Points the session at the device with Address over the command line's
// connection.
void SetDevice(TDeviceSession &Session, const TCliOptions &Options, int Address) {
    TConnectionChoice connection = Options.Connection;
    connection.Device.Address = Address;
    Session.SetConnection(connection);
}

// Reads every section of the device with Address into the session's fresh
// sections (EEProm: after loading its settings from EEPROM).
TExchangeOutcome ReadDevice(TDeviceSession &Session, const TCliOptions &Options, int Address,
                            bool EEProm) {
    SetDevice(Session, Options, Address);
    Session.LoadPatterns();
    return RunExchange(Session, EEProm ? TDeviceAction::ReadEEProm : TDeviceAction::Read);
}

// Reads the settings file into the sections' file values; false (with the
// reader's message on standard error) when it is refused.
bool ReadFile(TDeviceSession &Session, const QString &FileName) {
    const TSettingsFileOutcome read = Session.ReadFile(FileName);
    if (!read.Success)
        PrintErr(read.Message + QLatin1Char('\n'));
    return read.Success;
}

int Show(const TCliOptions &Options) {
    TDeviceSession session;
    session.LoadPatterns();
    if (!ReadFile(session, Options.File))
        return 1;
    for (const auto &block : session.Config())
        block->ApplyAllFileValues(); // no device here: the file's own values, all of them
    PrintOut(FormatTable(SettingsListing(session.Config()), Options.Format));
    return 0;
}

int ReadOne(const TCliOptions &Options) {
    TDeviceSession session;
    const TExchangeOutcome read =
        ReadDevice(session, Options, Options.Addresses.first(), Options.EEProm);
    if (!read.Success) {
        PrintErr(read.ErrorText + QLatin1Char('\n'));
        return 1;
    }
    if (!Options.Output.isEmpty()) {
        const TSettingsFileOutcome saved = session.SaveToFile(Options.Output);
        if (!saved.Success) {
            PrintErr(saved.Message + QLatin1Char('\n'));
            return 1;
        }
    }
    PrintOut(FormatTable(SettingsListing(session.Config()), Options.Format));
    return 0;
}

// read -o DIR/: one settings file per device, named after its address.
int ReadToFolder(const TCliOptions &Options) {
    TBatchReport report(Options);
    const QDir folder(Options.Output);
    if (!QDir().mkpath(folder.path())) {
        PrintErr(QStringLiteral("Не удалось создать каталог %1\n").arg(folder.path()));
        return 1;
    }
    for (const int address : Options.Addresses) {
        TDeviceSession session;
        const TExchangeOutcome read = ReadDevice(session, Options, address, Options.EEProm);
        if (!read.Success) {
            report.Failure(address, read.ErrorText);
            continue;
        }
        const QString fileName = folder.filePath(QStringLiteral("%1.dat").arg(address));
        const TSettingsFileOutcome saved = session.SaveToFile(fileName);
        if (saved.Success)
            report.Success(address, QStringLiteral("настройки записаны в файл %1").arg(fileName));
        else
            report.Failure(address, saved.Message);
    }
    return report.Finish();
}

int Read(const TCliOptions &Options) {
    return Options.OutputIsDir ? ReadToFolder(Options) : ReadOne(Options);
}

// Columns of diff and of write --dry-run: the device's value beside another.
TCliTable ComparisonTable(const QString &OtherKey, const QString &OtherHeader) {
    TCliTable table;
    table.Columns = {{QStringLiteral("address"), QStringLiteral("Адрес"), true},
                     {QStringLiteral("section"), QStringLiteral("Раздел")},
                     {QStringLiteral("name"), QStringLiteral("Код")},
                     {QStringLiteral("title"), QStringLiteral("Название настройки")},
                     {QStringLiteral("device"), QStringLiteral("На устройстве")},
                     {OtherKey, OtherHeader}};
    return table;
}

// Prints a comparison. A table for people with no rows says so instead, but
// only when every device answered: otherwise nothing was compared.
void PrintComparison(const TCliTable &Table, const TCliOptions &Options, bool Failed,
                     const QString &Empty) {
    if (!Table.Rows.isEmpty() || Options.Format != TCliFormat::Table)
        PrintOut(FormatTable(Table, Options.Format));
    else if (!Failed)
        PrintOut(Empty + QLatin1Char('\n'));
}

int Diff(const TCliOptions &Options) {
    TDeviceSession reference;
    reference.LoadPatterns();
    if (!ReadFile(reference, Options.File))
        return 1;
    const TBatchReport errors(Options);
    TCliTable table = ComparisonTable(QStringLiteral("file"), QStringLiteral("Из файла"));
    int status = 0;
    bool failed = false;
    for (const int address : Options.Addresses) {
        TDeviceSession session;
        const TExchangeOutcome read = ReadDevice(session, Options, address, false);
        if (!read.Success || !ReadFile(session, Options.File)) {
            if (!read.Success)
                errors.PrintDeviceError(address, read.ErrorText);
            status = 1;
            failed = true;
            continue;
        }
        int differing = 0;
        for (const auto &block : session.Config())
            for (const auto &setting : block->Settings)
                if (!setting->ReadOnly && setting->HasChangedFile()) {
                    table.Rows.append({QString::number(address), block->Name, setting->CodeName,
                                       setting->Title, setting->GetDisplayValue(),
                                       setting->GetDisplayFile()});
                    ++differing;
                }
        if (differing > 0)
            status = 1;
        if (Options.Addresses.size() > 1)
            PrintErr(errors.DevicePrefix(address) +
                     (differing ? QStringLiteral("отличаются настройки: %1\n").arg(differing)
                                : QStringLiteral("отличий нет\n")));
    }
    PrintComparison(table, Options, failed,
                    QStringLiteral("Текущие настройки не отличаются от значений из файла"));
    return status;
}

// The changed stretches a write will send, "main 1002-1042"; raises the
// section's error when a read-only setting lies inside one.
QStringList Stretches(const TDeviceConfig &Config) {
    QStringList stretches;
    for (const auto &block : Config) {
        if (!block->HasChanges())
            continue;
        qint32 address = 0;
        qint32 count = 0;
        block->RegistersToWrite(address, count);
        if (count == 1)
            stretches << QStringLiteral("%1 %2").arg(block->Name).arg(address);
        else if (count > 1)
            stretches << QStringLiteral("%1 %2-%3")
                             .arg(block->Name)
                             .arg(address)
                             .arg(address + count - 1);
    }
    return stretches;
}

QString WriteSummary(const QStringList &Stretches, bool EEProm, bool Done) {
    QString text = Stretches.isEmpty() ? QStringLiteral("изменений нет")
                                       : (Done ? QStringLiteral("записаны регистры: ")
                                               : QStringLiteral("будут записаны регистры: ")) +
                                             Stretches.join(QStringLiteral(", "));
    if (EEProm)
        text += Done ? QStringLiteral(", настройки записаны в EEPRom")
                     : QStringLiteral(", затем запись в EEPRom");
    return text;
}

// Brings a freshly read device's settings to what the command line asks for:
// the file's writable values first (the file was read into the session),
// then every --set in the order given. Raises the error of a value refused.
void ApplyRequest(const TCliOptions &Options, TDeviceSession &Session) {
    if (!Options.File.isEmpty())
        Session.TakeFileValues();
    for (const auto &[code, value] : Options.Sets) {
        const TSettingEdit edit = ApplySet(FindSetting(Session.Config(), code), value);
        if (edit.Status == TEditStatus::Refused)
            throw EConvertError(edit.Problem);
    }
}

int Write(const TCliOptions &Options) {
    TDeviceSession reference;
    reference.LoadPatterns();
    CheckSets(reference.Config(), Options.Sets);
    if (!Options.File.isEmpty() && !ReadFile(reference, Options.File))
        return 1;
    TBatchReport report(Options);
    TCliTable planned = ComparisonTable(QStringLiteral("new"), QStringLiteral("Будет записано"));
    for (const int address : Options.Addresses) {
        TDeviceSession session;
        const TExchangeOutcome read = ReadDevice(session, Options, address, false);
        if (!read.Success) {
            report.Failure(address, read.ErrorText);
            continue;
        }
        const TDeviceConfig &config = session.Config();
        QHash<const TSetting *, QString> before;
        for (const auto &block : config)
            for (const auto &setting : block->Settings)
                before.insert(setting.get(), setting->GetDisplayValue());
        // The file was checked before the first device; it is read again
        // into these fresh sections and may have changed in between.
        const TSettingsFileOutcome file = Options.File.isEmpty()
                                              ? TSettingsFileOutcome{true, {}, {}}
                                              : session.ReadFile(Options.File);
        if (!file.Success) {
            report.Failure(address, file.Message);
            continue;
        }
        QStringList stretches;
        try {
            ApplyRequest(Options, session);
            stretches = Stretches(config);
        } catch (const Exception &e) {
            report.Failure(address, e.describe());
            continue;
        }
        if (Options.DryRun) {
            for (const auto &block : config)
                for (const auto &setting : block->Settings)
                    if (setting->HasChanged())
                        planned.Rows.append({QString::number(address), block->Name,
                                             setting->CodeName, setting->Title,
                                             before.value(setting.get()),
                                             setting->GetDisplayValue()});
            PrintErr(report.DevicePrefix(address) + WriteSummary(stretches, Options.EEProm, false) +
                     QLatin1Char('\n'));
            continue;
        }
        const TExchangeOutcome written = RunExchange(
            session, Options.EEProm ? TDeviceAction::WriteAndStore : TDeviceAction::Write);
        if (written.Success)
            report.Success(address, WriteSummary(stretches, Options.EEProm, true));
        else
            report.Failure(address, written.ErrorText);
    }
    if (!Options.DryRun)
        return report.Finish();
    PrintComparison(planned, Options, report.Failed(), QStringLiteral("Изменений нет"));
    return report.Failed() ? 1 : 0;
}

// The session's action that sends Command alone.
TDeviceAction CommandAction(TDeviceCommand Command) {
    switch (Command) {
    case dcWriteToEEPRom:
        return TDeviceAction::StoreEEProm;
    case dcReadFromEEPRom:
        return TDeviceAction::LoadEEProm;
    case dcFactoryDefaults:
        return TDeviceAction::FactoryDefaults;
    case dcReboot:
        break;
    }
    return TDeviceAction::Reboot;
}

int Command(const TCliOptions &Options) {
    TBatchReport report(Options);
    for (const int address : Options.Addresses) {
        TDeviceSession session;
        SetDevice(session, Options, address);
        const TExchangeOutcome sent = RunExchange(session, CommandAction(Options.DeviceCommand));
        if (sent.Success)
            report.Success(address, CommandSentText(Options.DeviceCommand));
        else
            report.Failure(address, sent.ErrorText);
    }
    return report.Finish();
}

// pidcfg.log where the program keeps its files: beside the executable when
// that folder is writable and not installed, otherwise the per-user data folder.
QString DefaultLogFile() {
    return AppDataFilePath(QStringLiteral(".log"));
}

int RunDeviceCommand(const TCliOptions &Options) {
    switch (Options.Command) {
    case TCliCommand::Scan:
        return RunScan(Options);
    case TCliCommand::Read:
        return Read(Options);
    case TCliCommand::Diff:
        return Diff(Options);
    case TCliCommand::Write:
        return Write(Options);
    case TCliCommand::Command:
        return Command(Options);
    default:
        return 2;
    }
}

} // namespace

int RunCliCommand(const TCliOptions &Options) {
    try {
        if (Options.Command == TCliCommand::Show)
            return Show(Options);
        OpenLog(Options.LogFile.isEmpty() ? DefaultLogFile() : Options.LogFile, Options.Verbose);
        const int status = RunDeviceCommand(Options);
        CloseLog();
        return status;
    } catch (const EUsageError &e) {
        PrintErr(QStringLiteral("pidcfg: %1\n").arg(e.message()));
        CloseLog();
        return 2;
    } catch (const Exception &e) {
        PrintErr(e.describe() + QLatin1Char('\n'));
        CloseLog();
        return 1;
    }
}
