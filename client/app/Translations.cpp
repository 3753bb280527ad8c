#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

const QString kBuiltIn = QStringLiteral(":/translations");
const QString kFallback = QStringLiteral("en_US");

bool installLoaded(QCoreApplication& app, QTranslator* translator, bool loaded) {
    if (!loaded) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

bool installClientTranslation(QCoreApplication& app, const QLocale& locale) {
    auto* translator = new QTranslator(&app);
    if (installLoaded(app, translator, translator->load(locale.name())))
        return true;
    if (locale.language() == QLocale::Chinese)
        return false;
    translator = new QTranslator(&app);
    return installLoaded(
        app, translator,
        translator->load(locale, QString(), QString(), kBuiltIn) || translator->load(kFallback, kBuiltIn));
}

// Qt's source texts are English, so only a Chinese interface needs Qt's
// translation ("确定" on a message box's button, not "OK").
void installQtTranslation(QCoreApplication& app, const QLocale& locale) {
    if (locale.language() != QLocale::Chinese)
        return;
    auto* translator = new QTranslator(&app);
    installLoaded(app, translator,
                  translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                   QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
}

}  // namespace

bool Translations::install(QCoreApplication& app, const QLocale& locale) {
    // The built-in translations sit in a static library, whose resources are
    // registered only when asked for by name.
    Q_INIT_RESOURCE(translations);
    installQtTranslation(app, locale);
    return installClientTranslation(app, locale);
}
