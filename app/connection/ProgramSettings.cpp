/*
 * Moves the remembered connection, log and window settings between a settings file, a
 * TParamSection store and plain structures. Loading fills the store from the file, then the
 * structures from the store, then a connection choice from the structure; saving goes the same way
 * back and ends in SaveProgramSettingsFile. The two functions that write to the store touch only
 * their own section, so one can run without the other before a save. Errors the store or the file
 * raises on the way end in the log.
 */
#include "app/connection/ProgramSettings.h"

#include "share/AtomicFile.h"
#include "share/OrlentaLog.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>

namespace {

const QString Section = QStringLiteral("AutoSave");
const QString WindowSection = QStringLiteral("Window");

// The store's path to a value is section, backslash, name: "Timeout" becomes AutoSave\Timeout
// unless In names another section. The functions that read use such paths; those that write take
// the section first and then the bare name.
QString ValuePath(const char *Name, const QString &In = Section) {
    return In + QLatin1Char('\\') + QLatin1String(Name);
}

void LogFailure(const QString &Template, const QString &ClassName, const QString &Message) {
    // Both texts go into one arg call, which fills the places in a single pass. With two calls in
    // a row, a "%1" or "%2" inside the error message could be taken for a place to fill.
    WriteLog(Template.arg(ClassName, Message));
}

// Runs Work and logs any error with the given template; returns whether Work
// went through.
template <class F> bool Logged(const QString &Template, F Work) {
    // Exception is caught first so that its own class name reaches the log; a standard exception
    // is logged under a fixed name. A thrown object of neither kind passes on to the caller.
    try {
        Work();
        return true;
    } catch (const Exception &e) {
        LogFailure(Template, e.className(), e.message());
    } catch (const std::exception &e) {
        LogFailure(Template, QStringLiteral("std::exception"), QString::fromUtf8(e.what()));
    }
    return false;
}

// The value Name of the section with type Type, made anew when the store
// holds it with another type: its setters would refuse the table's type.
TParamValue &TypedValue(TParamSection &AutoSave, const QString &Name, TValueType Type) {
    // GetValue creates a missing value with Type but hands back an existing one with whatever type
    // it has, hence the check. After EraseValue the old pointer must not be used, so the value is
    // fetched again, this time newly made.
    TParamValue *value = AutoSave.GetValue(Name, true, Type);
    if (value->ParamValueType() != Type) {
        AutoSave.EraseValue(Name);
        value = AutoSave.GetValue(Name, true, Type);
    }
    return *value;
}

} // namespace

void LoadProgramSettingsFile(TParamSection &Settings, const QString &FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The result of Logged is dropped: the caller goes on with whatever the store holds and learns
    // of the error only from the log.
    Logged(QStringLiteral("Не удалось загрузить настройки программы, ошибка %1: %2"),
           [&] { Settings.LoadValues(file); });
}

bool HaveProgramSettings(const TParamSection &Settings) {
    return Settings.HaveSection(Section);
}

TProgramSettings ProgramSettingsFromStore(const TParamSection &Settings) {
    // A default object supplies the fallbacks, so the initial values stand in one place, the
    // structure itself.
    const TProgramSettings d;
    TProgramSettings v;
    v.ComPort = Settings.TryString(ValuePath("ComPort"), d.ComPort);
    v.Timeout = Settings.TryInteger(ValuePath("Timeout"), d.Timeout);
    v.TCPAddress = Settings.TryString(ValuePath("TCPAddress"), d.TCPAddress);
    v.TCPPort = Settings.TryInteger(ValuePath("TCPPort"), d.TCPPort);
    v.TCPTimeout = Settings.TryInteger(ValuePath("TCPTimeout"), d.TCPTimeout);
    v.SelectTCP = Settings.TryBoolean(ValuePath("SelectTCP"), d.SelectTCP);
    v.VerboseLog = Settings.TryBoolean(ValuePath("VerboseLog"), d.VerboseLog);
    v.TCPConverter = Settings.TryBoolean(ValuePath("TCPConverter"), d.TCPConverter);
    v.ConverterTimeout = Settings.TryInteger(ValuePath("ConverterTimeout"), d.ConverterTimeout);
    v.Echo = Settings.TryBoolean(ValuePath("Echo"), d.Echo);
    v.PauseMs = Settings.TryInteger(ValuePath("PauseMs"), d.PauseMs);
    return v;
}

void ProgramSettingsToStore(const TProgramSettings &Values, TParamSection &Settings) {
    // Each name and type below must match the reading in ProgramSettingsFromStore. A new field
    // needs a line in both, or it silently returns to its initial value at the next start.
    TParamSection &s = *Settings.GetSection(Section, true);
    TypedValue(s, QStringLiteral("ComPort"), vtString).SetAsString(Values.ComPort);
    TypedValue(s, QStringLiteral("Timeout"), vtInteger).SetAsInteger(Values.Timeout);
    TypedValue(s, QStringLiteral("TCPAddress"), vtString).SetAsString(Values.TCPAddress);
    TypedValue(s, QStringLiteral("TCPPort"), vtInteger).SetAsInteger(Values.TCPPort);
    TypedValue(s, QStringLiteral("TCPTimeout"), vtInteger).SetAsInteger(Values.TCPTimeout);
    TypedValue(s, QStringLiteral("SelectTCP"), vtBoolean).SetAsBoolean(Values.SelectTCP);
    TypedValue(s, QStringLiteral("VerboseLog"), vtBoolean).SetAsBoolean(Values.VerboseLog);
    TypedValue(s, QStringLiteral("TCPConverter"), vtBoolean).SetAsBoolean(Values.TCPConverter);
    TypedValue(s, QStringLiteral("ConverterTimeout"), vtInteger)
        .SetAsInteger(Values.ConverterTimeout);
    TypedValue(s, QStringLiteral("Echo"), vtBoolean).SetAsBoolean(Values.Echo);
    TypedValue(s, QStringLiteral("PauseMs"), vtInteger).SetAsInteger(Values.PauseMs);
}

