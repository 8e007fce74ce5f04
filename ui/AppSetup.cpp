/*
 * Changes Qt's process-wide state, which widgets created later pick up, so these calls belong
 * before the first window and, for fonts and translations, after the application object.
 */
#include "ui/AppSetup.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
const QString TahomaName = QStringLiteral("Tahoma");
} // namespace

void SetupAppFonts() {
    if (!QFontDatabase::families().contains(TahomaName, Qt::CaseInsensitive))
        QFont::insertSubstitutions(TahomaName,
                                   {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
}

QFont FormFont() {
    QFont font(TahomaName);
    // Pixels, unlike points, do not vary with the screen's DPI setting.
    font.setPixelSize(13);
    return font;
}

void SetupAppLocale() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

bool InstallQtTranslations(QCoreApplication &App) {
    // Parented to the application, so it lives as long as the texts it gives.
    auto *translator = new QTranslator(&App);
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Otherwise the empty translator would stay with the application until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
