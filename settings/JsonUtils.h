#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Thin helpers over QJsonDocument's types for reading the settings
// description. The "Get" functions require the member and raise EJsonError
// naming it when it is missing or of the wrong kind; the "Find" functions fall
// back to the given default.

QString JsonGetString(const QJsonObject &Object, const QString &Name);
qint64 JsonGetInt64(const QJsonObject &Object, const QString &Name);
double JsonGetDouble(const QJsonObject &Object, const QString &Name);
QJsonArray JsonGetArray(const QJsonObject &Object, const QString &Name);

// Value is normally an object; anything else has no members and gives Default.
QString JsonFindString(const QJsonValue &Value, const QString &Name, const QString &Default);
// Only JSON true and false count; a string "true" or a number gives Default.
bool JsonFindBool(const QJsonObject &Object, const QString &Name, bool Default);
std::optional<QJsonObject> JsonFindObject(const QJsonObject &Object, const QString &Name,
                                          std::optional<QJsonObject> Default = std::nullopt);
std::optional<QJsonArray> JsonFindArray(const QJsonObject &Object, const QString &Name,
                                        std::optional<QJsonArray> Default = std::nullopt);

QString JsonArrayString(const QJsonArray &Array, qsizetype Index);
QJsonObject JsonArrayObject(const QJsonArray &Array, qsizetype Index);

// Compact JSON text of an object, for error messages.
QString JsonToText(const QJsonObject &Object);
