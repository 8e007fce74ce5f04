#pragma once

#include "app/session/DeviceSession.h"
#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"

#include <QHash>

// The simulator's gateway on loopback TCP port Port, reaching Device.
inline TConnectionChoice LoopbackTcp(quint16 Port, int TimeoutSeconds,
                                     const TDeviceConnSettings &Device = {10, 9600, 2, 1}) {
    TConnectionChoice choice;
    choice.Protocol = TProtocol::TCP;
    choice.TcpHost = QStringLiteral("127.0.0.1");
    choice.TcpPort = Port;
    choice.TcpTimeout = TimeoutSeconds;
    choice.Device = Device;
    return choice;
}

// The section of the session that holds the setting Code, or null.
inline TSettingsBlock *BlockOf(TDeviceSession &Session, const QString &Code) {
    for (const auto &block : Session.Config())
        if (block->SettingByCodeName(Code))
            return block.get();
    return nullptr;
}

// Runs one step of a user's visit and returns "ok" or the error text. A step
// is an action by name ("read", "write-store", ...), "edit:CODE=VALUE" as
// typed into the grid, "poll" or "leave".
inline QString RunSessionStep(TDeviceSession &Session, const QString &Step) {
    static const QHash<QString, TDeviceAction> actions{
        {"read", TDeviceAction::Read},
        {"read-again", TDeviceAction::ReadAgain},
        {"read-eeprom", TDeviceAction::ReadEEProm},
        {"write", TDeviceAction::Write},
        {"write-store", TDeviceAction::WriteAndStore},
        {"store", TDeviceAction::StoreEEProm},
        {"reboot", TDeviceAction::Reboot},
        {"read-after-reboot", TDeviceAction::ReadAfterReboot},
        {"factory", TDeviceAction::FactoryDefaults}};
    const QString ok = QStringLiteral("ok");
    if (Step.startsWith(QLatin1String("edit:"))) {
        const QString code = Step.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
        TSettingsBlock *block = BlockOf(Session, code);
        if (!block)
            return QStringLiteral("no setting ") + code;
        const TSettingEdit edit = EditSettingText(*block, *block->SettingByCodeName(code),
                                                  Step.section(QLatin1Char('='), 1));
        if (edit.Status == TEditStatus::Changed)
            Session.Edited();
        return ok;
    }
    if (Step == QLatin1String("leave")) {
        Session.Leave();
        return ok;
    }
    if (Step == QLatin1String("poll"))
        return RunPoll(Session.Live()).Success ? ok : QStringLiteral("poll failed");
    if (!actions.contains(Step))
        return QStringLiteral("no step ") + Step;
    const TExchangeOutcome outcome = RunExchange(Session, actions.value(Step));
    return outcome.Success ? ok : outcome.ErrorText;
}
