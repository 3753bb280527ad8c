#include "Translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

bool Translations::install(QCoreApplication& app, const QLocale& locale)
{
    // The built-in translations sit in a static library, whose resources are
    // registered only when asked for by name.
    Q_INIT_RESOURCE(translations);
    auto* translator = new QTranslator(&app);
    // The built-in ones are matched by the locale's languages, so en_GB also
    // finds the English translation.
    if (translator->load(locale.name())
        || translator->load(locale, QString(), QString(), QStringLiteral(":/translations"))) {
        app.installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}
