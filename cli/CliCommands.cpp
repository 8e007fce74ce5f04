#include "cli/CliCommands.h"

#include "app/connection/ModbusSection.h"
#include "app/session/DeviceSession.h"
#include "app/session/PreparedWrite.h"
#include "cli/CliCheck.h"
#include "cli/CliFleet.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOutput.h"
#include "cli/CliReport.h"
#include "cli/CliScan.h"
#include "cli/CliSettings.h"
#include "cli/CliWatch.h"
#include "settings/SettingKinds.h"
#include "share/AppPaths.h"
#include "share/OrlentaLog.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <functional>

namespace {

// diff's status when something could not be compared.
constexpr int NotCompared = 3;

// "адрес 17: " when several devices are handled, else nothing: the message
// of a single device stands as it is.
QString DevicePrefix(const TCliOptions &Options, int Address) {
    return Options.Addresses.size() > 1 ? QStringLiteral("адрес %1: ").arg(Address) : QString();
}

TCliCell AddressCell(int Address) {
    return {QString::number(Address), Address};
}

// Handles the devices in the order given until a signal comes: the device in
// progress is finished, those after it are left. True when a signal came,
// after saying on standard error how far it got.
template <class TWork> bool ForEachDevice(const TCliOptions &Options, TWork Work) {
    qsizetype done = 0;
    for (const int address : Options.Addresses) {
        if (Interrupted())
            break;
        Work(address);
        ++done;
    }
    if (!Interrupted())
        return false;
    PrintErr(QStringLiteral("прервано: обработано устройств %1 из %2\n")
                 .arg(done)
                 .arg(Options.Addresses.size()));
    return true;
}

// A row per device of a batch, out as each is done: address, what happened,
// and the details.
class TBatchReport {
public:
    explicit TBatchReport(const TCliOptions &Options)
        : FOptions(Options)
        , FPrinter(Options.Format,
                   {{QStringLiteral("address"), QStringLiteral("Адрес"), 5},
                    {QStringLiteral("result"), QStringLiteral("Итог"), 7},
                    {QStringLiteral("message"), QStringLiteral("Сообщение")}},
                   TCliRows::AsDone) {}

    void Success(int Address, const QString &Message) {
        FPrinter.Row(
            {AddressCell(Address), {QStringLiteral("успешно"), QStringLiteral("ok")}, Message});
    }

    // The error goes to standard error as well.
    void Failure(int Address, const QString &Message) {
        PrintErr(DevicePrefix(FOptions, Address) + Message + QLatin1Char('\n'));
        FPrinter.Row(
            {AddressCell(Address), {QStringLiteral("ошибка"), QStringLiteral("error")}, Message});
        FFailed = true;
    }

    // 1 when a device failed; InterruptedStatus after a signal.
    int Finish(bool Interrupted) {
        FPrinter.Finish();
        return Interrupted ? InterruptedStatus : FFailed ? 1 : 0;
    }

private:
    const TCliOptions &FOptions;
    TCliPrinter FPrinter;
    bool FFailed = false;
};

// The rows of diff and write --dry-run, out as each device is done: a row per
// setting whose value on the device differs from the other one (the file's,
// the one to be written), else one row saying that none does or why the
// device was not compared.
class TComparison {
public:
    TComparison(const TCliOptions &Options, const TDeviceConfig &Config, const QString &OtherKey,
                const QString &OtherHeader, const QString &SameText)
        : FOptions(Options)
        , FSameText(SameText)
        , FColumns(Columns(Config, OtherKey, OtherHeader))
        , FPrinter(Options.Format, FColumns, TCliRows::AsDone) {}

    void Differs(int Address, const TSettingsBlock &Block, const TSetting &Setting,
                 const QList<TCliCell> &Device, const QList<TCliCell> &Other) {
        FPrinter.Row(TCliRow{AddressCell(Address),
                             {QString(), QStringLiteral("differs")},
                             Block.Name,
                             Setting.CodeName} +
                     Device + Other + TCliRow{Setting.Title});
        FDiffers = true;
    }

    void Same(int Address) {
        FPrinter.Row({AddressCell(Address),
                      {QString(), QStringLiteral("equal")},
                      {FSameText, QJsonValue::Undefined}});
    }

    // The error goes to standard error as well.
    void Failure(int Address, const QString &Message) {
        PrintErr(DevicePrefix(FOptions, Address) + Message + QLatin1Char('\n'));
        TCliRow row{AddressCell(Address),
                    {QString(), QStringLiteral("error")},
                    {QStringLiteral("ошибка: ") + Message, QJsonValue::Undefined}};
        row.resize(FColumns.size() - 1); // the message comes last
        FPrinter.Row(row << TCliCell(QString(), Message));
        FFailed = true;
    }

