// Which translation the client installs for a locale, and from where.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "Translations.h"

// Init and cleanup run around every data row, so each locale starts with no translator left from
// the row before.
class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void locales_data();
    void locales();
    // Must stay the last test: it leaves zh_CN.qm in the shared directory, and the zh_CN row of
    // locales expects that nothing is installed.
    void fileInTheCurrentDirectoryComesFirst();

private:
    // The source text is itself Chinese, so without a translator it comes back unchanged.
    static QString translated() { return QCoreApplication::translate("MainWindow", "本机桌面已停止共享屏幕"); }

    QTemporaryDir dir_;
    QString startDir_;
};

void TranslationsTest::init() {
    startDir_ = QDir::currentPath();
    // An empty working directory keeps stray translation files of the starting one out of the
    // result.
    QVERIFY(QDir::setCurrent(dir_.path()));
}

void TranslationsTest::cleanup() {
    // The translators are found as children of the application. Each is taken out of use before it
    // is deleted.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QDir::setCurrent(startDir_);
}

void TranslationsTest::locales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("qtText");  // a message box's OK button
    // False concerns the client's own texts only: Qt's button text is still expected in Chinese.
    QTest::newRow("zh_CN") << "zh_CN" << false << "本机桌面已停止共享屏幕"
                           << "确定";
    QTest::newRow("zh_TW") << "zh_TW" << false << "本机桌面已停止共享屏幕"
                           << "確定";
    QTest::newRow("en_US") << "en_US" << true << "This computer's desktop stopped sharing the screen"
                           << "OK";
    QTest::newRow("en_GB") << "en_GB" << true << "This computer's desktop stopped sharing the screen"
                           << "OK";
    // Languages other than Chinese get English, as does the C locale.
    QTest::newRow("de_DE") << "de_DE" << true << "This computer's desktop stopped sharing the screen"
                           << "OK";
    QTest::newRow("C") << "C" << true << "This computer's desktop stopped sharing the screen"
                       << "OK";
}

void TranslationsTest::locales() {
    QFETCH(QString, locale);
    QFETCH(bool, installed);
    QFETCH(QString, text);
    QFETCH(QString, qtText);
    QCOMPARE(Translations::install(*QCoreApplication::instance(), QLocale(locale)), installed);
    QCOMPARE(translated(), text);
    // Looks up Qt's own text, which shows whether Qt's translation matches the locale too.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), qtText);
}

void TranslationsTest::fileInTheCurrentDirectoryComesFirst() {
    // A user's own translation, named after the locale, in the working
    // directory: here the shipped English one under a Chinese name.
    QVERIFY(QFile::copy(QStringLiteral(":/translations/en_US.qm"), QStringLiteral("zh_CN.qm")));
    // The same locale gives false in the table above; the file alone makes it true here.
    QVERIFY(Translations::install(*QCoreApplication::instance(), QLocale(QStringLiteral("zh_CN"))));
    QCOMPARE(translated(), QStringLiteral("This computer's desktop stopped sharing the screen"));
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
