#pragma once

#include <QString>

// The escaping of value texts in the parameter store's text form, which keeps
// each value on one line: "#" -> "##", CR LF -> "#n", a lone CR -> "#r", a
// lone LF -> "#l". Unescaping a "#" followed by anything else, or standing
// last, raises Exception "Invalid unescape sequence '<c>' at pos <n> in line <text>".
QString EscapeParamText(const QString &Text);
QString UnescapeParamText(const QString &Text);
