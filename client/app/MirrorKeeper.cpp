/*
 * Follows the controller's state to take and let go of the idle and sleep locks, and turns a sleep
 * into a stop. The flag set on the way down makes the wake-up report the ended mirror once.
 */
#include "MirrorKeeper.h"

#include <QDebug>

MirrorKeeper::MirrorKeeper(MirrorController& mirroring, IdleInhibitor& idle, SleepInhibitor& sleep, QObject* parent)
    : QObject(parent), mirroring_(mirroring), idle_(idle), sleep_(sleep) {
    connect(&mirroring_, &MirrorController::stateChanged, this, &MirrorKeeper::onStateChanged);
    connect(&sleep_, &SleepInhibitor::sleeping, this, &MirrorKeeper::onSleeping);
    connect(&sleep_, &SleepInhibitor::resumed, this, &MirrorKeeper::onResumed);
}

void MirrorKeeper::onStateChanged(MirrorController::State state) {
    using State = MirrorController::State;
    // Other states touch neither lock, so both stay held through Reconnecting and Stopping until
    // Idle.
    if (state == State::Mirroring) {
        idle_.hold();
        sleep_.hold();
    } else if (state == State::Idle) {
        // However the call ended: the user, the receiver, the link or a sleep.
        idle_.release();
        sleep_.release();
    }
}

void MirrorKeeper::onSleeping() {
    if (mirroring_.state() == MirrorController::State::Idle) {
        // With no call to stop, no change to Idle would follow to release it.
        sleep_.release();
        return;
    }
    qDebug() << "mirror: the computer is going to sleep, hanging up";
    stoppedForSleep_ = true;
    // The sleep lock goes once the stop has reached Idle.
    mirroring_.stop();
}

void MirrorKeeper::onResumed() {
    if (!stoppedForSleep_)
        return;
    stoppedForSleep_ = false;
    emit endedBySleep();
}