TWindowSettings WindowSettingsFromStore(const TParamSection &Settings) {
    const TWindowSettings d;
    TWindowSettings v;
    const auto integer = [&](const char *Name, qint32 Initial) {
        return Settings.TryInteger(ValuePath(Name, WindowSection), Initial);
    };
    // Left and Top are taken as they are, since a screen to the left of or above the main one has
    // negative coordinates.
    v.Left = integer("Left", d.Left);
    v.Top = integer("Top", d.Top);
    v.Width = std::max(0, integer("Width", d.Width));
    v.Height = std::max(0, integer("Height", d.Height));
    // Half a size is no size: a stored 800 by -5 is first raised to 800 by 0 and then becomes 0 by
    // 0, so users of the structure may test either field.
    if (v.Width == 0 || v.Height == 0)
        v.Width = v.Height = 0;
    v.Maximized = Settings.TryBoolean(ValuePath("Maximized", WindowSection), d.Maximized);
    // The limits hold whatever the file says: 100 becomes 500 and 60000 becomes 10000.
    // WindowSettingsToStore writes the value as given, so this is where they are enforced.
    v.LiveIntervalMs =
        std::clamp(integer("LiveIntervalMs", d.LiveIntervalMs), TWindowSettings::MinLiveIntervalMs,
                   TWindowSettings::MaxLiveIntervalMs);
    return v;
}

void WindowSettingsToStore(const TWindowSettings &Values, TParamSection &Settings) {
    TParamSection &s = *Settings.GetSection(WindowSection, true);
    TypedValue(s, QStringLiteral("Left"), vtInteger).SetAsInteger(Values.Left);
    TypedValue(s, QStringLiteral("Top"), vtInteger).SetAsInteger(Values.Top);
    TypedValue(s, QStringLiteral("Width"), vtInteger).SetAsInteger(Values.Width);
    TypedValue(s, QStringLiteral("Height"), vtInteger).SetAsInteger(Values.Height);
    TypedValue(s, QStringLiteral("Maximized"), vtBoolean).SetAsBoolean(Values.Maximized);
    TypedValue(s, QStringLiteral("LiveIntervalMs"), vtInteger).SetAsInteger(Values.LiveIntervalMs);
}

bool SaveProgramSettingsFile(const TParamSection &Settings, const QString &FileName) {
    return Logged(QStringLiteral("Не удалось сохранить настройки программы, ошибка %1: %2"), [&] {
        // The whole image first, then written all or nothing: a failure at
        // any point leaves the previous settings file untouched.
        QByteArray image;
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        Settings.StoreValues(buffer);
        // Reached only when StoreValues did not throw, so a half-filled image is never written.
        WriteFileAtomically(FileName, image);
    });
}

// Spaces around the number are allowed, so " 502 " gives 502. Empty text, "12a" and a number too
// large for 32 bits such as "3000000000" give Fallback. A negative number passes; ranges are the
// caller's matter.
qint32 FieldNumber(const QString &Text, qint32 Fallback) {
    bool ok = false;
    const qint32 value = Text.trimmed().toInt(&ok);
    return ok ? value : Fallback;
}

TConnectionChoice ConnectionFromProgramSettings(const TProgramSettings &Settings,
                                                const TConnectionChoice &Base) {
    // Whatever the settings do not hold stays as in Base: the device, and also PortName, since
    // only the caption of the port is remembered.
    TConnectionChoice choice = Base;
    if (!Settings.SelectTCP)
        choice.Protocol = TProtocol::RTU;
    else
        choice.Protocol = Settings.TCPConverter ? TProtocol::RtuOverTcp : TProtocol::TCP;
    choice.PortCaption = Settings.ComPort;
    choice.RtuTimeout = Settings.Timeout;
    choice.TcpHost = Settings.TCPAddress;
    choice.TcpPort = Settings.TCPPort;
    choice.TcpTimeout = Settings.TCPTimeout;
    choice.ConverterTimeout = Settings.ConverterTimeout;
    choice.Echo = Settings.Echo;
    choice.PauseMs = Settings.PauseMs;
    return choice;
}

// VerboseLog is left alone, as a connection choice does not hold it. Settings should therefore
// come in with their present values and not as a fresh structure.
void ConnectionToProgramSettings(const TConnectionChoice &Choice, TProgramSettings &Settings) {
    Settings.SelectTCP = Choice.Protocol != TProtocol::RTU;
    // The Modbus RTU tab says nothing about the Modbus TCP tab's choice.
    if (Choice.Protocol != TProtocol::RTU)
        Settings.TCPConverter = Choice.Protocol == TProtocol::RtuOverTcp;
    Settings.ComPort = Choice.PortCaption;
    Settings.Timeout = Choice.RtuTimeout;
    Settings.TCPAddress = Choice.TcpHost;
    Settings.TCPPort = Choice.TcpPort;
    Settings.TCPTimeout = Choice.TcpTimeout;
    Settings.ConverterTimeout = Choice.ConverterTimeout;
    Settings.Echo = Choice.Echo;
    Settings.PauseMs = Choice.PauseMs;
}
