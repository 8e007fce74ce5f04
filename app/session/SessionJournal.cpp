/*
 * Collects what happened in one device session: the values first read, the exchanges and the
 * errors. Begin empties it, FirstRead fixes the starting values, and Exchanged and PollFailed
 * append in the order they are called. FirstValue looks the starting values up later through the
 * same Key that stored them.
 */
#include "app/session/SessionJournal.h"

#include "settings/SettingKinds.h"

namespace {

QString Key(const QString &Section, const QString &CodeName) {
    // The code name is matched without regard to case, the section name exactly: "main" and "Kp"
    // give "main/kp".
    return Section + QLatin1Char('/') + CodeName.toLower();
}

} // namespace

void TSessionJournal::Begin(qint64 LogSize) {
    *this = TSessionJournal();
    // Set after the reset above, which would otherwise wipe it.
    FLogSize = LogSize;
}

void TSessionJournal::FirstRead(const TDeviceConfig &Config) {
    // Later reads must not replace the starting values, so only the first call after Begin that
    // finds settings fills the map.
    if (!FFirstValues.isEmpty())
        return;
    for (const auto &block : Config)
        for (const auto &setting : block->Settings)
            FFirstValues.insert(Key(block->Name, setting->CodeName), setting->GetDisplayOrig());
}

void TSessionJournal::Exchanged(qint64 TimeMs, const TExchangeOutcome &Outcome) {
    // A failed exchange is entered twice, here and among the errors; a failed poll goes to the
    // errors only.
    FExchanges.append({TimeMs, Outcome.Action, Outcome.Success, Outcome.ErrorText});
    if (!Outcome.Success)
        FErrors.append({TimeMs, Outcome.ErrorText});
}

void TSessionJournal::PollFailed(qint64 TimeMs, const QString &Text) {
    FErrors.append({TimeMs, QStringLiteral("Показания не прочитаны: ") + Text});
}

std::optional<QString> TSessionJournal::FirstValue(const QString &Section,
                                                   const QString &CodeName) const {
    const auto found = FFirstValues.constFind(Key(Section, CodeName));
    if (found == FFirstValues.cend())
        return std::nullopt;
    return *found;
}

QString ExchangeTitle(TDeviceAction Action) {
    switch (Action) {
    case TDeviceAction::Read:
        return QStringLiteral("Чтение настроек (подключение)");
    case TDeviceAction::ReadAgain:
        return QStringLiteral("Чтение настроек с устройства");
    case TDeviceAction::ReadEEProm:
        return QStringLiteral("Чтение настроек из EEPRom");
    case TDeviceAction::Write:
        return QStringLiteral("Запись настроек на устройство");
    case TDeviceAction::WriteAndStore:
        return QStringLiteral("Запись настроек на устройство и в EEPRom");
    case TDeviceAction::StoreEEProm:
        return QStringLiteral("Команда: запись настроек в EEPRom");
    case TDeviceAction::LoadEEProm:
        return QStringLiteral("Команда: чтение настроек из EEPRom");
    case TDeviceAction::FactoryDefaults:
        return QStringLiteral("Команда: сброс к заводским настройкам");
    case TDeviceAction::Reboot:
        return QStringLiteral("Команда: перезагрузка");
    case TDeviceAction::ReadAfterReboot:
        return QStringLiteral("Чтение настроек после перезагрузки");
    }
    // Reached only by a value outside the listed actions, which gets an empty title.
    return {};
}