    void Finish() { FPrinter.Finish(); }
    bool Failed() const { return FFailed; }
    bool AnyDiffers() const { return FDiffers; }

private:
    // People read the value columns before the title, which is long: the
    // widths come from the settings description, before any row.
    static QList<TCliColumn> Columns(const TDeviceConfig &Config, const QString &OtherKey,
                                     const QString &OtherHeader) {
        qsizetype section = 0;
        qsizetype name = 0;
        qsizetype value = 10;
        for (const auto &block : Config) {
            section = std::max(section, block->Name.size());
            for (const auto &setting : block->Settings) {
                name = std::max(name, setting->CodeName.size());
                for (const QString &entry : setting->ValuesList.value_or(QStringList()))
                    value = std::max(value, entry.size());
            }
        }
        return {{QStringLiteral("address"), QStringLiteral("Адрес"), 5},
                {QStringLiteral("result"), QString()},
                {QStringLiteral("section"), QStringLiteral("Раздел"), section},
                {QStringLiteral("name"), QStringLiteral("Код"), name},
                {QStringLiteral("device"), QStringLiteral("На устройстве"), value},
                {QStringLiteral("deviceText"), QString()},
                {OtherKey, OtherHeader, value},
                {OtherKey + QStringLiteral("Text"), QString()},
                {QStringLiteral("title"), QStringLiteral("Название настройки")},
                {QStringLiteral("message"), QString()}};
    }

