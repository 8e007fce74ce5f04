#pragma once

// What the application sets up once, before its first window: the fonts the
// windows ask for and Qt's own Russian texts.

#include <QFont>

class QCoreApplication;

// The windows are drawn in Tahoma. Where the system has no Tahoma, it is
// mapped onto DejaVu Sans (installed with the program's packages), so that
// the sizes and the bold of the windows still hold.
void SetupAppFonts();

// The font of the dialogs and wait windows: Tahoma, 13 pixels.
QFont FormFont();

// Makes Russian the default locale whatever the system's: every number the
// windows show (settings, chart, link check, report) then has the decimal
// comma, and Qt's own fields read and write it too.
void SetupAppLocale();

// Loads Qt's Russian translations (standard buttons, file dialogs) whatever
// the system language is; the program speaks Russian only. False when the
// translation file is missing (the program then runs with Qt's English).
bool InstallQtTranslations(QCoreApplication &App);
