// Loads the translation of the user interface for the system locale.
#pragma once

class QCoreApplication;
class QLocale;

class Translations {
public:
    // The source texts are Chinese and stay in force for Chinese locales;
    // every other locale gets English. A "<locale name>.qm" in the current
    // directory replaces the shipped translation; otherwise the built-in
    // ones are looked up by the locale's languages, and English is the
    // fallback. Qt's own texts (dialog buttons and the like) follow in the
    // same language. Returns whether a translation of the client's texts
    // was installed.
    static bool install(QCoreApplication& app, const QLocale& locale);
};
