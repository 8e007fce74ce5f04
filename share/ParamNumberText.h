#pragma once

#include <QString>

// Number texts of the parameter store's values, and the integer parsing of the
// settings model. Integers are decimal, surrounding blanks allowed.
// Floats take the decimal separator of the user's locale (QLocale()) and
// otherwise the C locale's digits, sign and exponent, with no group
// separators, so a text form reads back under any locale with the same
// separator. The parsers leave Value unchanged when the text is not a number.

bool ParseInt32(const QString &Text, qint32 &Value);
bool ParseInt64(const QString &Text, qint64 &Value);
bool ParseFloat(const QString &Text, double &Value);
// The general format with up to 15 significant digits.
QString FormatFloat(double Value);
