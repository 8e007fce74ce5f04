/*
 * Reads typed members from JSON in two manners. The JsonGet and JsonArray functions throw
 * EJsonError when a value is missing or of the wrong kind, while the JsonFind functions return the
 * caller's default in both cases. Text goes through ToText in either manner, so a bare number or
 * boolean is accepted as a string.
 */
#include "settings/JsonUtils.h"

#include "share/Exceptions.h"

#include <QJsonDocument>
#include <QLocale>

#include <limits>

namespace {

// Strings are taken as they are; numbers and booleans are converted to their
// JSON text, as the description may write a default or a value-list entry as
// a bare number.
std::optional<QString> ToText(const QJsonValue &Value) {
    switch (Value.type()) {
    case QJsonValue::String:
        return Value.toString();
    case QJsonValue::Double: {
        // A fraction makes toInteger give 0, which differs from the value: 2.5 takes the shortest
        // floating form below, while 3.0 becomes "3".
        const qint64 whole = Value.toInteger(0);
        if (double(whole) == Value.toDouble())
            return QString::number(whole);
        return QString::number(Value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return Value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays, objects and undefined values have no text form here.
    default:
        return std::nullopt;
    }
}

// Checks presence only: a member that is null passes, and the caller's check of the kind must
// reject it.
QJsonValue Required(const QJsonObject &Object, const QString &Name) {
    const auto it = Object.constFind(Name);
    if (it == Object.constEnd())
        throw EJsonError(QStringLiteral("Required JSON member \"%1\" is missing").arg(Name));
    return it.value();
}

[[noreturn]] void WrongKind(const QString &Name, const char *Kind) {
    throw EJsonError(
        QStringLiteral("JSON member \"%1\" is not %2").arg(Name, QString::fromLatin1(Kind)));
}

} // namespace

QString JsonGetString(const QJsonObject &Object, const QString &Name) {
    const auto text = ToText(Required(Object, Name));
    if (!text)
        WrongKind(Name, "text");
    return *text;
}

qint64 JsonGetInt64(const QJsonObject &Object, const QString &Name) {
    const QJsonValue value = Required(Object, Name);
    // toInteger() gives the default for a fraction or an out-of-range number;
    // two different defaults tell that apart from a genuine value.
    const qint64 low = value.toInteger(std::numeric_limits<qint64>::min());
    const qint64 high = value.toInteger(std::numeric_limits<qint64>::max());
    // For 7 both reads give 7; for 2.5 they give the two limits, differ, and the call throws.
    if (!value.isDouble() || low != high)
        WrongKind(Name, "an integer number");
    return low;
}

double JsonGetDouble(const QJsonObject &Object, const QString &Name) {
    const QJsonValue value = Required(Object, Name);
    if (!value.isDouble())
        WrongKind(Name, "a number");
    return value.toDouble();
}

QJsonArray JsonGetArray(const QJsonObject &Object, const QString &Name) {
    const QJsonValue value = Required(Object, Name);
    if (!value.isArray())
        WrongKind(Name, "an array");
    return value.toArray();
}

// Takes any value, so a description that is not an object also yields the default.
QString JsonFindString(const QJsonValue &Value, const QString &Name, const QString &Default) {
    if (!Value.isObject())
        return Default;
    const QJsonObject object = Value.toObject();
    const auto it = object.constFind(Name);
    if (it == object.constEnd())
        return Default;
    return ToText(it.value()).value_or(Default);
}

// No conversion is made: the text "true" or the number 1 gives the default.
bool JsonFindBool(const QJsonObject &Object, const QString &Name, bool Default) {
    const QJsonValue value = Object.value(Name);
    return value.isBool() ? value.toBool() : Default;
}

// An empty default lets the caller tell an absent object from an empty one.
std::optional<QJsonObject> JsonFindObject(const QJsonObject &Object, const QString &Name,
                                          std::optional<QJsonObject> Default) {
    const QJsonValue value = Object.value(Name);
    return value.isObject() ? std::optional(value.toObject()) : Default;
}

std::optional<QJsonArray> JsonFindArray(const QJsonObject &Object, const QString &Name,
                                        std::optional<QJsonArray> Default) {
    const QJsonValue value = Object.value(Name);
    return value.isArray() ? std::optional(value.toArray()) : Default;
}

QString JsonArrayString(const QJsonArray &Array, qsizetype Index) {
    // An index out of range gives an undefined value, which has no text, so it ends in the error
    // below.
    const auto text = ToText(Array.at(Index));
    if (!text)
        throw EJsonError(QStringLiteral("JSON array element %1 is not text").arg(Index));
    return *text;
}

QJsonObject JsonArrayObject(const QJsonArray &Array, qsizetype Index) {
    // Out of range is undefined here too, and is reported as not being an object.
    const QJsonValue value = Array.at(Index);
    if (!value.isObject())
        throw EJsonError(QStringLiteral("JSON array element %1 is not an object").arg(Index));
    return value.toObject();
}

// The compact form has no indentation or line breaks.
QString JsonToText(const QJsonObject &Object) {
    return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}
