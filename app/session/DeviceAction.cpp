/*
 * Turns device actions and finished exchanges into the texts, questions and outcomes a front end
 * shows. For a finished exchange, TakeOutcome copies the thread's error and written sections,
 * decides with RebootSent whether it succeeded, then lets Succeeded fill in the report or picks an
 * error text. It clears the process-wide Modbus error at the end, so the outcome is what callers
 * read afterwards.
 */
#include "app/session/DeviceAction.h"

QString CommandSentText(TDeviceCommand Command) {
    switch (Command) {
    case dcWriteToEEPRom:
        return QStringLiteral("Команда записи настроек в EEPRom успешно отправлена устройству");
    case dcReadFromEEPRom:
        return QStringLiteral("Команда чтения настроек из EEPRom успешно отправлена устройству");
    case dcFactoryDefaults:
        return QStringLiteral("Команда сброса до заводских настроек успешно отправлена устройству");
    case dcReboot:
        return QStringLiteral("Команда на перезагрузку успешно отправлена устройству");
    }
    return {};
}

TDeviceAction DeviceCommandAction(TDeviceCommand Command) {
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
    // dcReboot leaves the switch by its break and shares this return with a value no case names,
    // so every path returns an action.
    return TDeviceAction::Reboot;
}

bool ReplacesWorkingSettings(TDeviceAction Action) {
    return Action == TDeviceAction::ReadEEProm || Action == TDeviceAction::LoadEEProm ||
           Action == TDeviceAction::FactoryDefaults;
}

QString WrittenBeforeFailureText(const TExchangeOutcome &Outcome) {
    // TakeOutcome copies the titles whether or not the write succeeded, so a filled list alone
    // does not mean a failure.
    if (Outcome.Success || Outcome.SectionTitlesWritten.isEmpty())
        return {};
    return QStringLiteral("на устройство записаны разделы: %1; в EEPRom они не записаны")
        .arg(Outcome.SectionTitlesWritten.join(QStringLiteral(", ")));
}

namespace {

const QString AskReadAgain = QStringLiteral(".\r\nПеречитать настройки с устройства?");

// Needs Outcome.Action set. Reads and writes fall to the default and leave both the report and the
// question empty.
void Succeeded(TExchangeOutcome &Outcome) {
    Outcome.Success = true;
    switch (Outcome.Action) {
    case TDeviceAction::StoreEEProm:
        Outcome.SuccessText =
            CommandSentText(dcWriteToEEPRom) +
            QStringLiteral(".\r\nЕсли вы изменяли настройки подключения по Modbus, необходимо "
                           "перезагрзуить устройство, чтобы они вступили в силу");
        break;
    case TDeviceAction::LoadEEProm:
        Outcome.SuccessText = CommandSentText(dcReadFromEEPRom);
        break;
    case TDeviceAction::FactoryDefaults:
        // The question carries the report as its first sentence, so SuccessText stays empty and
        // the user gets one message, not two.
        Outcome.ReadAgainQuestion = TQuestion{CommandSentText(dcFactoryDefaults) + AskReadAgain,
                                              TQuestionKind::Confirmation};
        break;
    case TDeviceAction::Reboot:
        Outcome.ReadAgainQuestion =
            TQuestion{CommandSentText(dcReboot) + AskReadAgain + QStringLiteral("\r\n"),
                      TQuestionKind::Confirmation};
        break;
    default:
        break;
    }
}

} // namespace

bool RebootSent(TModbusError Error, const QString &Text) {
    switch (Error) {
    case TModbusError::meAnswerShort: // silence over RTU, or an answer cut short
        return true;
    case TModbusError::meTcp: // the gateway waited for the device in vain
        // Other TCP errors share this code; only the class name at the start of the text tells a
        // read time-out from them.
        return Text.startsWith(QLatin1String("ETcpReadTimeout"));
    case TModbusError::meWriteException: // the gateway's "target device failed to respond"
        // The exception number is recognised by its text, which therefore has to stay at the end
        // of the error message.
        return Text.endsWith(ModbusExceptionText(0x0B));
    default:
        return false;
    }
}

TExchangeOutcome TakeOutcome(TDeviceAction Action, const TDeviceExchangeThread &Thread) {
    TExchangeOutcome outcome;
    outcome.Action = Action;
    outcome.Error = Thread.ModbusError.Code;
    // For other exchanges the cast gives null and the lists stay empty.
    if (const auto *write = qobject_cast<const TWriteConfigThread *>(&Thread)) {
        outcome.SectionsWritten = write->SectionsWritten;
        outcome.SectionTitlesWritten = write->SectionTitlesWritten;
    }
    // outcome.Error keeps its code even when the reboot counts as sent, so judge the result by
    // Success, not by Error.
    const bool rebootSent =
        Action == TDeviceAction::Reboot && RebootSent(outcome.Error, Thread.ModbusError.Text);
    if (Thread.Result || rebootSent) {
        Succeeded(outcome);
    } else {
        outcome.ErrorText = Thread.ModbusError.Text;
        if (outcome.ErrorText.isEmpty())
            outcome.ErrorText = Thread.FailureText;
        if (outcome.ErrorText.isEmpty())
            outcome.ErrorText = QStringLiteral("Обмен с устройством не выполнен");
    }
    ClearModbusError();
    return outcome;
}
