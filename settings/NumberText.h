#pragma once

#include <QString>

// Number texts of the settings grid. All of them follow the decimal separator
// of QLocale() (the default locale, the user's at run time).

// The display pattern of floats: at least one integer digit, at least two and
// at most six fraction digits (those past the second only when not zero), no
// thousands separator. The value is rounded exactly as a double, so a single
// widened to double shows its binary error (the single nearest 100.1 shows
// 100.099998).
QString FormatFloatValue(double Value);

// Parses a float written with the locale's decimal separator only; no group
// separators. Returns false for anything else, and for infinities and NaN.
bool ParseLocaleDouble(const QString &Text, double &Value);

// Float parsing that accepts a point or a comma whatever the locale: when the
// text has no locale separator, its first point (or else its first comma)
// stands for it. Text that does not parse, or overflows a single, gives
// Default.
float StrToSingleDef(const QString &Text, float Default);

// A 32-bit signed decimal integer; false when the text is not one.
bool ParseInt32(const QString &Text, qint32 &Value);

// A decimal integer of any length (an optional sign and digits); one beyond
// 64 bits gives the 64-bit bound on its side. False when the text is not one.
bool ParseIntegerSaturated(const QString &Text, qint64 &Value);

// The sign (1 or -1) of a number too large for a double, written as
// ParseLocaleDouble reads it; 0 for any other text, a number that parses
// included.
int DoubleOverflowSign(const QString &Text);

// Whether the text is a number, written as StrToSingleDef reads it, too large
// for a single.
bool SingleOverflows(const QString &Text);
