#pragma once

#include <QString>

#include <exception>

// The common error class: every failure that travels as an exception carries
// a complete, user-readable message and the name of its class. The class name
// shows up in messages such as "Ошибка чтения настроек из файла EFOpenError: ...".
class Exception : public std::exception {
public:
    explicit Exception(const QString &message);

    const QString &message() const noexcept { return FMessage; }
    virtual QString className() const { return QStringLiteral("Exception"); }
    const char *what() const noexcept override { return FUtf8.constData(); }
    // "ClassName: message", the form in which errors are listed and logged.
    QString describe() const { return className() + QStringLiteral(": ") + FMessage; }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// describe() of our errors; "std::exception: what()" for any other.
QString DescribeException(const std::exception &e);

// Declares a named subclass whose className() is its own name.
#define CONFIGURATOR_EXCEPTION(Name, Base)                                                         \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        QString className() const override { return QStringLiteral(#Name); }                       \
    };

// Programming errors found by run-time checks (a malformed path, a missing
// argument); the message ends with the source file name and line.
CONFIGURATOR_EXCEPTION(EAssertionFailed, Exception)
// Text that does not convert to the needed kind of value.
CONFIGURATOR_EXCEPTION(EConvertError, Exception)
// The JSON layer: syntax errors, missing members, members of the wrong kind.
CONFIGURATOR_EXCEPTION(EJsonError, Exception)
// Streams and files.
CONFIGURATOR_EXCEPTION(EStreamError, Exception)
CONFIGURATOR_EXCEPTION(EFCreateError, EStreamError)
CONFIGURATOR_EXCEPTION(EFOpenError, EStreamError)
CONFIGURATOR_EXCEPTION(EReadError, EStreamError)
CONFIGURATOR_EXCEPTION(EWriteError, EStreamError)
// Lists: index out of bounds, duplicates refused.
CONFIGURATOR_EXCEPTION(EListError, Exception)
CONFIGURATOR_EXCEPTION(EStringListError, Exception)
// File operations of the log rotation.
CONFIGURATOR_EXCEPTION(EFileOpsError, Exception)
