// Loads the translation of the user interface for the system locale.
#pragma once

class QCoreApplication;
class QLocale;

class Translations {
public:
    // Looks for "<locale name>.qm" in the current directory first (a file put
    // there replaces the shipped one), then among the translations built into
    // the program. Installs the first one found; the Chinese source texts stay
    // in force when there is none. Returns whether one was installed.
    static bool install(QCoreApplication& app, const QLocale& locale);
};
