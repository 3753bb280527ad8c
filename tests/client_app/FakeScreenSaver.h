// A stand-in for the freedesktop screen saver on a private session bus: it
// keeps the cookies of the inhibitions it holds. GUI thread of the test.
#pragma once

#include <QObject>
#include <QSet>

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QSet<uint> active;

public slots:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

private:
    uint next_ = 40;
};
