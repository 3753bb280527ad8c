#pragma once

#include "ReceiverSettings.h"

#include <QObject>
#include <QString>

// The casting PIN that the room reads off the screen and a login must give:
// none, one fixed in the settings, or a new random one for each session and
// after wrong PINs pile up (from the system's random source, never the same
// twice in a row). The
// value is a secret towards the log: only its renewal is traced. GUI thread.
class CastingPin : public QObject {
    Q_OBJECT

public:
    CastingPin(ReceiverSettings::PinPolicy policy, const QString& fixedPin, QObject* parent = nullptr);

    const QString& current() const { return current_; }
    // A random PIN is drawn again (a session ended, or wrong PINs piled up);
    // the others stay.
    void renew();

signals:
    void changed(const QString& pin);

private:
    static QString draw();

    ReceiverSettings::PinPolicy policy_;
    QString current_;
};
