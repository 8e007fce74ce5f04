#pragma once

// What the user is asked before the session's actions, and what the wait
// window says while one runs: rules over the visit's state, kept apart from
// the state itself. The window asks them and shows the answers; pidcfg has
// its own flags in place of questions.

#include "app/session/DeviceSession.h"

#include <QString>

#include <optional>

// The question to ask before the action, or none.
std::optional<TQuestion> QuestionBefore(TDeviceAction Action, const TDeviceSession &Session);
// "Записать в EEPRom": with changes not yet on the device the action writes
// them first (after a warning), else it only stores.
TDeviceAction StoreAction(const TDeviceSession &Session);
// The question before leaving the device page or closing the program: edits
// not written, or written but not stored in EEPROM.
std::optional<TQuestion> QuestionBeforeLeave(const TDeviceSession &Session);
// The text of the wait window while the action runs (empty: the plain one).
QString WaitText(TDeviceAction Action);
// Before the file's values are taken ("Прочесть из файла", "Принять значения
// из файла"): when the file's Modbus settings differ from this device's,
// whether to take those too; No, the default, keeps the device's (the
// ...ExceptModbus forms).
std::optional<TQuestion> ModbusFromFileQuestion(const TDeviceSession &Session);