    const TCliOptions &FOptions;
    const QString FSameText;
    const QList<TCliColumn> FColumns;
    TCliPrinter FPrinter;
    bool FFailed = false;
    bool FDiffers = false;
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
    PrintSettingsListing(session.Config(), Options.Format);
    return 0;
}

int ReadOne(const TCliOptions &Options) {
    int status = 0;
    const bool interrupted = ForEachDevice(Options, [&](int Address) {
        TDeviceSession session;
        const TExchangeOutcome read = ReadDevice(session, Options, Address, Options.EEProm);
        if (!read.Success) {
            PrintErr(read.ErrorText + QLatin1Char('\n'));
            status = 1;
            return;
        }
        if (!Options.Output.isEmpty()) {
            const TSettingsFileOutcome saved = session.SaveToFile(Options.Output);
            if (!saved.Success) {
                PrintErr(saved.Message + QLatin1Char('\n'));
                status = 1;
                return;
            }
        }
        PrintSettingsListing(session.Config(), Options.Format);
    });
    return interrupted ? InterruptedStatus : status;
}

// read -o DIR/: one settings file per device, named after its address.
int ReadToFolder(const TCliOptions &Options) {
    const QDir folder(Options.Output);
    if (!QDir().mkpath(folder.path())) {
        PrintErr(QStringLiteral("Не удалось создать каталог %1\n").arg(folder.path()));
        return 1;
    }
    TBatchReport report(Options);
    const bool interrupted = ForEachDevice(Options, [&](int Address) {
        TDeviceSession session;
        const TExchangeOutcome read = ReadDevice(session, Options, Address, Options.EEProm);
        if (!read.Success) {
            report.Failure(Address, read.ErrorText);
            return;
        }
        const QString fileName = folder.filePath(QStringLiteral("%1.dat").arg(Address));
        const TSettingsFileOutcome saved = session.SaveToFile(fileName);
        if (saved.Success)
            report.Success(Address, QStringLiteral("настройки записаны в файл %1").arg(fileName));
        else
            report.Failure(Address, saved.Message);
    });
    return report.Finish(interrupted);
}

int Read(const TCliOptions &Options) {
    return Options.OutputIsDir ? ReadToFolder(Options) : ReadOne(Options);
}

int Diff(const TCliOptions &Options) {
    TDeviceSession reference;
    reference.LoadPatterns();
    if (!ReadFile(reference, Options.File))
        return NotCompared;
    if (!Options.WithModbus)
        PrintErr(QStringLiteral("Настройки подключения по Modbus (раздел modbusData) не "
                                "сравниваются; --with-modbus сравнивает и их\n"));
    TComparison table(Options, reference.Config(), QStringLiteral("file"),
                      QStringLiteral("Из файла"), QStringLiteral("отличий нет"));
    const bool interrupted = ForEachDevice(Options, [&](int Address) {
        TDeviceSession session;
        const TExchangeOutcome read = ReadDevice(session, Options, Address, false);
        if (!read.Success) {
            table.Failure(Address, read.ErrorText);
            return;
        }
        // The file may have changed since it was checked.
        const TSettingsFileOutcome file = session.ReadFile(Options.File);
        if (!file.Success) {
            table.Failure(Address, file.Message);
            return;
        }
        bool differs = false;
        for (const auto &block : session.Config()) {
            if (!Options.WithModbus && IsModbusSection(*block))
                continue;
            for (const auto &setting : block->Settings)
                if (!setting->ReadOnly && setting->HasChangedFile()) {
                    table.Differs(Address, *block, *setting,
                                  SettingCells(*setting, TSettingCopy::Value),
                                  SettingCells(*setting, TSettingCopy::File));
                    differs = true;
                }
        }
        if (!differs)
            table.Same(Address);
    });
    table.Finish();
    if (interrupted)
        return InterruptedStatus;
    return table.Failed() ? NotCompared : table.AnyDiffers() ? 1 : 0;
}

// Reads the device with Address, then takes the file's writable values into
// its sections (the Modbus section's only with --with-modbus: they are the
// identity of the device the file came from), then every --set in the order
// given; the corrections that rules make are told on standard error.
TPrepared Prepare(TDeviceSession &Session, const TCliOptions &Options, int Address,
                  const std::function<void()> &AfterRead = {}) {
    SetDevice(Session, Options, Address);
    const TPrepared prepared =
        PrepareWrite(Session, {Options.File, Options.WithModbus, Options.Sets}, AfterRead);
    for (const QString &line : prepared.Moved)
        PrintErr(DevicePrefix(Options, Address) + line + QLatin1Char('\n'));
    return prepared;
}

// write --dry-run: what each device would be given; nothing is written.
int DryRun(const TCliOptions &Options) {
    TDeviceSession patterns;
    patterns.LoadPatterns();
    TComparison planned(Options, patterns.Config(), QStringLiteral("new"),
                        QStringLiteral("Будет записано"), QStringLiteral("изменений нет"));
    const bool interrupted = ForEachDevice(Options, [&](int Address) {
        TDeviceSession session;
        QHash<const TSetting *, QList<TCliCell>> before;
        const TPrepared prepared = Prepare(session, Options, Address, [&] {
            for (const auto &block : session.Config())
                for (const auto &setting : block->Settings)
                    before.insert(setting.get(), SettingCells(*setting, TSettingCopy::Value));
        });
        if (!prepared.Error.isEmpty()) {
            planned.Failure(Address, prepared.Error);
            return;
        }
        bool changes = false;
        for (const auto &block : session.Config())
            for (const auto &setting : block->Settings)
                if (setting->HasChanged()) {
                    planned.Differs(Address, *block, *setting, before.value(setting.get()),
                                    SettingCells(*setting, TSettingCopy::Value));
                    changes = true;
                }
        if (!changes)
            planned.Same(Address);
        PrintErr(DevicePrefix(Options, Address) +
                 WriteSummary(prepared.Stretches, Options.EEProm, false) + QLatin1Char('\n'));
    });
    planned.Finish();
    return interrupted ? InterruptedStatus : planned.Failed() ? 1 : 0;
}

int Write(const TCliOptions &Options) {
    for (const QString &line : CheckSets(Options.Sets, Options.Addresses.size()))
        PrintErr(line + QLatin1Char('\n'));
    if (!Options.File.isEmpty()) {
        TDeviceSession reference;
        reference.LoadPatterns();
        if (!ReadFile(reference, Options.File))
            return 1;
    }
    if (Options.DryRun)
        return DryRun(Options);
    TBatchReport report(Options);
    const bool interrupted = ForEachDevice(Options, [&](int Address) {
        TDeviceSession session;
        const TPrepared prepared = Prepare(session, Options, Address);
        if (!prepared.Error.isEmpty()) {
            report.Failure(Address, prepared.Error);
            return;
        }
        const TExchangeOutcome written = RunExchange(
            session, Options.EEProm ? TDeviceAction::WriteAndStore : TDeviceAction::Write);
        if (written.Success) {
            report.Success(Address, WriteSummary(prepared.Stretches, Options.EEProm, true));
            return;
        }
        report.Failure(Address, WriteFailureText(written));
    });
    return report.Finish(interrupted);
}

int Command(const TCliOptions &Options) {
    TBatchReport report(Options);
    const bool interrupted = ForEachDevice(Options, [&](int Address) {
        TDeviceSession session;
        SetDevice(session, Options, Address);
        if (Options.DeviceCommand == dcReboot) {
            // The device is waited for and read again where it comes back.
            const TRebootRun run = RunReboot(session, [&](int Seconds) {
                if (Interrupted())
                    return false;
                PrintErr(QStringLiteral("Адрес %1: ожидание ответа после перезагрузки (до %2 с)\n")
                             .arg(Address)
                             .arg(Seconds));
                return true;
            });
            if (run.Success)
                report.Success(Address, run.Text);
            else
                report.Failure(Address, run.Text);
            return;
        }
        const TExchangeOutcome sent =
            RunExchange(session, DeviceCommandAction(Options.DeviceCommand));
        if (sent.Success)
            report.Success(Address, CommandSentText(Options.DeviceCommand));
        else
            report.Failure(Address, sent.ErrorText);
    });
    return report.Finish(interrupted);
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
    case TCliCommand::Watch:
        return RunWatch(Options);
    case TCliCommand::Check:
        return RunCheck(Options);
    case TCliCommand::Assign:
        return RunAssignCommand(Options);
    case TCliCommand::Fleet:
        return RunFleetCommand(Options);
    case TCliCommand::Report:
        return RunReport(Options);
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
        const TInterruptCatcher catcher;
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
        return Options.Command == TCliCommand::Diff ? NotCompared : 1;
    }
}
