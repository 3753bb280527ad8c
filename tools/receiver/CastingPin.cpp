/*
 * Keeps one PIN according to the policy: empty for None, the given text for Fixed, a drawn one for
 * Random. Under Random, renew stores the new value before it emits changed, so a slot that calls
 * current() already sees it.
 */
#include "CastingPin.h"

#include <QRandomGenerator>

CastingPin::CastingPin(ReceiverSettings::PinPolicy policy, const QString& fixedPin, QObject* parent)
    : QObject(parent), policy_(policy) {
    switch (policy_) {
        case ReceiverSettings::PinPolicy::None: break;
        case ReceiverSettings::PinPolicy::Fixed: current_ = fixedPin; break;
        case ReceiverSettings::PinPolicy::Random: current_ = draw(); break;
    }
}

void CastingPin::renew() {
    if (policy_ != ReceiverSettings::PinPolicy::Random)
        return;
    // The previous PIN must stop working.
    QString next;
    do
        next = draw();
    while (next == current_);
    current_ = next;
    emit changed(current_);
}

QString CastingPin::draw() {
    const quint32 number = QRandomGenerator::system()->bounded(10000u);
    // Padded with zeros to four digits, so 42 becomes 0042.
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}
