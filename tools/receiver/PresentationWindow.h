#pragma once

#include "IdleInhibitor.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QString>

class EventLog;
class QWidget;

// Shows a widget as the receiver's picture: full screen on the chosen
// screen (the primary when it is absent, moving there when it comes), no
// window decorations, no pointer, and the desktop kept from blanking or
// locking for as long as it is shown. GUI thread.
class PresentationWindow : public QObject {
    Q_OBJECT

public:
    // screenName is Qt's name of the screen, empty for the primary.
    PresentationWindow(QWidget* content, const QString& screenName, EventLog& events, QObject* parent = nullptr);
    ~PresentationWindow() override;

    void show();
    QScreen* screen() const { return screen_; }

private:
    QScreen* chooseScreen() const;
    void place();

    QWidget* content_;
    QString screenName_;
    EventLog& events_;
    QPointer<QScreen> screen_;
    IdleInhibitor idle_;
};
