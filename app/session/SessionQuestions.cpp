/*
 * Derives what the user is asked or told from a visit's state. The choices rest on two independent
 * facts: HasChanges(false), edits made in the program but not yet written, and
 * State().ChangedOnDevice, a write not yet stored in EEPROM. For the store command StoreAction
 * picks the action first, and QuestionBefore then gives that action's question. The session is
 * taken by const reference throughout, and an empty optional means there is nothing to ask.
 */
#include "app/session/SessionQuestions.h"

#include "app/connection/ModbusSection.h"
#include "settings/SettingKinds.h"

namespace {

// Ends with a line break because each user appends its own closing question: the reboot question
// and both leave questions that mention a write not stored.
const QString RebootLosesChanges =
    QStringLiteral("Настройки были записаны на устройство, но не записаны в EEPRom. При "
                   "перезагрузке устройства эти изменения будут потеряны.\r\n");

// Like Warn, gives only text and kind, so the default answer stays whatever TQuestion itself sets.
TQuestion Confirm(const QString &Text) {
    return {Text, TQuestionKind::Confirmation};
}

TQuestion Warn(const QString &Text) {
    return {Text, TQuestionKind::Warning};
}

} // namespace

// The switch has no default label, so a compiler that checks enum switches can point at a newly
// added action instead of letting it run unasked.
std::optional<TQuestion> QuestionBefore(TDeviceAction Action, const TDeviceSession &Session) {
    const bool changed = Session.HasChanges(false);
    switch (Action) {
    // Both reads replace the values being edited, so pending edits turn a plain confirmation into
    // a warning that they will be lost.
    case TDeviceAction::ReadAgain:
        return changed ? Warn(QStringLiteral("Настройки были изменены, изменения будут потеряны,"
                                             "\r\nесли вы снова прочтете настройки с устройства."
                                             "\r\nПродолжить в все равно?"))
                       : Confirm(QStringLiteral("Перечитать настройки с устройства?"));
    case TDeviceAction::ReadEEProm:
        return changed ? Warn(QStringLiteral("Настройки были изменены, изменения будут потеряны, "
                                             "если вы прочтете настройки из EEPRom устройства."
                                             "\r\nПродолжить в все равно?"))
                       : Confirm(QStringLiteral("Прочесть настройки из EEPRom устройства?"));
    case TDeviceAction::Write:
        return Confirm(QStringLiteral("Записать настройки на устройство?"));
    // The text states that edits exist without looking at changed: StoreAction returns this action
    // only when HasChanges(false) holds.
    case TDeviceAction::WriteAndStore:
        return Warn(QStringLiteral("Настройки были изменены в программе но не записаны на "
                                   "устройство.\r\nВы хотите сначала записать текущие изменения "
                                   "на устройство, а затем выполнить запись в EEPRom?"));
    // A reboot is confirmed in either case; ChangedOnDevice only puts the notice of the coming
    // loss in front.
    case TDeviceAction::Reboot:
        return Confirm(Session.State().ChangedOnDevice
                           ? RebootLosesChanges +
                                 QStringLiteral("Выполнить перезагрузку устройства все равно?")
                           : QStringLiteral("Выполнить перезагрузку устройства?"));
    case TDeviceAction::FactoryDefaults:
        return Confirm(QStringLiteral(
            "Сбросить устройство к заводским настройкам?\r\n\r\nВнимание. По умолчанию доступ к "
            "устройству по Modbus выключен.\r\nПосле сброса к заводским настройкам и "
            "перезагрузки\r\nвы не сможете подключиться к нему по Modbus."));
    // These go ahead unasked. StoreEEProm is among them because StoreAction picks it only when no
    // edits are pending.
    case TDeviceAction::Read:
    case TDeviceAction::StoreEEProm:
    case TDeviceAction::LoadEEProm:
    case TDeviceAction::ReadAfterReboot:
        break;
    }
    return std::nullopt;
}

TDeviceAction StoreAction(const TDeviceSession &Session) {
    return Session.HasChanges(false) ? TDeviceAction::WriteAndStore : TDeviceAction::StoreEEProm;
}

std::optional<TQuestion> QuestionBeforeLeave(const TDeviceSession &Session) {
    // Edits not written, and before them a write not stored: one Yes must not
    // hide the second loss, so the question names both.
    if (Session.HasChanges(false) && Session.State().ChangedOnDevice)
        return Confirm(
            QStringLiteral("Настройки были изменены, но не записаны на устройство.\r\n") +
            RebootLosesChanges + QStringLiteral("Выйти все равно?"));
    // Past the combined test at most one loss remains, so each question below names just one.
    // Tested earlier, either condition would also match the combined case.
    if (Session.HasChanges(false))
        return Confirm(QStringLiteral(
            "Настройки были изменены, но не записаны на устройство.\r\nЗабыть изменения?"));
    if (Session.State().ChangedOnDevice)
        return Confirm(RebootLosesChanges + QStringLiteral("Выйти все равно?"));
    return std::nullopt;
}

QString WaitText(TDeviceAction Action) {
    switch (Action) {
    case TDeviceAction::ReadEEProm:
        return QStringLiteral("Чтение данных из EEPRom устройства");
    case TDeviceAction::Write:
        return QStringLiteral("Запись настроек на устройство");
    case TDeviceAction::WriteAndStore:
        return QStringLiteral(
            "Выполняется запись настроек на устройство с последующей записью в EEPRom");
    case TDeviceAction::StoreEEProm:
        return QStringLiteral("Выполняется запись настроек в EEPRom устройства");
    case TDeviceAction::FactoryDefaults:
        return QStringLiteral("Выполняется сброс устройства к заводским настройкам");
    case TDeviceAction::Reboot:
        return QStringLiteral("Перезагрузка устройства");
    // Listed rather than left to a default label, for the same reason as in QuestionBefore; they
    // end in the empty text.
    case TDeviceAction::Read:
    case TDeviceAction::ReadAgain:
    case TDeviceAction::ReadAfterReboot:
    case TDeviceAction::LoadEEProm:
        break;
    }
    return {};
}

// Builds the question from the settings that actually differ, so a file with the same Modbus
// settings as the device raises none.
std::optional<TQuestion> ModbusFromFileQuestion(const TDeviceSession &Session) {
    QStringList differences;
    // Each differing setting gives one line. The three texts go into a single arg call, which
    // fills all places in one pass, so a "%2" inside a title or value is not taken for a place to
    // fill.
    for (const auto &block : Session.Config())
        if (IsModbusSection(*block))
            for (const auto &setting : block->Settings)
                if (setting->HasChangedFile())
                    differences << QStringLiteral("%1: в файле %2, на устройстве %3")
                                       .arg(setting->Title, setting->GetDisplayFile(),
                                            setting->GetDisplayValue());
    if (differences.isEmpty())
        return std::nullopt;
    // The only question here that sets its default answer: a careless Yes could change the
    // settings the device is reached by. With two differing settings, %1 becomes two lines.
    return TQuestion{QStringLiteral("Сетевые настройки ModBus в файле отличаются от настроек "
                                    "устройства:\n%1\n\nВзять из файла и их? Если да, "
                                    "устройство после перезагрузки будет отвечать с настройками "
                                    "из файла; если нет, сетевые настройки устройства останутся "
                                    "прежними.")
                         .arg(differences.join(QLatin1Char('\n'))),
                     TQuestionKind::Warning, TDefaultAnswer::No};
}
