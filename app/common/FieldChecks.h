#pragma once

// The checks of the numbers and names a user types into the connection
// fields, with the warnings the user reads. No widget here: a check returns
// the warning, and the front end shows it where the field is.

#include <QString>

#include <optional>

// The number spellings the checks accept: an optional sign and decimal digits,
// nothing else (no blanks, no hex), within 64 bits. Only digits can be typed
// into the numeric fields, but a pasted or stored text may hold more.
bool ParseNumber(const QString &Text, qint64 &Value);

// "Укажите <caption>" when Text is empty, else nothing.
std::optional<QString> EmptyFieldProblem(const QString &Text, const QString &Caption);

// The warning for Text that is not a number from Min to Max (empty, not a
// number, too small, too large), else nothing.
std::optional<QString> NumberFieldProblem(const QString &Text, const QString &Caption, qint64 Min,
                                          qint64 Max);
