#pragma once

// Small helpers every window uses while building its controls.

#include <QFont>
#include <QLatin1String>
#include <QWidget>

// Gives Widget the name the user's tools and the tests find it by.
template <class W> W *Named(W *Widget, const char *Name) {
    Widget->setObjectName(QLatin1String(Name));
    return Widget;
}

// Draws Widget's text in bold, keeping the rest of its font.
template <class W> W *Bold(W *Widget) {
    QFont font = Widget->font();
    font.setBold(true);
    Widget->setFont(font);
    return Widget;
}
