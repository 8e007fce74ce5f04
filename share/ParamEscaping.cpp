/*
 * Converts value texts to a one-line form and back, each in a single left-to-right pass.
 * Unescaping restores any escaped text exactly, since "#" itself is doubled.
 */
#include "share/ParamEscaping.h"

#include "share/Exceptions.h"

QString EscapeParamText(const QString &Text) {
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == u'#') {
            out += QLatin1String("##");
        } else if (c == u'\r') {
            // The pair is tested before a lone CR; skipping its LF keeps "#l" from following "#n".
            if (i + 1 < Text.size() && Text.at(i + 1) == u'\n') {
                out += QLatin1String("#n");
                ++i;
            } else {
                out += QLatin1String("#r");
            }
        } else if (c == u'\n') {
            out += QLatin1String("#l");
        } else {
            out += c;
        }
    }
    return out;
}

QString UnescapeParamText(const QString &Text) {
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c != u'#') {
            out += c;
            continue;
        }
        // A final "#" yields a null QChar, which matches no branch and so throws. The reported
        // position counts from 1: for "a#x", i is 1 and the position 3.
        const QChar next = i + 1 < Text.size() ? Text.at(i + 1) : QChar();
        if (next == u'#')
            out += u'#';
        else if (next == u'n')
            out += QLatin1String("\r\n");
        else if (next == u'r')
            out += u'\r';
        else if (next == u'l')
            out += u'\n';
        else
            throw Exception(QStringLiteral("Invalid unescape sequence '%1' at pos %2 in line %3")
                                .arg(i + 1 < Text.size() ? QString(next) : QString(),
                                     QString::number(i + 2), Text));
        // Skips the code character, so in "##n" the second "#" cannot pair with "n".
        ++i;
    }
    return out;
}
